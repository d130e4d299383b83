// The Kiv core feature over the library stand-in: start-up from the factory's feature
// list, the hardware record, the questions the context asks, and the frame calls.

#include "kiv/core/kiv_core_feature.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <vector>

#include "kiv_standin.h"
#include "log_capture.h"

namespace {

MivoKivHwInfo Hw(uint32_t panel_type = kKivPanelTypeLcd) {
  MivoKivHwInfo hw;
  hw.hist_bins = 256;
  hw.components = 1;
  hw.lut_size = 256;
  hw.lut_bit_depth = 10;
  hw.panel_type = panel_type;
  hw.display_type = 0;
  hw.max_brightness = 1023;
  return hw;
}

class KivCoreFeatureTest : public ::testing::Test {
 protected:
  void SetUp() override { KivStandInReset(); }
  // The core has to go first, since its session counts as live until then. The count is taken
  // before the reset so that it reflects what the core itself gave back.
  void TearDown() override {
    core_.reset();
    EXPECT_EQ(KivStandInLiveSessions(), 0u);
    KivStandInReset();
  }
  void Force(KivFeatures f, KivStateType state) {
    ASSERT_TRUE(KivStandInForceState(core_->session(), core_->feature(f)->feature_id(), state));
  }
  // Only for questions answered with a bool. If the query fails without writing, the result is
  // false and the failure is recorded by the EXPECT.
  bool Ask(MivoKivCoreParamType param) {
    bool answer = false;
    EXPECT_EQ(core_->GetParams(param, &answer), 0);
    return answer;
  }

