// Local tone mapping end to end: "Ltm:" commands over the control socket of a service
// under the reference host, with the simulated display driver sending LTM frames
// and taking the tone curves, the configuration and the backlight scale back.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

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
#include "mivo_log.h"
#include "service_fixture.h"
#include "sim_drm.h"
#include "sim_drm_ltm.h"

namespace {

using ::testing::HasSubstr;

size_t WritesOf(simdrm::LtmWrite kind) { return simdrm::LtmWriteCount(kind); }

class LtmE2eTest : public ServiceFixture {
 protected:
  void SetUp() override {
    ServiceFixture::SetUp();
    root_ = dir_ + "/root";
    const std::string backlight = root_ + kBacklightBasePath;
    std::filesystem::create_directories(backlight);
    std::ofstream(backlight + kBacklightBrightness) << "255\n";
    std::ofstream(backlight + kBacklightMaxBrightness) << "1023\n";
    out_path_ = dir_ + "/host.out";
    out_ = fopen(out_path_.c_str(), "w");
    ASSERT_NE(out_, nullptr);
    sim_ = std::make_unique<HostSimDrm>(out_);
    ReferenceHostOptions options = Options({Primary("ltm one"), Secondary("ltm two")});
    options.root = root_;
    options.out = out_;
    options.driver = sim_.get();
    ASSERT_EQ(StartHostWith(options), 0);
    WaitForDisplays(2);
  }
  void TearDown() override {
    client_.reset();
    host_.reset();
    if (out_ != nullptr) fclose(out_);
    ServiceFixture::TearDown();
  }

  std::string HostOutput() const {
    fflush(out_);
    std::ifstream in(out_path_);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }

  // LTM on in automatic mode with ambient light above the lux start point.
  void Run(const std::string& display) {
    ASSERT_EQ(Ask("Ltm:On:" + display + ":Auto"), "Success");
    ASSERT_EQ(Ask("Ltm:Als:" + display + ":5000"), "Success");
    ASSERT_EQ(Ask("Ltm:Status:" + display), "LtmRun");
  }

  // One frame from the driver, and the service done with it: its buffer is back.
  void Frame(const std::string& display, const char* kind = "ramp") {
    const int owner = display == "primary" ? 0 : 1;
    // The client switches the histogram event on before its next wait.
    std::string reply;
    ASSERT_TRUE(Eventually([&] {
      reply = host_->RunCommand("ltm " + display + " " + kind);
      return reply.find("no LTM histogram event registered") == std::string::npos;
    }));
    ASSERT_THAT(reply, HasSubstr(": 1"));
    ASSERT_TRUE(Eventually([&] { return simdrm::LtmBuffersWithService(owner) == 0; }));
  }

  // Frames until five in a row bring no new tone curves; the frames it took, or -1.
  int FramesUntilConverged(const std::string& display) {
    size_t quiet = 0;
    for (int n = 1; n <= 400; ++n) {
      const size_t before = WritesOf(simdrm::LtmWrite::kVlut);
      Frame(display);
      quiet = WritesOf(simdrm::LtmWrite::kVlut) == before ? quiet + 1 : 0;
      if (quiet == 5) return n;
    }
    return -1;
  }

