// The adaptive backlight end to end: the service under the reference host carrying the
// simulated display driver, with the Kiv algorithm library stand-in. Histograms come
// from the simulated driver; the LUT and backlight scale reach the host's display.

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/ioctl.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "host_sim_drm.h"
#include "log_capture.h"
#include "mivo_driver_probe_drm.h"
#include "sim_drm.h"
#include "sim_drm_fixture.h"
#include "tests/support/wait_until.h"

namespace {

using ::testing::HasSubstr;
using Props = std::vector<std::pair<std::string, std::string>>;

class KivE2eTest : public SimDrmFixture {
 protected:
  void Start(const std::vector<HostDisplayConfig>& displays, const Props& props) {
    StartWithSim(displays, props);
  }
  // Each context's thread names itself once it runs, which may be after the service
  // has started: the count of "KIV_THREAD" threads, once it is `want` or after a wait.
  size_t KivThreads(size_t want) {
    size_t n = 0;
    mivo_test::WaitUntil([&] { return (n = ThreadsNamed("KIV_THREAD").size()) == want; });
    return n;
  }
  // Waits until the display's newest registration of this event is switched on; its
  // descriptor, or -1.
  int RegisteredFd(size_t index, uint32_t feature) {
    int fd = -1;
    mivo_test::WaitUntil([&] {
      vdx::MivoEventPayload record{};
      if (!host_->Display(index)->LatestEvent(feature, record) || record.enable != 1) return false;
      fd = record.drm_fd;
      return true;
    });
    return fd;
  }
  // Waits until the service has read what the driver wrote into fd; a command posted
  // after that is handled after the event.
  void Drained(int fd, const std::string& barrier) {
    int pending = 1;
    mivo_test::WaitUntil([&] { return ioctl(fd, FIONREAD, &pending) != 0 || pending == 0; });
    EXPECT_EQ(pending, 0);
    Ask(barrier);
  }
  // One histogram from the driver, handled before this returns.
  void Frame(const std::string& display, uint32_t fill) {
    const size_t index = display == "secondary" ? 1 : 0;
    const int fd = RegisteredFd(index, vdx::kFeatureHistEvent);
    ASSERT_GE(fd, 0) << "no histogram event registered";
    EXPECT_THAT(host_->RunCommand("hist " + display + " flat:" + std::to_string(fill)),
                HasSubstr(": 0"));
    Drained(fd, index == 1 ? "rilo:scale:secondary" : "rilo:scale");
  }
  // The picture LUTs (non-zero values) and backlight scales the display was given.
  std::vector<std::string> Writes(size_t display, const char* what) const {
    std::vector<std::string> out;
    for (const auto& op : host_->Display(display)->Ops())
      if (op.text.find(what) != std::string::npos) out.push_back(op.text);
    return out;
  }
  size_t Luts(size_t display) const { return Writes(display, "picture-lut [0]=").size(); }
  std::vector<uint32_t> Scales(size_t display) const {
    std::vector<uint32_t> out;
    for (const auto& text : Writes(display, "bl-scale "))
      out.push_back(static_cast<uint32_t>(std::stoul(text.substr(text.find("bl-scale ") + 9))));
    return out;
  }
  // Frames until three in a row write nothing; the number of frames that wrote.
  int RunToConvergence(const std::string& display, size_t index) {
    int writing = 0;
    int quiet = 0;
    for (int frame = 0; frame < 40 && quiet < 3; ++frame) {
      const size_t luts = Luts(index);
      const size_t scales = Scales(index).size();
      Frame(display, 30);
      if (Luts(index) == luts && Scales(index).size() == scales) {
        ++quiet;
        continue;
      }
      EXPECT_EQ(quiet, 0) << "writes resumed after convergence";
      EXPECT_EQ(Luts(index), luts + 1) << "one LUT per frame";
      ++writing;
    }
    EXPECT_EQ(quiet, 3) << "never converged";
    return writing;
  }
  // Frames until the status query answers "stopped".
  void SettleOff(const std::string& status) {
    for (int frame = 0; frame < 10 && Ask(status) != "stopped"; ++frame) Frame("primary", 30);
    EXPECT_EQ(Ask(status), "stopped");
  }
  // A private DRM event into the descriptor the display registered for it.
  void DriverEvent(size_t display, uint32_t feature, uint32_t type, uint32_t data) {
    const int fd = RegisteredFd(display, feature);
    ASSERT_GE(fd, 0);
    DrmEventRequest request{};
    request.event = type;
    ASSERT_EQ(simdrm::WriteDrmEvent(fd, type, request, &data, sizeof(data)), 0);
    Drained(fd, "rilo:scale");
  }
};

TEST_F(KivE2eTest, RiloConvergesFrameByFrameAndSwitchesOff) {
  Start({Primary("kiv lcd")}, {{"ro.vendor.display.rilo", "2"}});
  EXPECT_EQ(KivThreads(1), 1u);
  EXPECT_EQ(Ask("nuro:on"), "Failure");  // an LCD panel has no Nuro
  EXPECT_EQ(Ask("rilo:on"), "Success");
  EXPECT_EQ(Ask("rilo:status"), "running");
  const int writing = RunToConvergence("primary", 0);
  EXPECT_GT(writing, 1);
  const std::vector<uint32_t> scales = Scales(0);
  ASSERT_FALSE(scales.empty());
  EXPECT_EQ(Ask("rilo:scale"), "scale:" + std::to_string(scales.back()));
  for (size_t i = 1; i < scales.size(); ++i) EXPECT_NE(scales[i], scales[i - 1]);

  EXPECT_EQ(Ask("rilo:get"), "Auto");
  EXPECT_EQ(Ask("rilo:set Low"), "Success");
  EXPECT_EQ(Ask("rilo:get"), "Low");
  EXPECT_EQ(Ask("rilo:set Ultra"), "Failure");
  EXPECT_EQ(Ask("rilo:support"), "Success");

  // Off fades out over a few frames; the last one switches the LUT off.
  EXPECT_EQ(Ask("rilo:off"), "Success");
  SettleOff("rilo:status");
  const auto luts = Writes(0, "picture-lut");
  ASSERT_FALSE(luts.empty());
  EXPECT_THAT(luts.back(), HasSubstr("picture-lut off"));
}

// "fail" refuses the display's next histogram read in the driver: Rilo loses that one
// frame, and the next one reaches the display again.
TEST_F(KivE2eTest, AFailedDriverCallOnDemandCostsOneFrame) {
  Start({Primary("kiv fail")}, {{"ro.vendor.display.rilo", "2"}});
  ASSERT_EQ(Ask("rilo:on"), "Success");
  ASSERT_GE(RegisteredFd(0, vdx::kFeatureHistEvent), 0);  // the display's descriptor is known
  EXPECT_THAT(host_->RunCommand("fail primary drmModeGetPropertyBlob"),
              HasSubstr("mivo_host: fail primary drmModeGetPropertyBlob -> the next 1 on fd"));
  const size_t luts = Luts(0);
  Frame("primary", 30);
  EXPECT_EQ(Luts(0), luts);
  Frame("primary", 30);
  EXPECT_EQ(Luts(0), luts + 1);
  EXPECT_EQ(Ask("rilo:status"), "running");

  const std::string wants = "mivo_host: fail wants primary|secondary drmOpen|";
  for (const char* line :
       {"fail primary drmNothing", "fail primary drmIoctl 0", "fail primary drmIoctl 1001",
        "fail third drmIoctl", "fail primary drmIoctl 2 extra", "fail primary"})
    EXPECT_THAT(host_->RunCommand(line), HasSubstr(wants)) << line;
  EXPECT_EQ(host_->RunCommand("fail secondary drmIoctl"), "mivo_host: fail: no secondary display");
  EXPECT_THAT(host_->RunCommand("help"), HasSubstr("fail primary|secondary CALL [COUNT]"));
}

TEST_F(KivE2eTest, TezStrengthRangeAndAmbientLight) {
  Start({Primary("kiv tez")}, {{"ro.vendor.display.tez", "1"}});
  EXPECT_EQ(Ask("tez:range"), "range:0:255");
  EXPECT_EQ(Ask("tez:on"), "Success");
  EXPECT_EQ(Ask("tez:set:strength:100"), "Success");
  EXPECT_EQ(Ask("tez:get:strength"), "strength:100");
  EXPECT_EQ(Ask("tez:set:strength:300"), "Failure");
  EXPECT_EQ(Ask("tez:get:strength"), "strength:100");
  EXPECT_EQ(Ask("rilo:on"), "Failure");  // only Tez is allowed here

  // Tez runs while the light is above its start point (the stand-in's defaults: 500).
  LogCapture logs;
  EXPECT_EQ(Ask("tez:status"), "stopped");
  EXPECT_EQ(Ask("debug:kiv;verbose"), "Success");
  EXPECT_EQ(Ask("als:input;600"), "Success");
  EXPECT_EQ(Ask("tez:status"), "running");
  EXPECT_TRUE(logs.Contains("updated KIV lux level, input lux 600"));
  EXPECT_EQ(Ask("als:input;610"), "Success");  // below the threshold: not passed on
  Ask("tez:status");
  EXPECT_FALSE(logs.Contains("input lux 610"));
  EXPECT_EQ(Ask("als:input;100"), "Success");
  SettleOff("tez:status");
  EXPECT_EQ(Ask("tez:off"), "Success");
}

TEST_F(KivE2eTest, NuroModeOnAnOledPanel) {
  Start({Primary("kiv oled")},
        {{"ro.vendor.display.nuro", "1"}, {"ro.vendor.display.paneltype", "2"}});
  EXPECT_EQ(Ask("nuro:support"), "Success");
  EXPECT_EQ(Ask("nuro:set:mode;default"), "Failure");  // not on yet
  EXPECT_EQ(Ask("nuro:on"), "Success");
  EXPECT_EQ(Ask("nuro:status"), "running");
  EXPECT_EQ(Ask("nuro:set:mode;default"), "Success");
  EXPECT_EQ(Ask("nuro:set:mode;10"), "Failure");
  EXPECT_EQ(Ask("rilo:on"), "Failure");  // Rilo needs an LCD panel
  RunToConvergence("primary", 0);
  EXPECT_EQ(Ask("nuro:off"), "Success");
}

TEST_F(KivE2eTest, ServiceOffAndOnSwitchTheFeatures) {
  Start({Primary("kiv svc")}, {{"ro.vendor.display.rilo", "2"}});
  ASSERT_EQ(Ask("rilo:on"), "Success");
  EXPECT_EQ(Ask("mivo:off"), "Success");
  SettleOff("rilo:status");
  EXPECT_EQ(Ask("rilo:on"), "Failure");  // refused while the service is off
  EXPECT_EQ(Ask("mivo:on"), "Success");
  EXPECT_EQ(Ask("rilo:status"), "running");
  RunToConvergence("primary", 0);
}

TEST_F(KivE2eTest, SuspendAndResume) {
  Start({Primary("kiv power")}, {{"ro.vendor.display.rilo", "2"}});
  ASSERT_EQ(Ask("rilo:on"), "Success");
  Frame("primary", 30);
  const size_t luts = Luts(0);
  DriverEvent(0, vdx::kFeaturePowerEvent, kDrmEventPower, 0);
  EXPECT_EQ(Luts(0), luts + 1);  // the suspend LUT
  // Suspended: histograms are neither read nor answered with writes.
  const int fd = RegisteredFd(0, vdx::kFeatureHistEvent);
  EXPECT_THAT(host_->RunCommand("hist primary flat:30"), HasSubstr(": 0"));
  Drained(fd, "rilo:scale");
  EXPECT_EQ(Luts(0), luts + 1);
  EXPECT_EQ(Ask("rilo:status"), "running");
  DriverEvent(0, vdx::kFeaturePowerEvent, kDrmEventPower, 1);
  Frame("primary", 80);
  EXPECT_GT(Luts(0), luts + 1);
}

TEST_F(KivE2eTest, SecondaryDisplayRunsItsOwnKiv) {
  Start({Primary("kiv one"), Secondary("kiv two")}, {{"ro.vendor.display.rilo", "2"}});
  EXPECT_EQ(KivThreads(2), 2u);
  EXPECT_EQ(Ask("rilo:on:secondary"), "Success");
  EXPECT_EQ(Ask("rilo:status"), "stopped");
  EXPECT_EQ(Ask("rilo:status:secondary"), "running");
  RunToConvergence("secondary", 1);
  EXPECT_EQ(Luts(0), 0u);
  EXPECT_GT(Luts(1), 0u);
}

// A Rilo parameter file with every element the reader needs.
constexpr const char* kRiloFile = R"(<?xml version="1.0"?>
<GroupRilo id="RILOConfiguration">
  <version>e2e 1</version>
  <RILOBackLightThreshold>400</RILOBackLightThreshold>
  <GammaResponseTableLength>3</GammaResponseTableLength>
  <BackLightResponseTableLength>2</BackLightResponseTableLength>
  <LuxEndPoint>0</LuxEndPoint>
  <GammaResponseTableGrayScale units="uint">0 128 255</GammaResponseTableGrayScale>
  <GammaResponseTableLuminance units="uint">0 200 1023</GammaResponseTableLuminance>
  <BackLightResponseValueTable units="uint">0 1023</BackLightResponseValueTable>
  <BackLightResponseLumaValues units="uint">0 1023</BackLightResponseLumaValues>
  <RILOBackLightMinRatio units="uint">700 750 800</RILOBackLightMinRatio>
  <RILOBackLightMaxRatio units="uint">1024 1024 1024</RILOBackLightMaxRatio>
  <RILOPixelDistortion units="uint">1 2 3</RILOPixelDistortion>
  <RILOBackLightStepSize units="uint">8 8 8</RILOBackLightStepSize>
  <RILOSoftClippingSlope units="double">0.5 0.6 0.7</RILOSoftClippingSlope>
  <RILOLutType units="int">0 0 1</RILOLutType>
  <RILOWindowSizeThreshold units="uint">4 4 4</RILOWindowSizeThreshold>
  <RILOFilterCoefficientThreshold units="uint">2 2 2</RILOFilterCoefficientThreshold>
  <RILOBackLightReductionFactor units="uint">5 5 5</RILOBackLightReductionFactor>
  <RILOBackLightStepSizeHighCorrelation units="uint">3 3 3</RILOBackLightStepSizeHighCorrelation>
  <RILOSceneCorrelationThreshold units="uint">9 9 9</RILOSceneCorrelationThreshold>
  <RILOSceneChangeThreshold units="uint">6 6 6</RILOSceneChangeThreshold>
</GroupRilo>
)";

