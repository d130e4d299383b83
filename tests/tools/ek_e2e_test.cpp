// Ambient-adaptive contrast end to end: the service under the reference host on the
// simulated display driver, with "ro.vendor.display.ek" 1, per-panel calibration files
// under the root directory and the sensor stand-in's light. What the display engine
// is told is read from the host's record of operations.

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sensorservice/sensor_service_test.h>

#include <chrono>
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "host_sim_drm.h"
#include "mivo_driver_probe_drm.h"
#include "mivo_prop_intf.h"
#include "service_fixture.h"
#include "sim_drm.h"
#include "tests/ek/calib/ek_calib_file.h"
#include "tests/ek/feature/ek4_feature_rig.h"

namespace {

constexpr const char* kPanel = "ekpanel";

std::string Feature(uint32_t feature, uint64_t value) {
  char text[96];
  snprintf(text, sizeof(text), "set-feature crtc feature %u value 0x%" PRIx64, feature, value);
  return text;
}

class EkE2eTest : public ServiceFixture {
 protected:
  void SetUp() override {
    ServiceFixture::SetUp();
    sensorservice::testing::Reset();
    root_ = dir_ + "/root";
    const std::string backlight = root_ + kBacklightBasePath;
    std::filesystem::create_directories(backlight);
    std::ofstream(backlight + kBacklightBrightness) << "512\n";
    std::ofstream(backlight + kBacklightMaxBrightness) << "1023\n";
    const std::string etc = root_ + "/vendor/etc/";
    std::filesystem::create_directories(etc);
    Ek4Params set;
    FillRigSet(set, 1);
    ASSERT_TRUE(WriteEkCalibFile(etc + "SDR_calib_" + kPanel + ".cfg", set));
    FillRigSet(set, 2);
    ASSERT_TRUE(WriteEkCalibFile(etc + "HDR_calib_" + kPanel + ".cfg", set));
    sim_ = std::make_unique<HostSimDrm>(nullptr);
  }
  void TearDown() override {
    client_.reset();
    host_.reset();
    std::filesystem::remove_all(root_);
    ServiceFixture::TearDown();
  }
  void Start() {
    ReferenceHostOptions options = Options({Primary(kPanel)});
    options.root = root_;
    options.driver = sim_.get();
    options.props = {{"ro.vendor.display.ek", "1"},
                     {"ro.vendor.display.panelbased.config", "1"},
                     {"ro.vendor.display.sensortype", "2"}};  // the light sensor
    ASSERT_EQ(StartHostWith(options), 0);
    WaitForDisplays(1);
  }
  std::vector<std::string> Ops() const {
    std::vector<std::string> texts;
    for (const auto& op : host_->Display(0)->Ops()) texts.push_back(op.text);
    return texts;
  }
  // Waits until the host has been told this, after the operations seen so far.
  bool Sees(const std::string& text) {
    return Eventually([&] {
      auto ops = Ops();
      for (size_t i = seen_; i < ops.size(); ++i)
        if (ops[i] == text) {
          seen_ = i + 1;
          return true;
        }
      return false;
    });
  }
  // Waits for a host operation after the ones seen that starts with prefix.
  bool SeesStart(const std::string& prefix) {
    return Eventually([&] {
      auto ops = Ops();
      for (size_t i = seen_; i < ops.size(); ++i)
        if (ops[i].rfind(prefix, 0) == 0) return true;
      return false;
    });
  }
  void Forget() { seen_ = Ops().size(); }
  size_t Count(const std::string& text) const {
    size_t n = 0;
    for (const auto& op : Ops()) n += op == text;
    return n;
  }
  void Light(float lux) {
    sensorservice::testing::InjectLux(lux);
    sensorservice::testing::WaitIdle();
  }
  void Commits(int n) {
    for (int i = 0; i < n; ++i) host_->NotifyCommit(0);
  }
  // Auto mode running at 400 lux.
  void RunAuto() {
    ASSERT_EQ(Ask("ek:on;0;0;0"), "Success");
    Light(400);
    ASSERT_TRUE(Sees(Feature(vdx::kFeatureEk4AmbientInput, 400)));
    Forget();
  }
  // The display driver tells the Ek probe's descriptor that power changed.
  void Power(uint32_t on) {
    vdx::MivoEventPayload record{};
    ASSERT_TRUE(host_->Display(0)->LatestEvent(vdx::kFeaturePowerEvent, record));
    ASSERT_EQ(record.enable, 1u);
    DrmEventRequest request{};
    request.event = kDrmEventPower;
    ASSERT_EQ(simdrm::WriteDrmEvent(record.drm_fd, kDrmEventPower, request, &on, sizeof(on)), 0);
  }

