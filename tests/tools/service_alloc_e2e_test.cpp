// The whole service's frames allocate nothing once warm: two displays with every
// feature, frames with scene cuts (so the generators rebuild), Ek commits, the
// simulated driver and the host quiet. Counted are the allocations of every thread but
// this one, which plays the host and the display driver.

#include <gtest/gtest.h>
#include <sys/ioctl.h>

#include <cstdint>

#include "alloc_count.h"
#include "service_fixture.h"
#include "sim_drm.h"
#include "whole_service.h"

namespace {

unsigned long OtherThreadsAllocations() { return g_alloc_count.load() - t_alloc_count; }

// Both displays' LTM buffers are back and their Kiv histogram events read.
bool FrameTaken(WholeService& service) {
  for (size_t d = 0; d < 2; ++d) {
    if (simdrm::LtmBuffersWithService(static_cast<int>(d)) != 0) return false;
    vdx::MivoEventPayload record{};
    int pending = 0;
    if (service.host().Display(d)->LatestEvent(vdx::kFeatureHistEvent, record) &&
        (ioctl(record.drm_fd, FIONREAD, &pending) != 0 || pending != 0))
      return false;
  }
  return true;
}

class ServiceAllocTest : public ServiceFixture {
 protected:
  void TearDown() override {
    simdrm::SetQuiet(false);
    ServiceFixture::TearDown();
  }
};

TEST_F(ServiceAllocTest, FramesOnTwoDisplaysWithEveryFeatureAllocateNothingOnceWarm) {
  WholeService service(dir_);
  ASSERT_EQ(service.Start(), 0);
  ControlClient control;
  ASSERT_EQ(control.Connect(service.socket(), 5000), 0);
  ASSERT_EQ(service.SwitchOn(control), "");
  simdrm::SetQuiet(true);
  for (size_t d = 0; d < service.host().DisplayCount(); ++d)
    service.host().Display(d)->SetQuiet(true);
  // Warm: every scene once, every buffer and record sized.
  constexpr uint64_t kWarm = 90;
  constexpr uint64_t kFrames = 300;
  uint64_t n = 0;
  for (; n < kWarm; ++n) {
    ASSERT_GT(service.Frame(n), 0);
    ASSERT_TRUE(Eventually([&] { return FrameTaken(service); })) << "frame " << n;
  }
  const unsigned long before = OtherThreadsAllocations();
  for (; n < kWarm + kFrames; ++n) {
    ASSERT_GT(service.Frame(n), 0);
    ASSERT_TRUE(Eventually([&] { return FrameTaken(service); })) << "frame " << n;
  }
  const unsigned long allocations = OtherThreadsAllocations() - before;
  EXPECT_EQ(allocations, 0u) << static_cast<double>(allocations) / (2 * kFrames)
                             << " per display-frame";
  EXPECT_EQ(AskOn(control, "rilo:status"), "running");
}

}  // namespace