// Each display's panel names its file under the root; a panel without one gets no Rilo.
TEST_F(KivE2eTest, ParameterFilesChosenByPanelName) {
  const std::string etc = root_ + "/vendor/etc";
  std::filesystem::create_directories(etc);
  std::ofstream(etc + "/RILO_calib_panel_a.xml") << kRiloFile;
  LogCapture logs;
  Start({Primary("panel a"), Secondary("panel b")}, {{"ro.vendor.display.rilo", "2"},
                                                     {"ro.vendor.display.tez", "1"},
                                                     {"vendor.display.rilo.config", "1"},
                                                     {"ro.vendor.display.panelbased.config", "1"}});
  EXPECT_TRUE(
      logs.Contains("parsing XML file for RILO, location /vendor/etc/RILO_calib_panel_a.xml"));
  EXPECT_TRUE(
      logs.Contains("parsing XML file for RILO, location /vendor/etc/RILO_calib_panel_b.xml"));
  EXPECT_EQ(Ask("rilo:on"), "Success");
  EXPECT_EQ(Ask("rilo:on:secondary"), "Failure");  // no file for panel b
  EXPECT_EQ(Ask("tez:on:secondary"), "Success");   // Tez runs on the defaults there
  RunToConvergence("primary", 0);
}

}  // namespace