  std::string root_;
  std::string out_path_;
  FILE* out_ = nullptr;
  std::unique_ptr<HostSimDrm> sim_;
};

TEST_F(LtmE2eTest, VersionAndStatusFollowOnAndAmbientLight) {
  EXPECT_EQ(Ask("Ltm:Version"), "1");
  EXPECT_EQ(Ask("Ltm:Status:Primary"), "LtmOff");
  EXPECT_EQ(Ask("Ltm:On:Primary:Auto"), "Success");
  EXPECT_EQ(Ask("Ltm:Status:Primary"), "LtmInputPending");
  EXPECT_EQ(Ask("Ltm:Als:Primary:5000"), "Success");
  EXPECT_EQ(Ask("Ltm:Status:Primary"), "LtmRun");
  EXPECT_EQ(Ask("Ltm:Status:Secondary"), "LtmOff");
  EXPECT_EQ(Ask("Ltm:Status:Third"), "Failure");
}

TEST_F(LtmE2eTest, FramesBringCurvesUntilConvergedAndEveryBufferBack) {
  Run("Primary");
  const size_t vlut = WritesOf(simdrm::LtmWrite::kVlut);
  const size_t cfg = WritesOf(simdrm::LtmWrite::kCfg);
  const size_t scale = WritesOf(simdrm::LtmWrite::kBacklightScale);
  for (int i = 0; i < 3; ++i) Frame("primary");
  EXPECT_EQ(WritesOf(simdrm::LtmWrite::kVlut), vlut + 3);
  EXPECT_EQ(WritesOf(simdrm::LtmWrite::kCfg), cfg + 3);
  EXPECT_GT(WritesOf(simdrm::LtmWrite::kBacklightScale), scale);

  const int frames = FramesUntilConverged("primary");
  EXPECT_GT(frames, 0);
  const size_t sent = 3 + static_cast<size_t>(frames);
  const std::vector<simdrm::LtmReturn> returns = simdrm::LtmReturns();
  EXPECT_EQ(returns.size(), sent);
  for (const auto& r : returns) EXPECT_EQ(r.result, 0);
  EXPECT_TRUE(simdrm::Misuses().empty());
}

// The fade ends with the histograms switched off; the display driver then reports
// histogram off, which brings the feature to Off.
TEST_F(LtmE2eTest, OffFadesOutAndGivesPartialUpdateBack) {
  Run("Primary");
  EXPECT_NE(HostOutput().find("mivo_host: ltm one: partial-update 0"), std::string::npos);
  for (int i = 0; i < 5; ++i) Frame("primary");
  EXPECT_EQ(Ask("Ltm:Off:Primary"), "Success");
  EXPECT_EQ(Ask("Ltm:Status:Primary"), "LtmOffPending");
  const size_t hist_ctrl = WritesOf(simdrm::LtmWrite::kHistCtrl);
  int frames = 0;
  while (WritesOf(simdrm::LtmWrite::kHistCtrl) == hist_ctrl && frames < 1000) {
    Frame("primary");
    ++frames;
  }
  EXPECT_GT(frames, 1);
  EXPECT_LT(frames, 1000);
  EXPECT_EQ(simdrm::LtmWrites().back().value, 0u);  // histograms off
  // The display engine answers with its histogram-off event, which ends the fade.
  std::string status;
  EXPECT_TRUE(Eventually([&] { return (status = Ask("Ltm:Status:Primary")) == "LtmOff"; }))
      << status;
  EXPECT_NE(HostOutput().find("mivo_host: ltm one: partial-update 1"), std::string::npos);
  // Off: the histogram event is no longer watched; a frame sent all the same stays
  // with the service, unread.
  if (host_->RunCommand("ltm primary ramp").find(": 1") != std::string::npos) {
    usleep(50000);
    EXPECT_EQ(simdrm::LtmBuffersWithService(0), 1u);
  }
  EXPECT_EQ(Ask("Ltm:Status:Primary"), "LtmOff");
}

TEST_F(LtmE2eTest, TheSecondaryDisplayRunsItsOwnLtm) {
  Run("Secondary");
  EXPECT_EQ(Ask("Ltm:Status:Primary"), "LtmOff");
  const size_t vlut = WritesOf(simdrm::LtmWrite::kVlut);
  for (int i = 0; i < 3; ++i) Frame("secondary");
  EXPECT_EQ(WritesOf(simdrm::LtmWrite::kVlut), vlut + 3);
  EXPECT_EQ(simdrm::LtmBuffersWithService(1), 0u);
  EXPECT_EQ(Ask("Ltm:Status:Primary"), "LtmOff");
  EXPECT_EQ(Ask("Ltm:Off:Secondary"), "Success");
  EXPECT_EQ(Ask("Ltm:Status:Secondary"), "LtmOffPending");
}

TEST_F(LtmE2eTest, ManualModeTakesFramesAndSwitchesOff) {
  EXPECT_EQ(Ask("Ltm:On:Primary:Manual"), "Success");
  EXPECT_EQ(Ask("Ltm:Status:Primary"), "LtmManual");
  // The frame is taken and its buffer handed back.
  const size_t returned = simdrm::LtmReturnCount();
  Frame("primary");
  EXPECT_EQ(simdrm::LtmReturnCount(), returned + 1);
  EXPECT_EQ(Ask("Ltm:Status:Primary"), "LtmManual");
  EXPECT_EQ(Ask("Ltm:Off:Primary"), "Success");
  EXPECT_EQ(Ask("Ltm:Status:Primary"), "LtmOff");
}

// In manual mode the user's strengths and region are taken, the region checked
// against the display size that the host reports.
TEST_F(LtmE2eTest, ManualUserControlIsCheckedAgainstTheDisplaySize) {
  EXPECT_EQ(Ask("Ltm:On:Primary:Manual"), "Success");
  EXPECT_EQ(Ask("Ltm:UserControl:Primary:In:40:Out:60:PosX:0:PosY:0:Width:1080:Height:2400"),
            "Success");
  EXPECT_EQ(Ask("Ltm:UserControl:Primary:In:40:Out:60:PosX:0:PosY:2400:Width:1080:Height:1"),
            "Failure");
  EXPECT_EQ(Ask("Ltm:UserControl:Primary:In:40:Out:60:PosX:0:PosY:0:Width:1081:Height:2400"),
            "Failure");
  EXPECT_EQ(Ask("Ltm:Status:Primary"), "LtmManual");
}

// Commands of every kind, answered while LTM is off and while it runs.
TEST_F(LtmE2eTest, CommandsReachTheFeatureAndAnswer) {
  struct Case {
    const char* command;
    const char* off;
    const char* run;
  };
  const Case cases[] = {
      // No configuration file here: no mode can be chosen, whatever the state.
      {"Ltm:UserMode:Primary:default", "Failure", "Failure"},
      {"Ltm:GetUserMode:Primary", "default", "default"},
      {"Ltm:Roi:Primary:PosX:0:PosY:0:Width:540:Height:1200", "Success", "Success"},
      {"Ltm:UserControl:Primary:In:40:Out:60:PosX:0:PosY:0:Width:1080:Height:2400", "Success",
       "Failure"},
      {"Ltm:Alpha:Primary:128", "Success", "Success"},
      {"Ltm:GetRuntimeResult:Primary:lut_sum", "0", "0"},
      {"Ltm:RuntimeParameter:Primary:bl_reduction_disable", "Failure", "Success"},
      {"Ltm:GetRuntimeResult:Primary:bl_reduction", "1", "0"},
      {"Ltm:RuntimeParameter:Primary:bl_reduction_enable", "Failure", "Success"},
      {"Ltm:GetRuntimeResult:Primary:bl_reduction", "1", "1"},
      {"Ltm:GetRuntimeResult:Primary:converge", "false", "false"},
      {"Ltm:SkipSaturation:Primary:On", "Success", "Success"},
      {"Ltm:SkipSaturation:Primary:Off", "Success", "Success"},
      {"Ltm:SkipSaturation:Primary:enable", "Failure", "Failure"},
      {"Ltm:SetFrameRate:Primary:90", "Success", "Success"},
      {"Ltm:GetFrameRate:Primary", "60", "90"},
      {"Ltm:UserFrameRate:Primary:60", "Success", "Success"},
      {"Ltm:GetUserFrameRate:Primary", "60", "60"},
      {"Ltm:GammaTransfer:Primary:sRGB", "Success", "Success"},
      {"Ltm:HdrPresent:Primary:1", "Success", "Success"},
      {"Ltm:HdrPresent:Primary:0", "Success", "Success"},
      {"Ltm:UnsharpGainLtm:Primary:ON:12", "Success", "Success"},
      {"Ltm:UnsharpGainDre:Primary:OFF", "Success", "Success"},
      {"Ltm:SatGainOverride:Primary:ON:1.5", "Success", "Success"},
      {"Ltm:BlToNits:Primary:512", "128.000000", "128.000000"},
      {"Ltm:NitsToBl:Primary:250.5", "1003", "1003"},
      {"Ltm:NitsToBl:Primary:abc", "Failure", "Failure"},
      {"Ltm:NitsToBl:Primary:nan", "Failure", "Failure"},
      {"Ltm:BackLight:Primary:300", "Success", "Success"},
      {"Ltm:LutLogLevel:Primary:1", "Success", "Success"},
      {"Ltm:ConstantAls:Primary:300", "Success", "Success"},
      {"Ltm:GetConstantAls:Primary", "300", "300"},
      {"Ltm:Histogram:Primary:12345", "Failure", "Failure"},
      {"Ltm:GetSupportedFeatures:Primary", "LtmVisibility LtmDre", "LtmVisibility LtmDre"},
  };
  for (const bool running : {false, true}) {
    if (running) Run("Primary");
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(c.command) + (running ? " running" : " off"));
      EXPECT_EQ(Ask(c.command), running ? c.run : c.off);
    }
  }
}

