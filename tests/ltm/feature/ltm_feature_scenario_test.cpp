// The LTM feature with the real software controls and generators, one flow each:
// switching on, ambient light choosing a control, frames until converged, the ways
// out of Run, manual mode and user modes.

#include <gtest/gtest.h>

#include <algorithm>

#include "ltm_feature_test_rig.h"

namespace ltm_feature_test {
namespace {

// These tests follow the feature through whole flows, mostly with the real controls. Switching on
// leads to LtmInputPending, a light value outside the gap between the two lux points starts a
// control and enters LtmRun, and histogram frames then drive fades, control switches and the ways
// out. Many changes therefore finish only on a later converged frame, and the tests run frames
// until the state or the algorithm text changes. The driver calls are checked through the rig's
// ordered log, which is emptied just before the step of interest.
bool Has(const std::vector<std::string>& calls, const std::string& call) {
  return std::find(calls.begin(), calls.end(), call) != calls.end();
}

class LtmFeatureScenarioTest : public ::testing::Test {
 protected:
  // On, with the fixture's modes (DRE below 100 lux, visibility above 200) or none.
  void SwitchOn(bool with_modes) {
    // Handed over before Init, and the factory gives the store away by move, so it serves one
    // feature only. Without it the feature runs on its built-in settings.
    if (with_modes) rig_.factory().store = StoreFrom("feature_modes.xml");
    ASSERT_EQ(rig_.Init(), 0);
    ASSERT_EQ(rig_.SetEmpty(kLtmOn), 0);
    ASSERT_EQ(rig_.State(), "LtmInputPending");
  }
  std::string AlgoState() { return rig_.GetText(kLtmRuntimeResult, "algo_state"); }
  // Returns the number of frames run, counted from 1, or -1 after 400 without success. A result
  // above 0 means the state was reached, above 1 that it took more than one frame.
  int FramesUntilState(const std::string& state) {
    return rig_.FramesUntil([&] { return rig_.State() == state; });
  }
  // Looks at the last histogram request the driver took. Words is empty when there was none, so a
  // histogram that was never touched does not count as off.
  bool HistogramOff() {
    return rig_.probe().Words(kProbeSetLtmHistCtrl) == std::vector<uint32_t>{0};
  }

