// The factories' Ek driver and Ek event poll: which hardware answers give a driver, the
// one shared driver per display, and a poll that reaches the display driver.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <memory>
#include <string>

#include "access/probe_test_support.h"
#include "core/mivo_factory.h"
#include "core/mivo_factory_vdx.h"
#include "log_capture.h"
#include "mivo_platform/properties_test.h"
#include "mivo_prop_intf.h"
#include "sim_drm/sim_drm.h"
#include "test_host.h"

namespace {

// The tests ask the factories for Ek drivers and event polls and check when they get one, whether
// it is shared and whether its registrations arrive. The plain factory works directly on the
// simulated DRM panel, whereas the host-backed one goes through a test host set up in the derived
// fixture. SetUp installs the panel before a factory is built, because the panel's properties
// decide whether a driver is given. The notifier discards what it gets; the polls just need one
// that is not null.
class NullEventNotify : public MivoNotifyInterface<MivoEventRespPayload> {
 public:
  int Notify(const MivoEventRespPayload&) override { return 0; }
};

class FactoryEkTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Installing the default panel also fills ids_, which the tests use to ask about registrations
    // on its CRTC and connector.
    simdrm::Install(simdrm::DefaultPanel(&ids_));
    ASSERT_EQ(pipe2(ring_, O_CLOEXEC), 0);
  }
  void TearDown() override {
    close(ring_[0]);
    close(ring_[1]);
  }
  // Opens the poll on the ring and asks for power and backlight events.
  void Start(MivoEventInterface<MivoEkEventRequest>& poll) {
    ASSERT_EQ(poll.Init(ring_[0], {kEkPowerStateEvent, kEkBackLightEvent, kEkAttBackLightEvent,
                                   kEkVSyncEvent}),
              0);
    auto four = static_cast<MivoEkEventRequest>(4);
    ASSERT_EQ(poll.EnableNotifications(four), 0);
  }

  ScopedBacklight backlight_;
  simdrm::DefaultIds ids_{};
  NullEventNotify notify_;
  // If pipe2 fails, TearDown still runs, and closing -1 merely fails instead of hitting a
  // descriptor in use.
  int ring_[2] = {-1, -1};
  LogCapture log_;
};

TEST_F(FactoryEkTest, PlainFactorySharesOneDriverBetweenItsPolls) {
  MivoFactoryImp factory;
  auto driver = factory.GetEkDriverInterface(kMivoDisplayPrimary);
  ASSERT_NE(driver, nullptr);
  EXPECT_EQ(factory.GetEkDriverInterface(kMivoDisplayPrimary), driver);
  // The factory may hold references of its own, so the count is compared with this starting point
  // and not with a fixed number.
  const long holders = driver.use_count();
  auto poll = factory.GetEkEventInterface(&notify_, kMivoDisplayPrimary);
  ASSERT_NE(poll, nullptr);
  EXPECT_EQ(driver.use_count(), holders + 1);
  // The poll reaches the display driver through the direct probe's event ioctls.
  Start(*poll);
  // The last primary descriptor is the one opened most recently, here by the factory's probe.
  const int fd = simdrm::PrimaryDescriptors().back();
  EXPECT_TRUE(simdrm::IsRegistered(fd, ids_.crtc, kDrmEventPower));
  EXPECT_TRUE(simdrm::IsRegistered(fd, ids_.connector, kDrmEventBacklight));
  poll->Deinit();
  EXPECT_FALSE(simdrm::IsRegistered(fd, ids_.crtc, kDrmEventPower));
}

TEST_F(FactoryEkTest, PlainFactoryWantsEkVersionTwo) {
  simdrm::Panel panel = simdrm::DefaultPanel(&ids_);
  for (auto& property : panel.properties) {
    const std::string v4 = "ZOR_KOPL_EK_V4";
    // Searching backwards from position 0 matches only at the start of the name, so the rest of it
    // is kept while V4 becomes V3.
    if (property.name.rfind(v4, 0) == 0) property.name.replace(0, v4.size(), "ZOR_KOPL_EK_V3");
  }
  // Replaces the panel from SetUp, and must come before the factory reads the properties.
  simdrm::Install(panel);
  MivoFactoryImp factory;
  EXPECT_EQ(factory.GetEkDriverInterface(kMivoDisplayPrimary), nullptr);
  EXPECT_EQ(factory.GetEkEventInterface(&notify_, kMivoDisplayPrimary), nullptr);
  EXPECT_TRUE(log_.Contains("Failed to get ek_driver_intf"));
}