  std::string root_;
  std::unique_ptr<HostSimDrm> sim_;
  size_t seen_ = 0;
};

TEST_F(EkE2eTest, SupportVersionAndStatus) {
  Start();
  EXPECT_EQ(Ask("ek:support"), "Success");
  EXPECT_EQ(Ask("ek:version"), "EK4");
  EXPECT_EQ(Ask("ek:status"), "0;-1");
  EXPECT_EQ(Ask("ek:query;config"), "NULL config");
  EXPECT_EQ(ThreadsNamed("AL_THREAD").size(), 1u);
}

TEST_F(EkE2eTest, AutoModeFromLightToTheEndOfTheSmoothOff) {
  Start();
  ASSERT_EQ(Ask("ek:on;0;0;0"), "Success");
  EXPECT_TRUE(Sees("partial-update 0"));
  EXPECT_TRUE(sensorservice::testing::LightSensorEnabled());
  // "ek:input" goes to the display's own subject, which the Ek context does not observe.
  EXPECT_EQ(Ask("ek:input;900"), "Success");
  EXPECT_EQ(Ask("ek:status"), "1;0");
  EXPECT_EQ(Count(Feature(vdx::kFeatureEk4AmbientInput, 900)), 0u);
  Light(400);
  EXPECT_TRUE(Sees(Feature(vdx::kFeatureEk4Mode, kEk4ModeAutoStrength - 1)));
  // The init and configuration blocks are shown by their words, not their addresses.
  EXPECT_TRUE(SeesStart("set-feature crtc feature 1 ek-init [0]="));
  EXPECT_TRUE(SeesStart("set-feature crtc feature 2 ek-cfg [0]="));
  EXPECT_TRUE(Sees(Feature(vdx::kFeatureEk4AmbientInput, 400)));
  EXPECT_TRUE(Sees("commit 1"));
  EXPECT_TRUE(Sees("screen-refresh"));
  EXPECT_EQ(Ask("ek:status"), "1;0");
  EXPECT_EQ(Ask("ek:query;config"), "SDR config");

  ASSERT_EQ(Ask("ek:off"), "Success");
  EXPECT_TRUE(Sees(Feature(vdx::kFeatureEk4AmbientInput, 0)));
  EXPECT_EQ(Ask("ek:status"), "3;-1");
  Commits(4);  // the frame count of the calibration set is 3
  EXPECT_TRUE(Sees("commit 0"));
  EXPECT_TRUE(Sees(Feature(vdx::kFeatureEk4Mode, kEk4ModeOff - 1)));
  EXPECT_TRUE(Sees("partial-update 1"));
  EXPECT_EQ(Ask("ek:status"), "0;-1");
  EXPECT_TRUE(Eventually([] { return !sensorservice::testing::LightSensorEnabled(); }));
}

TEST_F(EkE2eTest, NoRefreshesFromCommitsWhileOff) {
  Start();
  // In bursts that fit the Ek context's ring (127 records), each followed by a command
  // queued behind them: its answer comes once every commit before it has run, however
  // slowly the context's thread runs them.
  for (int burst = 0; burst < 4; ++burst) {
    Commits(50);
    EXPECT_EQ(Ask("ek:status"), "0;-1");
  }
  EXPECT_EQ(host_->Display(0)->CountOf(vdx::kOpScreenRefresh), 0u);
}

TEST_F(EkE2eTest, ManualModeWithStrength) {
  Start();
  ASSERT_EQ(Ask("ek:on;2;0;0"), "Success");
  EXPECT_EQ(Ask("ek:status"), "1;2");
  EXPECT_FALSE(sensorservice::testing::LightSensorEnabled());
  ASSERT_EQ(Ask("ek:strength;100;200"), "Success");
  EXPECT_TRUE(Sees(Feature(vdx::kFeatureEk4Mode, kEk4ModeManual - 1)));
  EXPECT_THAT(Ops(),
              ::testing::Contains(::testing::StartsWith("set-feature crtc feature 7 value")));
  EXPECT_EQ(Ask("ek:strength;2000"), "Failure");  // refused by the parser
  ASSERT_EQ(Ask("ek:off"), "Success");
  EXPECT_TRUE(Sees(Feature(vdx::kFeatureEk4Mode, kEk4ModeOff - 1)));
  EXPECT_EQ(Ask("ek:status"), "0;-1");
}

TEST_F(EkE2eTest, CalibrationModeWithUpdateCfgAndBacklight) {
  Start();
  ASSERT_EQ(Ask("ek:calib:on"), "Success");
  // Calibration mode goes to the driver as the auto-strength mode.
  EXPECT_TRUE(Sees(Feature(vdx::kFeatureEk4Mode, kEk4ModeAutoStrength - 1)));
  EXPECT_EQ(Ask("ek:status"), "2;0");
  Forget();
  ASSERT_EQ(Ask("ek:updateCfg;1;2;3;4;5;6"), "Success");
  EXPECT_TRUE(SeesStart("set-feature crtc feature 2 ek-cfg [0]="));
  EXPECT_EQ(Ask("ek:updateCfg;1;2"), "Failure");
  ASSERT_EQ(Ask("bl:set;1234"), "Success");
  EXPECT_TRUE(Sees(Feature(vdx::kFeatureEk4Backlight, 1234)));
  EXPECT_TRUE(Sees("commit 1"));
  ASSERT_EQ(Ask("ek:calib:off"), "Success");
  EXPECT_TRUE(Sees(Feature(vdx::kFeatureEk4Mode, kEk4ModeOff - 1)));
  EXPECT_EQ(Ask("ek:status"), "0;-1");
}

TEST_F(EkE2eTest, TuningWhileOn) {
  Start();
  RunAuto();
  ASSERT_EQ(Ask("ek:stravicness;90"), "Success");
  EXPECT_TRUE(Sees(Feature(vdx::kFeatureEk4Stravicness, 90)));
  EXPECT_EQ(Ask("ek:query;stravicness"), "90");
  ASSERT_EQ(Ask("ek:strlim;400"), "Success");
  EXPECT_EQ(Ask("ek:query;strlim"), "400");
  ASSERT_EQ(Ask("ek:setroi;0;100;0;200;0;0"), "Success");
  EXPECT_THAT(Ops(),
              ::testing::Contains(::testing::StartsWith("set-feature crtc feature 4 value")));
  EXPECT_EQ(Ask("ek:af;1"), "Success");
  EXPECT_EQ(Ask("ek:althreshold;200"), "Success");
  EXPECT_EQ(Ask("ek:query;althreshold"), "200");
  EXPECT_EQ(Ask("ek:althreshold;5000"), "Failure");  // not below the high limit
  EXPECT_EQ(Ask("ek:init;1"), "Failure");
  EXPECT_EQ(Ask("ek:config;1"), "Failure");
}

TEST_F(EkE2eTest, ServiceOffAndOnSwitchTheCalibrationSets) {
  Start();
  RunAuto();
  ASSERT_EQ(Ask("mivo:off"), "Success");
  EXPECT_EQ(Ask("ek:query;config"), "HDR config");
  ASSERT_EQ(Ask("mivo:on"), "Success");
  EXPECT_EQ(Ask("ek:query;config"), "SDR config");
  EXPECT_EQ(Ask("ek:status"), "1;0");  // the switches do not turn Ek off
}

TEST_F(EkE2eTest, SuspendAndResume) {
  Start();
  RunAuto();
  ASSERT_TRUE(sensorservice::testing::LightSensorEnabled());
  Power(0);
  EXPECT_TRUE(Eventually([] { return !sensorservice::testing::LightSensorEnabled(); }));
  EXPECT_EQ(Ask("ek:status"), "1;0");
  Power(1);
  EXPECT_TRUE(Eventually([] { return sensorservice::testing::LightSensorEnabled(); }));
  Light(3000);
  EXPECT_TRUE(Sees(Feature(vdx::kFeatureEk4AmbientInput, 3000)));
}

// Bytes from the display driver that hold no whole event are dropped; Ek goes on.
TEST_F(EkE2eTest, MalformedDriverEventLeavesEkRunning) {
  Start();
  RunAuto();
  vdx::MivoEventPayload record{};
  ASSERT_TRUE(host_->Display(0)->LatestEvent(vdx::kFeaturePowerEvent, record));
  const uint32_t short_read[] = {kDrmEventPower};
  ASSERT_EQ(simdrm::WriteEvent(record.drm_fd, short_read, sizeof(short_read)), 0);
  const uint32_t bad_length[] = {kDrmEventBacklight, 4, 0, 0};
  ASSERT_EQ(simdrm::WriteEvent(record.drm_fd, bad_length, sizeof(bad_length)), 0);
  EXPECT_EQ(Ask("ek:status"), "1;0");
  Power(0);
  EXPECT_TRUE(Eventually([] { return !sensorservice::testing::LightSensorEnabled(); }));
  ASSERT_EQ(ThreadsNamed("AL_THREAD").size(), 1u);
}

// The display driver decides the event lengths: after an event of odd length the next
// event's value lies at an odd address, and is still read as the driver's value.
TEST_F(EkE2eTest, BacklightEventAfterAnOddLengthEvent) {
  Start();
  RunAuto();
  vdx::MivoEventPayload record{};
  ASSERT_TRUE(host_->Display(0)->LatestEvent(vdx::kFeaturePowerEvent, record));
  std::vector<uint8_t> bytes(9 + kDrmEventDataOffset + sizeof(uint32_t), 0);
  const uint32_t odd[] = {0x12345u, 9};  // a type this service does not know
  memcpy(bytes.data(), odd, sizeof(odd));
  const uint32_t header[] = {kDrmEventBacklight,
                             static_cast<uint32_t>(kDrmEventDataOffset + sizeof(uint32_t))};
  memcpy(bytes.data() + 9, header, sizeof(header));
  const uint32_t brightness = 1023;  // the panel's maximum
  memcpy(bytes.data() + 9 + kDrmEventDataOffset, &brightness, sizeof(brightness));
  ASSERT_EQ(simdrm::WriteEvent(record.drm_fd, bytes.data(), bytes.size()), 0);
  EXPECT_TRUE(Sees(Feature(vdx::kFeatureEk4Backlight, 65535)));
  EXPECT_EQ(Ask("ek:status"), "1;0");
}

// A calibration file past the cap is refused as a missing one is, however valid: "ek:on" fails at
// once, partial update comes back, and a sane file switches Ek on again.
TEST_F(EkE2eTest, CalibrationFileLargerThanTheCapIsRefused) {
  const std::string sdr = root_ + "/vendor/etc/SDR_calib_" + kPanel + ".cfg";
  const std::string sane = sdr + ".sane";
  std::filesystem::copy_file(sdr, sane);
  std::ofstream(sdr, std::ios::app) << std::string(2 << 20, ' ');  // valid, but too big
  Start();
  EXPECT_EQ(Ask("ek:on;0;0;0"), "Failure");
  EXPECT_EQ(Ask("ek:status"), "0;-1");
  EXPECT_TRUE(Sees("partial-update 1"));
  std::filesystem::rename(sane, sdr);
  EXPECT_EQ(Ask("ek:on;0;0;0"), "Success");
  EXPECT_EQ(Ask("ek:status"), "1;0");
}

TEST_F(EkE2eTest, DeinitJoinsTheThread) {
  Start();
  RunAuto();
  ASSERT_EQ(ThreadsNamed("AL_THREAD").size(), 1u);
  EXPECT_EQ(host_->Stop(), 0);
  EXPECT_TRUE(ThreadsNamedBackTo("AL_THREAD", 0));
  EXPECT_FALSE(sensorservice::testing::LightSensorEnabled());
}

}  // namespace