  FeatureRig rig_;
};

TEST_F(LtmFeatureScenarioTest, OffRefusesFramesAndAsksForAnother) {
  ASSERT_EQ(rig_.Init(), 0);
  EXPECT_EQ(rig_.State(), "LtmOff");
  EXPECT_EQ(rig_.EventLevel(), 0u);
  rig_.log().Take();
  // Starts at 1 so that the 0 below must come from ProcessOps.
  int result = 1;
  EXPECT_EQ(rig_.Frame(&result), 0);
  EXPECT_EQ(result, 0);
  // The refresh comes from the refused frame, the queue call from the rig handing the buffer back
  // afterwards.
  EXPECT_EQ(rig_.log().Take(), (std::vector<std::string>{"refresh", "queue"}));
}

TEST_F(LtmFeatureScenarioTest, OnStartsHardwareAndObserversWithoutTellingControls) {
  ASSERT_EQ(rig_.Init(), 0);
  rig_.log().Take();
  ASSERT_EQ(rig_.SetEmpty(kLtmOn), 0);
  // The old curve is cleared before the init, configuration and noise records are written. No
  // histogram request appears yet, because no control runs.
  EXPECT_EQ(rig_.log().Take(),
            (std::vector<std::string>{"vlut(null)", "init", "cfg", "noise", "get:maxbl"}));
  EXPECT_EQ(rig_.probe().Words(kProbeSetLtmInit), (std::vector<uint32_t>{1, 2, 1, 3}));
  EXPECT_EQ(rig_.probe().Words(kProbeSetLtmCfg),
            (std::vector<uint32_t>{0, 0, 65535, 65535, 256, 256}));
  EXPECT_EQ(rig_.probe().Words(kProbeSetLtmNoiseThresh), (std::vector<uint32_t>{16}));
  EXPECT_TRUE(rig_.factory().pu->Registered("LtmFeature"));
  EXPECT_TRUE(rig_.factory().als->Registered("LtmFeature"));
  EXPECT_EQ(rig_.State(), "LtmInputPending");
  EXPECT_EQ(rig_.EventLevel(), 0u);
  EXPECT_EQ(AlgoState(), "off");
}

TEST_F(LtmFeatureScenarioTest, LightInTheGapStartsNothing) {
  SwitchOn(true);
  // Both limits are exclusive: 100 is not below the DRE end point and 200 is not above the
  // visibility start point. Zero starts nothing either, although it is below 100.
  for (uint64_t lux : {0u, 100u, 150u, 200u}) {
    SCOPED_TRACE(lux);
    ASSERT_EQ(rig_.Lux(lux), 0);
    EXPECT_EQ(rig_.State(), "LtmInputPending");
    EXPECT_EQ(AlgoState(), "off");
  }
}

TEST_F(LtmFeatureScenarioTest, LightBelowTheEndPointStartsDre) {
  SwitchOn(true);
  ASSERT_EQ(rig_.Lux(50), 0);
  EXPECT_EQ(rig_.State(), "LtmRun");
  EXPECT_EQ(AlgoState(), "dre_on");
  EXPECT_EQ(rig_.EventLevel(), 1u);
}

// The visibility control gets kLtmOn, the mode's configuration, the backlight and
// gamma, then the light itself.
TEST_F(LtmFeatureScenarioTest, LightAboveTheStartPointStartsVisibilityInOrder) {
  ScriptedControl* visibility = rig_.ScriptVisibility();
  SwitchOn(true);
  // Dropped here so that the list below holds only what the light value causes.
  visibility->received.clear();
  rig_.log().Take();
  ASSERT_EQ(rig_.Lux(250), 0);
  EXPECT_EQ(rig_.State(), "LtmRun");
  EXPECT_EQ(visibility->received, (std::vector<LtmSwParams>{kLtmOn, kLtmSwConfig, kLtmBackLight,
                                                            kGammaTransfer, kLtmAlsControl}));
  // These values come from the mode file, which shows that the control is configured before it
  // gets its first light.
  EXPECT_EQ(visibility->config.lux_start_point, 200u);
  EXPECT_EQ(visibility->config.alpha_step_size, 8u);
  EXPECT_EQ(visibility->bl_reduction, (LtmTable{{0, 0}, {64, 60}, {128, 124}, {255, 255}}));
  // The hardware is set up again for the control, histograms are enabled and the backlight is
  // read. The closing refresh makes a first frame come.
  EXPECT_EQ(rig_.log().Take(), (std::vector<std::string>{"vlut(null)", "init", "cfg", "noise",
                                                         "init", "hist", "get:bl", "refresh"}));
}

TEST_F(LtmFeatureScenarioTest, RunWritesCurvesUntilConvergedThenStaysQuiet) {
  SwitchOn(false);
  ASSERT_EQ(rig_.Lux(1000), 0);
  ASSERT_EQ(rig_.State(), "LtmRun");
  rig_.log().Take();
  const int frames = rig_.FramesUntilConverged();
  // More than one frame proves a gradual fade rather than a jump to the target.
  ASSERT_GT(frames, 1);
  auto converging = rig_.log().Take();
  EXPECT_TRUE(Has(converging, "vlut"));
  EXPECT_TRUE(Has(converging, "cfg"));
  for (int i = 0; i < 5; ++i) rig_.Frame();
  auto settled = rig_.log().Take();
  EXPECT_EQ(std::count(settled.begin(), settled.end(), "vlut"), 0);
  EXPECT_EQ(std::count(settled.begin(), settled.end(), "refresh"), 0);
  // One hand-back per frame: buffers keep circulating although nothing is drawn or requested any
  // more.
  EXPECT_EQ(std::count(settled.begin(), settled.end(), "queue"), 5);
  EXPECT_EQ(rig_.State(), "LtmRun");
}

TEST_F(LtmFeatureScenarioTest, LightZeroSwitchesHardwareOffAtTheNextConvergedFrame) {
  SwitchOn(false);
  ASSERT_EQ(rig_.Lux(1000), 0);
  ASSERT_GT(rig_.FramesUntilConverged(), 0);
  ASSERT_EQ(rig_.Lux(0), 0);
  // The light is stored at once, while the control is still fading out.
  EXPECT_EQ(LtmFeatureTestPeer(rig_.feature.get()).last_lux(), 0u);
  rig_.log().Take();
  // The fade takes several frames, and the hardware must stay on until it has ended.
  ASSERT_GT(FramesUntilState("LtmInputPending"), 1);
  auto calls = rig_.log().Take();
  EXPECT_TRUE(Has(calls, "init(null)"));
  EXPECT_TRUE(Has(calls, "cfg(null)"));
  EXPECT_EQ(rig_.probe().Words(kProbeSetLtmHistCtrl), (std::vector<uint32_t>{0}));
  EXPECT_EQ(AlgoState(), "off");
}

TEST_F(LtmFeatureScenarioTest, HdrHoldsDreBackUntilItEnds) {
  SwitchOn(true);
  // Set before the light arrives, so DRE is held back at the moment it would start.
  ASSERT_EQ(rig_.Set<bool>(kLtmSetHdrPresent, true), 0);
  ASSERT_EQ(rig_.Lux(50), 0);
  EXPECT_EQ(rig_.State(), "LtmInputPending");
  EXPECT_EQ(AlgoState(), "off");
  // No new light is sent: the end of HDR makes the feature act on the 50 lux it already has.
  ASSERT_EQ(rig_.Set<bool>(kLtmSetHdrPresent, false), 0);
  EXPECT_EQ(rig_.State(), "LtmRun");
  EXPECT_EQ(AlgoState(), "dre_on");
}

TEST_F(LtmFeatureScenarioTest, RegionChangeSwitchesControlsOnALaterConvergedFrame) {
  SwitchOn(true);
  ASSERT_EQ(rig_.Lux(250), 0);
  ASSERT_GT(rig_.FramesUntilConverged(), 0);
  ASSERT_EQ(rig_.Lux(50), 0);  // visibility fades out first
  // The stored light is already 50, but visibility keeps running until its fade has converged;
  // only then can DRE take over.
  EXPECT_EQ(AlgoState(), "visibility_on");
  EXPECT_EQ(LtmFeatureTestPeer(rig_.feature.get()).last_lux(), 50u);
  EXPECT_GT(rig_.FramesUntil([&] { return AlgoState() == "dre_on"; }), 1);
  EXPECT_EQ(rig_.State(), "LtmRun");
  EXPECT_EQ(LtmFeatureTestPeer(rig_.feature.get()).running(), ltmfeature::FeatureDre);
}

TEST_F(LtmFeatureScenarioTest, OffFadesThroughOffPendingAndGivesPartialUpdateBack) {
  SwitchOn(false);
  ASSERT_EQ(rig_.Lux(1000), 0);
  ASSERT_GT(rig_.FramesUntilConverged(), 0);
  ASSERT_EQ(rig_.SetEmpty(kLtmOff), 0);
  EXPECT_EQ(rig_.State(), "LtmOffPending");
  ASSERT_GT(rig_.FramesUntil([&] { return HistogramOff(); }), 1);
  // Switching the histograms off does not finish the way out. The state waits for kLtmHistOff, and
  // partial update stays registered until then.
  EXPECT_EQ(rig_.State(), "LtmOffPending");
  int result = 0;
  rig_.Frame(&result);
  EXPECT_EQ(result, 0);  // refused by the state, counted as done
  EXPECT_TRUE(rig_.last_output.converged);
  // The frame counts as converged but carries no alpha, so a caller must not use the alpha values.
  EXPECT_FALSE(rig_.last_output.in_alpha_valid);
  EXPECT_TRUE(rig_.factory().pu->Registered("LtmFeature"));
  ASSERT_EQ(rig_.SetEmpty(kLtmHistOff), 0);
  EXPECT_EQ(rig_.State(), "LtmOff");
  EXPECT_FALSE(rig_.factory().pu->Registered("LtmFeature"));
  EXPECT_FALSE(rig_.factory().als->Registered("LtmFeature"));
}

TEST_F(LtmFeatureScenarioTest, SuspendAndResumeSwitchHardwareAndLight) {
  SwitchOn(false);
  ASSERT_EQ(rig_.Lux(1000), 0);
  rig_.log().Take();
  ASSERT_EQ(rig_.SetEmpty(kLtmSuspend), 0);
  EXPECT_EQ(rig_.State(), "LtmSuspend");
  EXPECT_FALSE(rig_.factory().als->Registered("LtmFeature"));
  auto calls = rig_.log().Take();
  EXPECT_TRUE(Has(calls, "init(null)"));
  EXPECT_TRUE(Has(calls, "noise"));
  int result = 0;
  rig_.Frame(&result);
  // Suspend reports the refusal to the caller, unlike Off and OffPending, which answer a frame
  // with 0.
  EXPECT_EQ(result, -EOPNOTSUPP);
  ASSERT_EQ(rig_.SetEmpty(kLtmResume), 0);
  EXPECT_EQ(rig_.State(), "LtmInputPending");
  EXPECT_TRUE(rig_.factory().als->Registered("LtmFeature"));
  EXPECT_EQ(rig_.probe().Words(kProbeSetLtmNoiseThresh), (std::vector<uint32_t>{16}));
  // Resume goes back to waiting for light, so a new value is needed before a control runs again,
  // even if it equals the old one.
  ASSERT_EQ(rig_.Lux(1000), 0);
  EXPECT_EQ(rig_.State(), "LtmRun");
}

TEST_F(LtmFeatureScenarioTest, ManualOffBeforeAnyUserControlIsImmediate) {
  ASSERT_EQ(rig_.Init(), 0);
  ASSERT_EQ(rig_.SetEmpty(kLtmManualOn), 0);
  EXPECT_EQ(rig_.State(), "LtmManual");
  EXPECT_EQ(rig_.EventLevel(), 2u);
  EXPECT_TRUE(rig_.factory().pu->Registered("LtmFeature"));
  // No control has been started, so there is nothing to fade and no frame is needed.
  ASSERT_EQ(rig_.SetEmpty(kLtmOff), 0);
  EXPECT_EQ(rig_.State(), "LtmOff");
  EXPECT_FALSE(rig_.factory().pu->Registered("LtmFeature"));
}

TEST_F(LtmFeatureScenarioTest, ManualUserControlRunsUntilOffCompletesOnConvergedFrame) {
  ASSERT_EQ(rig_.Init(), 0);
  ASSERT_EQ(rig_.SetEmpty(kLtmManualOn), 0);
  ASSERT_EQ(rig_.Set(kLtmUserControl, UserCtrl(0, 64, 0, 0, 0, 1080, 2400)), 0);
  // The region comes first. The input alpha 64 arrives as 192, which is 256 - 64, and the output
  // alpha 0 as 256.
  EXPECT_EQ(rig_.probe().Words(kProbeSetLtmCfg),
            (std::vector<uint32_t>{0, 0, 1080, 2400, 192, 256}));
  EXPECT_EQ(rig_.probe().Words(kProbeSetLtmHistCtrl), (std::vector<uint32_t>{1}));
  EXPECT_EQ(AlgoState(), "visibility_on");
  // The same record again reaches no control and changes nothing.
  ASSERT_EQ(rig_.Set(kLtmUserControl, UserCtrl(0, 64, 0, 0, 0, 1080, 2400)), 0);
  ASSERT_GT(rig_.FramesUntilConverged(), 0);
  ASSERT_EQ(rig_.SetEmpty(kLtmOff), 0);
  // Still in Manual: the control is running, and the way out completes on a converged frame.
  EXPECT_EQ(rig_.State(), "LtmManual");
  ASSERT_GT(FramesUntilState("LtmOff"), 0);
  EXPECT_FALSE(rig_.factory().pu->Registered("LtmFeature"));
  EXPECT_EQ(rig_.probe().Words(kProbeSetLtmHistCtrl), (std::vector<uint32_t>{0}));
}

TEST_F(LtmFeatureScenarioTest, UserModeSwitchMovesTheLuxPoints) {
  SwitchOn(true);
  LtmFeatureTestPeer peer(rig_.feature.get());
  EXPECT_EQ(rig_.GetText(kLtmGetLuxStartPoint), "200");
  EXPECT_EQ(peer.dre_end(), 100u);
  ASSERT_EQ(rig_.Lux(250), 0);
  ASSERT_EQ(rig_.SetText(kLtmUserMode, "outdoor"), 0);
  EXPECT_EQ(rig_.GetText(kLtmUserMode), "outdoor");
  EXPECT_EQ(rig_.GetText(kLtmGetLuxStartPoint), "1000");
  // The outdoor mode moves only the start point, so the gap grows to 100 through 1000.
  EXPECT_EQ(peer.dre_end(), 100u);
  // 250 lux now lies in the gap: the next converged frame leaves Run.
  EXPECT_GT(FramesUntilState("LtmInputPending"), 0);
  // An unknown name is refused and the mode in use stays selected.
  EXPECT_EQ(rig_.SetText(kLtmUserMode, "no_such_mode"), -EINVAL);
  EXPECT_EQ(rig_.GetText(kLtmUserMode), "outdoor");
}

}  // namespace
}  // namespace ltm_feature_test
