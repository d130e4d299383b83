// The factory's LTM driver and LTM event poll, host-backed over the test host and
// the simulated display driver, and plain.

#include <gtest/gtest.h>

#include <cstring>
#include <memory>

#include "access/probe_test_support.h"
#include "log_capture.h"
#include "ltm_buffer_set.h"
#include "mivo_platform/properties_test.h"
#include "service/mivo_factory.h"
#include "service/mivo_factory_vdx.h"
#include "sim_drm.h"
#include "test_host.h"

namespace {

class NullEvents : public MivoNotifyInterface<MivoEventRespPayload> {
 public:
  int Notify(const MivoEventRespPayload&) override { return 0; }
};

DisplayInfo Display(MivoDisplayType type, vdx::MivoPropIntf* host) {
  DisplayInfo info;
  info.display_type = type;
  info.intf = host;
  return info;
}

class FactoryLtmTest : public ::testing::Test {
 protected:
  void SetUp() override {
    MivoPropertiesReset();
    simdrm::Reset();
  }
  // Counts of the host's buffer registrations, with the count each asked for.
  std::vector<uint32_t> BufferRequests() const {
    // The recorded bytes hold the request struct, whose data field is only the address of an
    // LtmBufferSet. The count is read through that address now, not at the time of the call, so
    // the set must still exist when a test calls this.
    std::vector<uint32_t> counts;
    for (const auto& call : host_.CallsOf(vdx::kOpGetFeatureInfo)) {
      vdx::MivoFeatureInfoPayload request;
      // Copied out rather than cast, since the byte buffer need not be aligned for the struct.
      memcpy(&request, call.bytes.data(), sizeof(request));
      if (request.info_id != vdx::kInfoLtmBuffers) continue;
      counts.push_back(
          reinterpret_cast<LtmBufferSet*>(static_cast<uintptr_t>(request.data))->count);
    }
    return counts;
  }

  ScopedBacklight backlight_;
  TestHost host_;
  NullEvents events_;
  LogCapture log_;
};

TEST_F(FactoryLtmTest, VersionOneGetsADriverWithThreeBuffersCachedPerDisplay) {
  // The first number is the Ek hardware answer, the second the LTM version, which the log line
  // below repeats.
  host_.AnswerFeatureInfo(4, 1);
  MivoFactoryImpVDX factory(Display(kMivoDisplayPrimary, &host_));
  auto driver = factory.GetLtmDriverInterface(kMivoDisplayPrimary);
  ASSERT_NE(driver, nullptr);
  EXPECT_TRUE(log_.Contains("MivoFactoryImpVDX::GetLtmDriverInterface():"));
  EXPECT_TRUE(log_.Contains("LTM version 1"));
  // Braces make a list of one element, 3: one registration that asked for three buffers.
  EXPECT_EQ(BufferRequests(), std::vector<uint32_t>{3});
  EXPECT_EQ(factory.GetLtmDriverInterface(kMivoDisplayPrimary), driver);
  // Still one registration after the second get, so the cached driver came back without
  // registering buffers again.
  EXPECT_EQ(BufferRequests().size(), 1u);

  auto poll = factory.GetLtmEventInterface(&events_, kMivoDisplayPrimary);
  EXPECT_NE(poll, nullptr);
  EXPECT_EQ(factory.GetLtmDriverInterface(kMivoDisplayPrimary), driver);
}

TEST_F(FactoryLtmTest, OtherVersionsAndFailedBuffersGetNoDriverAndNoPoll) {
  host_.AnswerFeatureInfo(4, 2);
  MivoFactoryImpVDX factory(Display(kMivoDisplayPrimary, &host_));
  EXPECT_EQ(factory.GetLtmDriverInterface(kMivoDisplayPrimary), nullptr);
  EXPECT_TRUE(log_.Contains("Unsupported LTM version 2"));
  // The poll needs the driver, so version 2 stops it too, and the empty list below shows that no
  // buffers are requested for a version that is refused.
  EXPECT_EQ(factory.GetLtmEventInterface(&events_, kMivoDisplayPrimary), nullptr);
  EXPECT_TRUE(BufferRequests().empty());

  host_.AnswerFeatureInfo(4, 1);
  host_.SetHook(vdx::kOpGetFeatureInfo, [](void* payload, uint32_t) {
    auto* request = static_cast<vdx::MivoFeatureInfoPayload*>(payload);
    // Queries other than the buffer one read 1 and succeed, so the version passes and -ENOMEM on
    // the buffers is what costs the driver. The same factory is asked again, so the earlier
    // refusal must not have been cached.
    if (request->info_id != vdx::kInfoLtmBuffers) request->value = 1;
    return request->info_id == vdx::kInfoLtmBuffers ? -ENOMEM : 0;
  });
  EXPECT_EQ(factory.GetLtmDriverInterface(kMivoDisplayPrimary), nullptr);
  EXPECT_TRUE(log_.Contains("failed to allocate ION buffers for LTM"));

  // No registered display: no probe.
  EXPECT_EQ(factory.GetLtmDriverInterface(kMivoDisplaySecondary), nullptr);
  EXPECT_TRUE(log_.Contains("failed to get driver probe"));
}

// Displays 1 and 2 have no LTM buffers: the probe allocates none and says so.
TEST_F(FactoryLtmTest, ADisplayWithoutBuffersStillGetsADriver) {
  host_.AnswerFeatureInfo(4, 1);
  MivoFactoryImpVDX factory(Display(static_cast<MivoDisplayType>(1), &host_));
  EXPECT_NE(factory.GetLtmDriverInterface(static_cast<MivoDisplayType>(1)), nullptr);
  EXPECT_TRUE(log_.Contains("LTM buffers are not available on display 1"));
  EXPECT_TRUE(BufferRequests().empty());
}

TEST_F(FactoryLtmTest, PlainFactoryPollRunsOverThePlaceholderDriver) {
  MivoFactoryImp plain;
  auto poll = plain.GetLtmEventInterface(&events_, kMivoDisplayPrimary);
  ASSERT_NE(poll, nullptr);
  int pipe_fds[2];
  ASSERT_EQ(pipe(pipe_fds), 0);
  EXPECT_EQ(poll->Init(pipe_fds[0], {kLtmPowerEvent, kLtmHistogramEvent, kLtmQueueEvent}), 0);
  // Destroyed before the write: had the poll closed the only read end, the write would raise
  // SIGPIPE or return -1 instead of 1.
  poll.reset();
  // The poll gave the queue descriptor back untouched.
  EXPECT_EQ(write(pipe_fds[1], "x", 1), 1);
  close(pipe_fds[0]);
  close(pipe_fds[1]);
}

}  // namespace