TEST_F(LtmE2eTest, EventLoggerRecordsCommandsAndDriverEvents) {
  Run("Primary");
  ASSERT_EQ(Ask("Ltm:EvtLogger:Primary:1"), "Success");
  Frame("primary");
  EXPECT_EQ(Ask("Ltm:Suspend:Primary"), "Success");
  EXPECT_EQ(Ask("Ltm:Resume:Primary"), "Success");
  LogCapture log;
  EXPECT_EQ(Ask("Ltm:EvtLogger:Primary:2"), "Success");
  for (const char* line : {":Ltm:HandleHistogram:1:", ":Ltm:ProcessSuspendCommand:",
                           ":Ltm:HandlePowerOff:", ":Ltm:HandlePowerOn:"})
    EXPECT_TRUE(log.Contains(line)) << line;
  EXPECT_EQ(Ask("Ltm:EvtLogger:Primary:3"), "Failure");
}

TEST_F(LtmE2eTest, HostNotificationsReachTheFeature) {
  Run("Primary");
  ASSERT_EQ(Ask("Ltm:EvtLogger:Primary:1"), "Success");
  ASSERT_EQ(host_->NotifyFrameRate(120, true), 0);
  EXPECT_TRUE(Eventually([&] { return Ask("Ltm:GetFrameRate:Primary") == "120"; }));
  ASSERT_EQ(host_->NotifyColorSpace(1, 4, true), 0);
  ASSERT_EQ(host_->NotifyHdrPresent(true, true), 0);
  // Host notifications keep their order through the server's pipe and the client's
  // queue: once a later frame rate is in, so are these.
  ASSERT_EQ(host_->NotifyFrameRate(90, true), 0);
  EXPECT_TRUE(Eventually([&] { return Ask("Ltm:GetFrameRate:Primary") == "90"; }));
  LogCapture log;
  ASSERT_EQ(Ask("Ltm:EvtLogger:Primary:2"), "Success");
  EXPECT_TRUE(log.Contains(":Ltm:ProcessSetFrameRateCommand:120"));
  EXPECT_TRUE(log.Contains(":Ltm:ProcessGammaSpaceCommand: gamma primaries 1"));
  EXPECT_TRUE(log.Contains(":Ltm:ProcessHdrPresentCommand: hdr_present 1"));
}

}  // namespace
