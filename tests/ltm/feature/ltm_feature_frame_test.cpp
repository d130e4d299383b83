// One Run frame as it reaches the display, and the behaviours kept as they are.

#include <gtest/gtest.h>

#include "log_capture.h"
#include "ltm_feature_test_rig.h"

namespace ltm_feature_test {
namespace {

class LtmFeatureFrameTest : public ::testing::Test {
 protected:
  // Run with a scripted visibility control that reports what a test sets.
  void StartRun() {
    visibility_ = rig_.ScriptVisibility();
    ASSERT_EQ(rig_.Init(), 0);
    ASSERT_EQ(rig_.SetEmpty(kLtmOn), 0);
    ASSERT_EQ(rig_.Lux(1000), 0);
    ASSERT_EQ(rig_.State(), "LtmRun");
    rig_.log().Take();
  }

  FeatureRig rig_;
  ScriptedControl* visibility_ = nullptr;
};

// Curves and their refresh inside the state's step, then cfg, the backlight scale
// only when it changed, the colour correction only when new, the refresh of an
// unconverged frame, and the buffer handed back with its own refresh.
TEST_F(LtmFeatureFrameTest, UnconvergedRunFrameAndItsRepeatReachTheDriverInOrder) {
  StartRun();
  LtmOutput& out = visibility_->frame;
  out.needs_apply = 1;
  out.in_alpha_valid = 1;
  out.in_alpha = 200;
  out.out_alpha_valid = 1;
  out.out_alpha = 180;
  out.backlight_scale_valid = 1;
  out.backlight_scale = 512;
  out.pcc_valid = 1;
  out.pcc.g.g = 1.0;
  ASSERT_EQ(rig_.Frame(), 0);
  EXPECT_EQ(rig_.log().Take(), (std::vector<std::string>{"vlut", "refresh", "cfg", "blscale", "pcc",
                                                         "refresh", "queue", "refresh"}));
  EXPECT_EQ(rig_.probe().Words(kProbeSetLtmCfg),
            (std::vector<uint32_t>{0, 0, 65535, 65535, 200, 180}));
  EXPECT_EQ(rig_.probe().U64(kProbeSetSvBlScale), 32767u);
  ASSERT_EQ(rig_.Frame(), 0);
  EXPECT_EQ(rig_.log().Take(),
            (std::vector<std::string>{"vlut", "refresh", "cfg", "refresh", "queue", "refresh"}));
}

TEST_F(LtmFeatureFrameTest, ScaleOfOneWritesNothingAndAlphasDefaultToUnity) {
  StartRun();
  visibility_->frame.backlight_scale_valid = 1;
  visibility_->frame.backlight_scale = 1024;  // 1024 x 65535 >> 10 = 65535, already in force
  ASSERT_EQ(rig_.Frame(), 0);
  EXPECT_EQ(rig_.log().Take(), (std::vector<std::string>{"cfg", "refresh", "queue", "refresh"}));
  EXPECT_EQ(rig_.probe().Words(kProbeSetLtmCfg),
            (std::vector<uint32_t>{0, 0, 65535, 65535, 256, 256}));
}

// Intended, not a leftover: the refresh after the curves, the frame's own and the buffer's.
TEST_F(LtmFeatureFrameTest, UnconvergedRunFrameAsksForThreeRefreshes) {
  StartRun();
  visibility_->frame.needs_apply = 1;
  const int before = rig_.factory().refresher->count;
  ASSERT_EQ(rig_.Frame(), 0);
  EXPECT_EQ(rig_.factory().refresher->count - before, 3);
}

TEST_F(LtmFeatureFrameTest, ConvergedRunFrameWritesCfgOnly) {
  StartRun();
  visibility_->frame.converged = 1;
  visibility_->converged = true;
  ASSERT_EQ(rig_.Frame(), 0);
  EXPECT_EQ(rig_.log().Take(), (std::vector<std::string>{"cfg", "queue"}));
}

// A converged Run asks for a frame after the sets that change the picture only.
TEST_F(LtmFeatureFrameTest, ConvergedRunRefreshesForBacklightNotForRuntimeParameters) {
  StartRun();
  visibility_->converged = true;
  int before = rig_.factory().refresher->count;
  ASSERT_EQ(rig_.Set<uint64_t>(kLtmBackLight, 100), 0);
  EXPECT_EQ(rig_.factory().refresher->count, before + 1);
  before = rig_.factory().refresher->count;
  ASSERT_EQ(rig_.SetText(kLtmRuntimeParameter, "x=1"), 0);
  EXPECT_EQ(rig_.factory().refresher->count, before);
}

// A mode chosen while the control fades out is applied by Run's next frame.
TEST_F(LtmFeatureFrameTest, ModeCachedInOffPendingIsAppliedBackInRun) {
  visibility_ = rig_.ScriptVisibility();
  rig_.factory().store = StoreFrom("feature_modes.xml");
  ASSERT_EQ(rig_.Init(), 0);
  ASSERT_EQ(rig_.SetEmpty(kLtmOn), 0);
  ASSERT_EQ(rig_.Lux(250), 0);
  visibility_->off_keeps_on = true;  // still fading
  ASSERT_EQ(rig_.SetEmpty(kLtmOff), 0);
  ASSERT_EQ(rig_.State(), "LtmOffPending");
  ASSERT_EQ(rig_.SetText(kLtmUserMode, "outdoor"), 0);
  EXPECT_EQ(rig_.GetText(kLtmUserMode), "default");
  rig_.log().Take();
  ASSERT_EQ(rig_.SetEmpty(kLtmOn), 0);  // back to Run, the hardware untouched
  EXPECT_EQ(rig_.State(), "LtmRun");
  EXPECT_EQ(rig_.log().Count("init"), 0u);
  const size_t modes = visibility_->Received(kLtmUserMode);
  ASSERT_EQ(rig_.Frame(), 0);
  EXPECT_EQ(rig_.GetText(kLtmUserMode), "outdoor");
  EXPECT_EQ(rig_.GetText(kLtmGetLuxStartPoint), "1000");
  EXPECT_EQ(visibility_->Received(kLtmUserMode), modes + 1);
}

// A refused cfg stays the frame's result when nothing is written after it: a
// colour-correction step that had nothing to write does not turn it into success.
TEST_F(LtmFeatureFrameTest, RefusedCfgIsReportedWhenNoLaterWriteIsMade) {
  StartRun();
  visibility_->frame.needs_apply = 1;  // pcc_valid clear and no block applied: no write
  rig_.probe().fail[kProbeSetLtmCfg] = -EIO;
  int result = 0;
  rig_.Frame(&result);
  EXPECT_EQ(result, -EIO);
  // The same with a block equal to the one already written.
  rig_.probe().fail.clear();
  visibility_->frame.pcc_valid = 1;
  visibility_->frame.pcc.g.g = 1.0;
  ASSERT_EQ(rig_.Frame(&result), 0);
  ASSERT_EQ(result, 0);
  rig_.probe().fail[kProbeSetLtmCfg] = -EIO;
  rig_.Frame(&result);
  EXPECT_EQ(result, -EIO);
  // A later write that succeeds does decide the result.
  visibility_->frame.pcc.g.g = 0.5;
  rig_.Frame(&result);
  EXPECT_EQ(result, 0);
}

TEST_F(LtmFeatureFrameTest, InvalidHistogramIsIgnoredWithoutWrites) {
  StartRun();
  visibility_->frame_result = -EOVERFLOW;
  int result = 1;
  ASSERT_EQ(rig_.Frame(&result), 0);
  EXPECT_EQ(result, 0);
  EXPECT_EQ(rig_.log().Take(), (std::vector<std::string>{"queue", "refresh"}));
}

// Intended, not a leftover: the feature hands the user frame rate to both controls, then
// the state hands it to the running one again.
TEST_F(LtmFeatureFrameTest, UserFrameRateReachesTheRunningControlTwice) {
  ScriptedControl* visibility = rig_.ScriptVisibility();
  ScriptedControl* dre = rig_.ScriptDre();
  ASSERT_EQ(rig_.Init(), 0);
  ASSERT_EQ(rig_.SetEmpty(kLtmOn), 0);
  ASSERT_EQ(rig_.Set<uint32_t>(kLtmUserFrameRate, 30), 0);
  EXPECT_EQ(visibility->Received(kLtmUserFrameRate), 2u);
  EXPECT_EQ(dre->Received(kLtmUserFrameRate), 1u);
  // A refusal by the feature's pass is only logged; the state's pass decides.
  visibility->set_results[kLtmUserFrameRate] = -EINVAL;
  EXPECT_EQ(rig_.Set<uint32_t>(kLtmUserFrameRate, 30), -EINVAL);
  EXPECT_EQ(dre->Received(kLtmUserFrameRate), 1u);
}

// A store that answers -1 for a mode it cannot find, as the configuration store does.
class MissingModeStore : public ltmdpi::LtmDynamicParamImpl {
 public:
  int ProcessOps(ltmdpi::DpiOpsEnum op, const LtmPayload& in, LtmPayload* out) override {
    if (op == ltmdpi::kGetModeConfig) return -1;
    return ltmdpi::LtmDynamicParamImpl::ProcessOps(op, in, out);
  }
};

// Intended: the store's -1 only makes the controls keep their own tuning.
TEST_F(LtmFeatureFrameTest, MissingModeFallsBackToTheControlsConfiguration) {
  LogCapture logs;
  rig_.factory().store = std::make_unique<MissingModeStore>();
  ASSERT_EQ(rig_.Init(), 0);
  ASSERT_EQ(rig_.SetEmpty(kLtmOn), 0);
  EXPECT_TRUE(logs.Contains("Failed to get mode ret -1"));
  ASSERT_EQ(rig_.Lux(1000), 0);
  EXPECT_EQ(rig_.State(), "LtmRun");
}

}  // namespace
}  // namespace ltm_feature_test