  std::unique_ptr<KivCoreFeature> core_ = std::make_unique<KivCoreFeature>();
};

TEST_F(KivCoreFeatureTest, HardwareRecordFromTheDriversInfo) {
  // The bare 7 pins the fallback: a type other than the two named ones is reported as the LCD
  // word.
  const struct {
    uint32_t panel_type;
    uint32_t panel_word;
  } rows[] = {
      {kKivPanelTypeLcd, kKivPanelLcd}, {kKivPanelTypeOled, kKivPanelOled}, {7, kKivPanelLcd}};
  for (const auto& row : rows) {
    KivStandInReset();
    KivCoreFeature core;
    ASSERT_EQ(core.Init(Hw(row.panel_type), {{kTez, "default"}}), 0);
    const KivHardwareInfoType& hw = core.hardware();
    EXPECT_EQ(hw.hist_bins, 256u);
    EXPECT_EQ(hw.components, 1u);
    // 256 bins are 2^8, hence 8.
    EXPECT_EQ(hw.log2_hist_bins, 8u);
    EXPECT_EQ(hw.lut_size, 256u);
    EXPECT_EQ(hw.log2_lut_size, 8u);
    // Derived from the bit depth: 10 bits give 2^10 - 1 = 1023.
    EXPECT_EQ(hw.lut_max_value, 1023u);
    EXPECT_EQ(hw.lut_bit_depth, 10u);
    EXPECT_EQ(hw.panel, row.panel_word) << row.panel_type;
    EXPECT_EQ(hw.max_brightness, 1023u);
  }
}

TEST_F(KivCoreFeatureTest, AFailedFeatureLeavesItsSlotToThePlaceholder) {
  LogCapture logs;
  // One usable feature is enough for Init to return 0, even though the calibration file named for
  // Rilo cannot be loaded.
  ASSERT_EQ(core_->Init(Hw(), {{kRilo, "/no/such/RILO_calib.xml"}, {kTez, "default"}}), 0);
  EXPECT_TRUE(logs.Contains("failed to initialize RILO, ret"));
  uint32_t rilo = kRilo;
  EXPECT_EQ(core_->SetParams(kKivFeatureOn, &rilo), -1);
  EXPECT_TRUE(logs.Contains("feature 0 not allowed"));
  // Nuro was not in the list at all, and its slot answers the same -1 as that of the feature that
  // failed.
  uint32_t nuro = kNuro;
  EXPECT_EQ(core_->SetParams(kKivFeatureOff, &nuro), -1);
  uint32_t tez = kTez;
  EXPECT_EQ(core_->SetParams(kKivFeatureOn, &tez), 0);
  EXPECT_EQ(core_->SetParams(kKivFeatureOn, nullptr), -EINVAL);
  // An index outside the slots is a malformed request and gives -EINVAL, unlike the -1 for a valid
  // slot with no running feature.
  uint32_t beyond = 3;
  EXPECT_EQ(core_->SetParams(kKivFeatureOn, &beyond), -EINVAL);
}

TEST_F(KivCoreFeatureTest, InitFailsWithoutSessionOrWithoutAnyFeature) {
  {
    LogCapture logs;
    KivCoreFeature core;
    EXPECT_NE(core.Init(Hw(), {{kRilo, "/no/a.xml"}, {kTez, "/no/b.xml"}}), 0);
    EXPECT_TRUE(logs.Contains("No KIV feature enabled"));
    // Checked while the core still exists: the failed Init itself has to give the session back,
    // not the destructor.
    EXPECT_EQ(KivStandInLiveSessions(), 0u);
    bool answer = false;
    EXPECT_EQ(core.GetParams(kKivOffCheck, &answer), -1);
  }
  // Without a session nothing can run: Init fails rather than leave a core that
  // refuses everything.
  KivStandInForceStatus(KivStandInCall::kCreateSession, kKivStatusFail, 1);
  KivCoreFeature core;
  EXPECT_NE(core.Init(Hw(), {{kTez, "default"}}), 0);
  // Session creation comes before any feature start, so its failure means the library's init is
  // not called.
  EXPECT_EQ(KivStandInCallCount(KivStandInCall::kInit), 0u);
  uint32_t tez = kTez;
  EXPECT_EQ(core.SetParams(kKivFeatureOn, &tez), -1);
}

TEST_F(KivCoreFeatureTest, QuestionsAcrossTheSlots) {
  ASSERT_EQ(core_->Init(Hw(), {{kRilo, "default"}, {kTez, "default"}}), 0);
  // Tez always uses ambient light; whether Rilo does depends on the library's defaults.
  bool rilo_als = false;
  MivoKivFeatureProperty property{kRilo, kKivFeatureUsesAls, &rilo_als};
  ASSERT_EQ(core_->GetParams(kKivFeatureProperty, &property), 0);
  // Rilo drives the histogram answer in its active, disabling and inactive states; lux is needed
  // if a running feature uses ambient light. For Rilo active and Tez disabled that gives histogram
  // true, lux equal to rilo_als and all-off false. All-off requires both slots to be uninitialised
  // or disabled.
  const struct {
    KivStateType rilo;
    KivStateType tez;
    bool histogram;
    bool lux;
    bool all_off;
  } rows[] = {
      {kKivStateNotInit, kKivStateNotInit, false, false, true},
      {kKivStateNotInit, kKivStateInactive, false, true, false},
      {kKivStateDisabled, kKivStateDisabled, false, false, true},
      {kKivStateActive, kKivStateDisabled, true, rilo_als, false},
      {kKivStateDisabling, kKivStateNotInit, true, rilo_als, false},
      {kKivStateInactive, kKivStateDeactivating, true, true, false},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(testing::Message() << row.rilo << " " << row.tez);
    Force(kRilo, row.rilo);
    Force(kTez, row.tez);
    EXPECT_EQ(Ask(kKivNeedsHistogram), row.histogram);
    EXPECT_EQ(Ask(kKivNeedsLux), row.lux);
    EXPECT_EQ(Ask(kKivOffCheck), row.all_off);
  }
  KivStandInForceStatus(KivStandInCall::kGetState, kKivStatusFail, 1);
  // Starts as false, so the true found below was written by GetParams even though the call failed.
  bool answer = false;
  EXPECT_EQ(core_->GetParams(kKivOffCheck, &answer), -EINVAL);
  EXPECT_TRUE(answer);  // left as preset
}

TEST_F(KivCoreFeatureTest, FrameCallsLutCopyAndConvergence) {
  ASSERT_EQ(core_->Init(Hw(), {{kRilo, "default"}}), 0);
  uint32_t rilo = kRilo;
  ASSERT_EQ(core_->SetParams(kKivFeatureOn, &rilo), 0);
  Force(kRilo, kKivStateActive);
  std::vector<uint32_t> bins(256, 100);
  MivoKivHistRead read{7, 256, bins.data()};
  uint32_t level = 800;
  ASSERT_EQ(core_->SetParams(kKivBackLightLevel, &level), 0);
  uint32_t lux = 300;
  ASSERT_EQ(core_->SetParams(kKivAmbientLightLevel, &lux), 0);

  bool converged = false;
  int frames = 0;
  // The same frame is fed repeatedly so that the result can settle; the limit of 64 ends the loop
  // if it does not.
  for (; frames < 64 && !converged; ++frames) {
    ASSERT_EQ(core_->SetParams(kKivCoreHistogram, &read), 0);
    ASSERT_EQ(core_->GetParams(kKivIsConverged, &converged), 0);
  }
  EXPECT_TRUE(converged) << "after " << frames << " frames";
  uint32_t scale = 0;
  ASSERT_EQ(core_->GetParams(kKivCoreBackLightScale, &scale), 0);
  EXPECT_GT(scale, 0u);

  // 0xDEAD is 57005, far above the 10-bit maximum of 1023, so a changed last entry shows that the
  // copy reached the end of the table.
  std::vector<uint32_t> lut(256, 0xDEAD);
  MivoKivLutData record{256, lut.data(), false};
  ASSERT_EQ(core_->GetParams(kKivCoreLut, &record), 0);
  EXPECT_NE(lut[255], 0xDEADu);
  // A record shorter than the LUT would be overrun.
  MivoKivLutData short_record{255, lut.data(), false};
  EXPECT_EQ(core_->GetParams(kKivCoreLut, &short_record), -EINVAL);
  // The bin count must match the 256 given at Init; 128 is refused before the failures forced
  // below come into play.
  MivoKivHistRead short_read{7, 128, bins.data()};
  EXPECT_EQ(core_->SetParams(kKivCoreHistogram, &short_read), -EINVAL);

  // Library failures reach the caller as -EINVAL, not as the library's own status.
  KivStandInForceStatus(KivStandInCall::kProcess, kKivStatusFail, 1);
  EXPECT_EQ(core_->SetParams(kKivCoreHistogram, &read), -EINVAL);
  KivStandInForceStatus(KivStandInCall::kIsConverged, kKivStatusFail, 1);
  EXPECT_EQ(core_->GetParams(kKivIsConverged, &converged), -EINVAL);
  EXPECT_EQ(core_->SetParams(kKivSuspend, nullptr), 0);
}

TEST_F(KivCoreFeatureTest, ParametersInTheWrongDirectionAreRefused) {
  ASSERT_EQ(core_->Init(Hw(), {{kTez, "default"}}), 0);
  bool flag = false;
  uint32_t value = 0;
  EXPECT_EQ(core_->GetParams(kKivFeatureOn, &flag), -EINVAL);
  EXPECT_EQ(core_->SetParams(kKivCoreLut, &value), -EINVAL);
  EXPECT_EQ(core_->SetParams(static_cast<MivoKivCoreParamType>(14), &value), -EINVAL);
  // A query's one-byte record handed to SetParams is refused without being read as a
  // word (AddressSanitizer sees any read past the bool).
  for (auto param : {kKivNeedsHistogram, kKivNeedsLux, kKivIsConverged, kKivOffCheck})
    EXPECT_EQ(core_->SetParams(param, &flag), -EINVAL) << param;
  EXPECT_STREQ(KivCoreFeature::ConvertKivCoreParamType(static_cast<MivoKivCoreParamType>(0)),
               "Invalid Type");
  EXPECT_STREQ(KivCoreFeature::ConvertKivCoreParamType(kKivOffCheck), "kKivOffCheck");
  // The core as a whole cannot be switched; on and off go through SetParams with a feature index.
  EXPECT_EQ(core_->On(), -1);
  EXPECT_EQ(core_->Off(), -1);
}

}  // namespace
