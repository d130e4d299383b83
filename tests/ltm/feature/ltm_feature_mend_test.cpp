// The faults the LTM feature mends: each case fails on the unmended behaviour.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>

#include "ltm_feature_test_rig.h"

namespace ltm_feature_test {
namespace {

size_t CountOf(const std::vector<std::string>& calls, const std::string& call) {
  return static_cast<size_t>(std::count(calls.begin(), calls.end(), call));
}

class LtmFeatureMendTest : public ::testing::Test {
 protected:
  void SwitchOn(bool with_modes) {
    if (with_modes) rig_.factory().store = StoreFrom("feature_modes.xml");
    ASSERT_EQ(rig_.Init(), 0);
    ASSERT_EQ(rig_.SetEmpty(kLtmOn), 0);
  }
  LtmFeatureTestPeer peer() { return LtmFeatureTestPeer(rig_.feature.get()); }

  FeatureRig rig_;
};

// A switch-on whose observer registration fails switches the hardware off again and
// is forgotten: a later set in Off does not complete it.
TEST_F(LtmFeatureMendTest, FailedSwitchOnUndoesHardwareAndIsNotReplayed) {
  ASSERT_EQ(rig_.Init(), 0);
  rig_.log().Take();
  rig_.factory().als->register_result = -EIO;
  EXPECT_EQ(rig_.SetEmpty(kLtmOn), -EIO);
  EXPECT_EQ(rig_.State(), "LtmOff");
  const auto calls = rig_.log().Take();
  ASSERT_FALSE(calls.empty());
  EXPECT_EQ(calls.front(), "vlut(null)");
  EXPECT_EQ(calls.back(), "noise");  // HwInit(false) ended the call
  EXPECT_EQ(CountOf(calls, "init(null)"), 1u);
  EXPECT_EQ(rig_.probe().Words(kProbeSetLtmNoiseThresh), (std::vector<uint32_t>{0}));
  EXPECT_FALSE(rig_.factory().pu->Registered("LtmFeature"));

  rig_.factory().als->register_result = 0;
  EXPECT_EQ(rig_.Lux(500), 0);
  EXPECT_EQ(rig_.SetEmpty(kLtmOff), 0);
  EXPECT_EQ(rig_.State(), "LtmOff");
  EXPECT_FALSE(rig_.factory().als->Registered("LtmFeature"));
}

// Switching the hardware off tries every clear, the tone-curve clear that opens it
// included, and a failure reaches the caller of the suspend, which leaves the state
// in Run.
TEST_F(LtmFeatureMendTest, SuspendWithFailingSwitchOffClearsAllAndReportsIt) {
  for (MivoDriverProbeParamsType refused : {kProbeSetSvBlScale, kProbeSetLtmVlut}) {
    SCOPED_TRACE(refused);
    FeatureRig rig;
    ASSERT_EQ(rig.Init(), 0);
    ASSERT_EQ(rig.SetEmpty(kLtmOn), 0);
    ASSERT_EQ(rig.Lux(1000), 0);
    rig.log().Take();
    rig.probe().fail[refused] = -EIO;
    EXPECT_EQ(rig.SetEmpty(kLtmSuspend), -EIO);
    EXPECT_EQ(rig.State(), "LtmRun");
    auto calls = rig.log().Take();
    auto from = std::find(calls.begin(), calls.end(), "vlut(null)");
    ASSERT_NE(from, calls.end());
    EXPECT_EQ(std::vector<std::string>(from, calls.end()),
              (std::vector<std::string>{"vlut(null)", "blscale", "init(null)", "pcc(null)",
                                        "cfg(null)", "noise"}));
    EXPECT_EQ(rig.probe().Words(kProbeSetLtmNoiseThresh), (std::vector<uint32_t>{0}));
  }
}

TEST_F(LtmFeatureMendTest, FrameThatLeavesRunStillHandsItsBufferBack) {
  SwitchOn(false);
  ASSERT_EQ(rig_.Lux(1000), 0);
  ASSERT_GT(rig_.FramesUntilConverged(), 0);
  ASSERT_EQ(rig_.Lux(0), 0);
  std::vector<std::string> last;
  ASSERT_GT(rig_.FramesUntil([&] {
    last = rig_.log().Take();
    return rig_.State() == "LtmInputPending";
  }),
            0);
  EXPECT_EQ(CountOf(last, "hist"), 1u);
  EXPECT_EQ(CountOf(last, "queue"), 1u);
}

TEST_F(LtmFeatureMendTest, ManualFrameThatEndsInOffStillHandsItsBufferBack) {
  ASSERT_EQ(rig_.Init(), 0);
  ASSERT_EQ(rig_.SetEmpty(kLtmManualOn), 0);
  ASSERT_EQ(rig_.Set(kLtmUserControl, UserCtrl(0, 64, 0, 0, 0, 1080, 2400)), 0);
  ASSERT_GT(rig_.FramesUntilConverged(), 0);
  ASSERT_EQ(rig_.SetEmpty(kLtmOff), 0);
  rig_.log().Take();
  std::vector<std::string> last;
  ASSERT_GT(rig_.FramesUntil([&] {
    last = rig_.log().Take();
    return rig_.State() == "LtmOff";
  }),
            0);
  EXPECT_EQ(CountOf(last, "queue"), 1u);
}

TEST_F(LtmFeatureMendTest, FailedTurnOnInInputPendingKeepsTheRunningControl) {
  rig_.ScriptVisibility();
  rig_.ScriptDre();
  SwitchOn(true);
  rig_.probe().fail[kProbeGetBackLight] = -EIO;
  EXPECT_EQ(rig_.Lux(50), -EIO);
  EXPECT_EQ(rig_.State(), "LtmInputPending");
  EXPECT_EQ(peer().running(), ltmfeature::FeatureVisibility);
}

TEST_F(LtmFeatureMendTest, FailedTurnOnInRunKeepsTheRunningControl) {
  ScriptedControl* visibility = rig_.ScriptVisibility();
  rig_.ScriptDre();
  SwitchOn(true);
  ASSERT_EQ(rig_.Lux(250), 0);
  visibility->frame.converged = 1;
  ASSERT_EQ(rig_.Lux(50), 0);  // visibility told to stop
  ASSERT_FALSE(visibility->on);
  rig_.probe().fail[kProbeSetLtmInit] = -EIO;  // the DRE unsharp record is refused
  int result = 0;
  rig_.Frame(&result);
  EXPECT_EQ(result, -EIO);
  EXPECT_EQ(peer().running(), ltmfeature::FeatureVisibility);
  rig_.probe().fail.clear();
  rig_.Frame(&result);  // the next converged frame tries again
  EXPECT_EQ(result, 0);
  EXPECT_EQ(peer().running(), ltmfeature::FeatureDre);
}

TEST_F(LtmFeatureMendTest, HistogramOffResetsBothLuxPoints) {
  SwitchOn(true);
  ASSERT_EQ(peer().dre_end(), 100u);
  ASSERT_EQ(rig_.Lux(250), 0);
  ASSERT_GT(rig_.FramesUntilConverged(), 0);
  ASSERT_EQ(rig_.SetEmpty(kLtmOff), 0);
  ASSERT_GT(rig_.FramesUntil([&] {
    return rig_.probe().Words(kProbeSetLtmHistCtrl) == std::vector<uint32_t>{0};
  }),
            0);
  ASSERT_EQ(rig_.SetEmpty(kLtmHistOff), 0);
  ASSERT_EQ(rig_.State(), "LtmOff");
  EXPECT_EQ(peer().start(), 0u);
  EXPECT_EQ(peer().dre_end(), 0u);
  EXPECT_EQ(peer().last_lux(), 0u);
}

struct Bounds {
  uint32_t x, y, w, h;
  int result;
};
// A 1080 x 2400 panel; sums past 2^32 must not wrap into range.
const Bounds kBounds[] = {
    {1080, 0, 1, 1, -EINVAL},        {0, 2400, 1, 1, -EINVAL},        {0, 0, 1081, 1, -EINVAL},
    {1, 0, 0xFFFFFFFFu, 1, -EINVAL}, {0, 1, 1, 0xFFFFFFFFu, -EINVAL}, {0, 0, 1080, 2400, 0},
    {1079, 2399, 1, 1, 0},
};

TEST_F(LtmFeatureMendTest, UserControlRegionIsCheckedWithoutWrapAround) {
  ASSERT_EQ(rig_.Init(), 0);
  ASSERT_EQ(rig_.SetEmpty(kLtmManualOn), 0);
  uint32_t in = 0;
  for (const Bounds& b : kBounds) {
    SCOPED_TRACE(testing::Message() << b.x << " " << b.y << " " << b.w << " " << b.h);
    // A new strength each time, so that an accepted record is never the one in force.
    EXPECT_EQ(rig_.Set(kLtmUserControl, UserCtrl(0, ++in, 0, b.x, b.y, b.w, b.h)), b.result);
  }
}

TEST_F(LtmFeatureMendTest, RoiIsCheckedWithoutWrapAround) {
  SwitchOn(false);
  for (const Bounds& b : kBounds) {
    SCOPED_TRACE(testing::Message() << b.x << " " << b.y << " " << b.w << " " << b.h);
    EXPECT_EQ(rig_.Set(kLtmRoi, LTM::LtmRoiInfo{b.x, b.y, b.w, b.h}), b.result);
  }
}

// Blocks are compared bytewise: an unchanged block holding NaN is written once, and
// -0 after 0 counts as new.
TEST_F(LtmFeatureMendTest, ColourCorrectionBlocksAreComparedAsBytes) {
  rig_.ScriptVisibility();
  ScriptedControl* dre = rig_.ScriptDre();
  SwitchOn(true);
  ASSERT_EQ(rig_.Lux(50), 0);
  ASSERT_EQ(rig_.State(), "LtmRun");
  dre->frame.needs_apply = 1;
  dre->frame.pcc_valid = 1;
  dre->frame.pcc.r.c = std::numeric_limits<double>::quiet_NaN();
  rig_.log().Take();
  rig_.Frame();
  rig_.Frame();
  EXPECT_EQ(CountOf(rig_.log().Take(), "pcc"), 1u);
  dre->frame.pcc.r.c = 0.0;
  rig_.Frame();
  dre->frame.pcc.r.c = -0.0;
  rig_.Frame();
  rig_.Frame();
  EXPECT_EQ(CountOf(rig_.log().Take(), "pcc"), 2u);
}

// Without a mode the DRE control still gets a configuration it takes: the controls
// write their own DRE block into the record.
TEST_F(LtmFeatureMendTest, DreControlTakesTheRecordBuiltWithoutAMode) {
  ASSERT_EQ(rig_.Init(), 0);
  Held<LtmSwConfig> config;
  LtmFeatureTestPeer p = peer();
  ASSERT_EQ(p.GetSwConfig(&config.payload), 0);
  const DreSwConfig& dre = config.value->dre_config;
  ASSERT_NE(dre.temporal_filter_speed_table, nullptr);
  EXPECT_FALSE(dre.temporal_filter_speed_table->empty());
  EXPECT_NE(dre.temporal_filter_step_size_one, 0u);
  EXPECT_EQ(p.control(ltmfeature::FeatureDre)->SetParameter(kLtmSwConfig, config.payload), 0);
  EXPECT_EQ(p.control(ltmfeature::FeatureVisibility)->SetParameter(kLtmSwConfig, config.payload),
            0);
}

TEST_F(LtmFeatureMendTest, ParameterIdPastTheLastNeverReachesAMask) {
  ASSERT_EQ(rig_.Init(), 0);
  const auto past = static_cast<LtmSwParams>(47);
  const auto far = static_cast<LtmSwParams>(1000);
  EXPECT_EQ(rig_.SetEmpty(past), -EINVAL);
  ASSERT_EQ(rig_.SetEmpty(kLtmManualOn), 0);
  ASSERT_EQ(rig_.State(), "LtmManual");
  EXPECT_EQ(rig_.SetEmpty(past), -EINVAL);
  EXPECT_EQ(rig_.SetEmpty(far), -EINVAL);
  Held<uint32_t> value;
  EXPECT_EQ(rig_.feature->GetParameter(far, &value.payload), -EINVAL);
  EXPECT_EQ(rig_.State(), "LtmManual");
}

}  // namespace
}  // namespace ltm_feature_test
