// One failed step costs the LTM feature at most the frame or the command it happened
// in: the next frames are processed, "Off" switches everything off, and the answers
// say what the display was given.

#include <gtest/gtest.h>

#include "ltm_feature_test_rig.h"

namespace ltm_feature_test {
namespace {

using ltmfeature::FeatureDre;
using ltmfeature::FeatureVisibility;

class LtmFeatureRecoverTest : public ::testing::Test {
 protected:
  // Scripted controls, the fixture's modes (DRE below 100 lux, visibility above 200),
  // switched on.
  void SwitchOn(FeatureRig* rig) {
    visibility_ = rig->ScriptVisibility();
    dre_ = rig->ScriptDre();
    rig->factory().store = StoreFrom("feature_modes.xml");
    ASSERT_EQ(rig->Init(), 0);
    ASSERT_EQ(rig->SetEmpty(kLtmOn), 0);
  }
  // Run with visibility faded out after light moved into the DRE region, and the
  // converged frame that starts DRE failing on `refused`.
  void FailSwitchToDre(FeatureRig* rig, MivoDriverProbeParamsType refused) {
    SwitchOn(rig);
    ASSERT_EQ(rig->Lux(250), 0);
    visibility_->frame.converged = 1;
    visibility_->fades = true;
    ASSERT_EQ(rig->Lux(50), 0);  // visibility told to stop
    ASSERT_TRUE(visibility_->on);
    rig->probe().fail[refused] = -EIO;
    rig->log().Take();
    int result = 0;
    rig->Frame(&result);  // the fade-out ends, DRE cannot start
    EXPECT_EQ(result, -EIO);
    EXPECT_FALSE(visibility_->on);
    rig->probe().fail.clear();
  }
  static std::string AlgoState(FeatureRig* rig) {
    return rig->GetText(kLtmRuntimeResult, "algo_state");
  }
  // What "Off" must leave: hardware, histograms, partial update and light observer off.
  static void ExpectAllOff(FeatureRig* rig) {
    EXPECT_EQ(rig->State(), "LtmOff");
    EXPECT_EQ(rig->probe().Words(kProbeSetLtmNoiseThresh), (std::vector<uint32_t>{0}));
    const auto hist = rig->probe().Words(kProbeSetLtmHistCtrl);
    EXPECT_TRUE(hist.empty() || hist == std::vector<uint32_t>{0});
    EXPECT_FALSE(rig->factory().pu->Registered("LtmFeature"));
    EXPECT_FALSE(rig->factory().als->Registered("LtmFeature"));
    EXPECT_EQ(AlgoState(rig), "off");
  }