TEST_F(FactoryEkTest, EventGetterRefusesBadArgumentsAndAMissingProbe) {
  MivoFactoryImp factory;
  EXPECT_EQ(factory.GetEkEventInterface(nullptr, kMivoDisplayPrimary), nullptr);
  EXPECT_EQ(factory.GetEkEventInterface(&notify_, kMivoDisplayMax), nullptr);
  EXPECT_TRUE(log_.Contains("MivoFactoryImp::GetEkEventInterface():"));
  EXPECT_TRUE(log_.Contains("Invalid input: intf"));
  // An injected failure is spent on one open, which is why it is set again before the driver
  // getter below.
  simdrm::FailCall(simdrm::Call::kOpen, ENODEV);
  EXPECT_EQ(factory.GetEkEventInterface(&notify_, kMivoDisplayPrimary), nullptr);
  EXPECT_TRUE(log_.Contains("failed to get driver probe"));
  simdrm::FailCall(simdrm::Call::kOpen, ENODEV);
  EXPECT_EQ(factory.GetEkDriverInterface(kMivoDisplayPrimary), nullptr);
  // Nothing failed is cached: the next call builds both.
  EXPECT_NE(factory.GetEkEventInterface(&notify_, kMivoDisplayPrimary), nullptr);
}

class FactoryEkHostTest : public FactoryEkTest {
 protected:
  DisplayInfo Primary() {
    DisplayInfo info;
    info.display_type = kMivoDisplayPrimary;
    // The factory gets a plain pointer to the fixture's host, which outlives factories local to a
    // test body.
    info.intf = &host_;
    info.panel_name = "panel";
    return info;
  }
  TestHost host_;
};

TEST_F(FactoryEkHostTest, HostBackedDriverNeedsTheEk4Hardware) {
  // When answer is false the host succeeds without writing a version, and the factory's preset
  // then counts as Ek4 hardware. Version 3 or a failing host gives no driver.
  struct Case {
    const char* name;
    bool answer;
    uint32_t hardware;
    int op1_result;
    bool built;
    const char* line;
  } cases[] = {
      {"Ek4 hardware", true, 4, 0, true, nullptr},
      {"host leaves the preset", false, 0, 0, true, nullptr},
      {"older hardware", true, 3, 0, false, nullptr},
      {"host fails", true, 4, -EIO, false, "Get display information failed, error -5"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TestHost host;
    if (c.answer) host.AnswerFeatureInfo(c.hardware);
    DisplayInfo info = Primary();
    info.intf = &host;
    MivoFactoryImpVDX factory(info);
    // Set once the factory exists, so the failure meets the driver getter's query and not the
    // construction.
    host.SetResult(vdx::kOpGetFeatureInfo, c.op1_result);
    // The log is shared by all rows, so lines from an earlier one must not satisfy this check.
    log_.Clear();
    auto driver = factory.GetEkDriverInterface(kMivoDisplayPrimary);
    EXPECT_EQ(driver != nullptr, c.built);
    if (c.line != nullptr) {
      EXPECT_TRUE(log_.Contains(c.line));
    }
    if (c.built) {
      // A second request must return the same driver, not an equal new one.
      EXPECT_EQ(factory.GetEkDriverInterface(kMivoDisplayPrimary), driver);
    }
  }
  // This factory was built for the primary display alone, so the secondary has no probe to offer.
  MivoFactoryImpVDX factory(Primary());
  EXPECT_EQ(factory.GetEkDriverInterface(kMivoDisplaySecondary), nullptr);
  EXPECT_TRUE(log_.Contains("failed to get driver probe"));
}

TEST_F(FactoryEkHostTest, HostBackedPollRegistersEventsThroughTheHost) {
  host_.AnswerFeatureInfo(4);
  // Makes the host record the bytes behind the power event's address, which the loop below reads.
  host_.SetBlockSize(vdx::kFeaturePowerEvent, sizeof(vdx::MivoEventPayload));
  MivoFactoryImpVDX factory(Primary());
  auto poll = factory.GetEkEventInterface(&notify_, kMivoDisplayPrimary);
  ASSERT_NE(poll, nullptr);
  EXPECT_EQ(factory.GetEkEventInterface(&notify_, kMivoDisplaySecondary), nullptr);
  EXPECT_TRUE(log_.Contains("MivoFactoryImpVDX::GetEkEventInterface():"));
  Start(*poll);
  bool power_on = false;
  for (const auto& c : host_.CallsOf(vdx::kOpSetFeature)) {
    vdx::MivoFeaturePayload f;
    memcpy(&f, c.bytes.data(), sizeof(f));
    vdx::MivoEventPayload r{};
    // Calls for other features, or without a recorded block of the right size, leave r zeroed and
    // so cannot count as a power registration.
    if (f.feature_id == vdx::kFeaturePowerEvent && c.block.size() == sizeof(r))
      memcpy(&r, c.block.data(), sizeof(r));
    // Accumulated over all calls, because the poll registers several events and their order is not
    // fixed here.
    power_on = power_on || (r.event == kDrmEventPower && r.enable == 1);
  }
  EXPECT_TRUE(power_on);
}

}  // namespace