  ScriptedControl* visibility_ = nullptr;
  ScriptedControl* dre_ = nullptr;
};

// The refused unsharp record comes before DRE is told anything; the refused backlight
// read after DRE was switched on, which is then stopped again.
TEST_F(LtmFeatureRecoverTest, FailedSwitchInRunIsRetriedByTheNextFrame) {
  for (MivoDriverProbeParamsType refused : {kProbeSetLtmInit, kProbeGetBackLight}) {
    SCOPED_TRACE(ProbeName(refused));
    FeatureRig rig;
    FailSwitchToDre(&rig, refused);
    EXPECT_GE(rig.log().Count("refresh"), 1u);  // so that a next frame comes
    EXPECT_FALSE(dre_->on);
    EXPECT_EQ(AlgoState(&rig), "off");
    int result = 0;
    rig.Frame(&result);
    EXPECT_EQ(result, 0);
    EXPECT_TRUE(dre_->on);
    EXPECT_EQ(LtmFeatureTestPeer(rig.feature.get()).running(), FeatureDre);
    dre_->frame.needs_apply = 1;
    rig.log().Take();
    rig.Frame(&result);
    EXPECT_EQ(result, 0);
    EXPECT_EQ(rig.log().Count("vlut"), 1u);
    EXPECT_EQ(dre_->frames, 1);
  }
}

TEST_F(LtmFeatureRecoverTest, OffAfterAFailedSwitchInRunSwitchesEverythingOff) {
  FeatureRig rig;
  FailSwitchToDre(&rig, kProbeSetLtmInit);
  rig.log().Take();
  EXPECT_EQ(rig.SetEmpty(kLtmOff), 0);
  EXPECT_EQ(rig.State(), "LtmOffPending");
  EXPECT_GE(rig.log().Count("refresh"), 1u);
  int result = -1;
  rig.Frame(&result);  // no control fades out: this frame switches histograms off
  EXPECT_EQ(result, 0);
  EXPECT_EQ(rig.probe().Words(kProbeSetLtmHistCtrl), (std::vector<uint32_t>{0}));
  EXPECT_EQ(rig.SetEmpty(kLtmHistOff), 0);
  ExpectAllOff(&rig);
}

TEST_F(LtmFeatureRecoverTest, UnknownModeInOffPendingIsRefusedAndRunKeepsWorking) {
  FeatureRig rig;
  SwitchOn(&rig);
  ASSERT_EQ(rig.Lux(250), 0);
  visibility_->off_keeps_on = true;  // still fading
  ASSERT_EQ(rig.SetEmpty(kLtmOff), 0);
  ASSERT_EQ(rig.State(), "LtmOffPending");
  EXPECT_EQ(rig.SetText(kLtmUserMode, "nosuch"), -EINVAL);
  ASSERT_EQ(rig.SetEmpty(kLtmOn), 0);
  ASSERT_EQ(rig.State(), "LtmRun");
  for (int i = 0; i < 2; ++i) {
    int result = -1;
    rig.Frame(&result);
    EXPECT_EQ(result, 0);
  }
  EXPECT_EQ(rig.GetText(kLtmUserMode), "default");
}

TEST_F(LtmFeatureRecoverTest, OffFromSuspendSwitchesEverythingOff) {
  for (bool from_run : {false, true}) {
    SCOPED_TRACE(from_run ? "from Run" : "from InputPending");
    FeatureRig rig;
    ASSERT_EQ(rig.Init(), 0);
    ASSERT_EQ(rig.SetEmpty(kLtmOn), 0);
    if (from_run) {
      ASSERT_EQ(rig.Lux(1000), 0);
    }
    ASSERT_EQ(rig.SetEmpty(kLtmSuspend), 0);
    ASSERT_EQ(rig.State(), "LtmSuspend");
    EXPECT_EQ(rig.SetEmpty(kLtmOff), 0);
    ExpectAllOff(&rig);
  }
}

TEST_F(LtmFeatureRecoverTest, FailedSwitchOnInInputPendingStopsTheNewControl) {
  FeatureRig rig;
  SwitchOn(&rig);
  rig.probe().fail[kProbeGetBackLight] = -EIO;
  EXPECT_EQ(rig.Lux(50), -EIO);
  EXPECT_EQ(rig.State(), "LtmInputPending");
  EXPECT_FALSE(dre_->on);
  EXPECT_EQ(AlgoState(&rig), "off");
  rig.probe().fail.clear();
  EXPECT_EQ(rig.SetEmpty(kLtmOff), 0);
  ExpectAllOff(&rig);
}

// A mode chosen while nothing runs is checked and kept: the next switch-on uses it.
TEST_F(LtmFeatureRecoverTest, UserModeIsKeptInOffSuspendAndManual) {
  const struct {
    const char* state;
    std::vector<LtmSwParams> path;
  } kCases[] = {
      {"LtmOff", {}},
      {"LtmSuspend", {kLtmOn, kLtmSuspend}},
      {"LtmManual", {kLtmManualOn}},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.state);
    FeatureRig rig;
    rig.factory().store = StoreFrom("feature_modes.xml");
    ASSERT_EQ(rig.Init(), 0);
    for (LtmSwParams id : c.path) ASSERT_EQ(rig.SetEmpty(id), 0);
    ASSERT_EQ(rig.State(), c.state);
    EXPECT_EQ(rig.SetText(kLtmUserMode, "nosuch"), -EINVAL);
    EXPECT_EQ(rig.GetText(kLtmUserMode), "default");
    EXPECT_EQ(rig.SetText(kLtmUserMode, "outdoor"), 0);
    EXPECT_EQ(rig.GetText(kLtmUserMode), "outdoor");
    EXPECT_EQ(rig.State(), c.state);
    if (c.path.empty()) {
      ASSERT_EQ(rig.SetEmpty(kLtmOn), 0);
      EXPECT_EQ(rig.GetText(kLtmGetLuxStartPoint), "1000");
    }
  }
}

}  // namespace
}  // namespace ltm_feature_test
