// What the LTM software control computes from its samples and once per frame,
// over a generator that reports its curves converged. The expected values are
// worked out by hand from the formulas (or, for the fades, by a separate script
// that repeats the single-precision accumulator), and noted beside each check.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "debug_handler.h"
#include "tests/ltm/lutgen/ltm_sw/ltm_sw_test_rig.h"

namespace {

// Runs frames until the control leaves Converging, at most limit; the count.
int FramesToLeaveConverging(LtmSwRig& rig, int limit = 200) {
  for (int i = 1; i <= limit; ++i) {
    EXPECT_EQ(rig.Frame(), 0);
    if (rig.State() != "LtmConvergingState") return i;
  }
  return -1;
}

// The control after Init, with the default configuration changed by edit, and on.
void StartWith(LtmSwRig& rig, void (*edit)(ConfigRecord&)) {
  ASSERT_EQ(rig.ctl->Init(), 0);
  ConfigRecord record;
  ASSERT_EQ(rig.GetConfig(record), 0);
  edit(record);
  ASSERT_EQ(rig.SetConfig(record), 0);
  ASSERT_EQ(rig.Set(kLtmOn), 0);
}

uint64_t Lux(LtmSwRig& rig) {
  Held<uint64_t> lux;
  EXPECT_EQ(rig.ctl->GetParameter(kLtmAlsControl, &lux.payload), 0);
  return *lux.value;
}

TEST(LtmSwAlsTest, RatioGateDropsSmallChanges) {
  LtmSwRig rig;
  rig.Start();
  ASSERT_EQ(rig.SetU64(kLtmAlsControl, 1000), 0);  // the first sample always passes
  EXPECT_TRUE(rig.GetBool(kLtmAlsRatioValid));
  ASSERT_EQ(rig.SetU64(kLtmAlsControl, 1100), 0);  // 1150 / 1050 = 1.095 < 1.2
  EXPECT_FALSE(rig.GetBool(kLtmAlsRatioValid));
  EXPECT_EQ(Lux(rig), 1100u);
  ASSERT_EQ(rig.SetU64(kLtmAlsControl, 1300), 0);  // 1350 / 1050 = 1.286
  EXPECT_TRUE(rig.GetBool(kLtmAlsRatioValid));
  // Clamped to 100000 lux; the low 32 bits count, as a signed value.
  ASSERT_EQ(rig.SetU64(kLtmAlsControl, (uint64_t{7} << 32) | 500000), 0);
  EXPECT_EQ(Lux(rig), 100000u);
  ASSERT_EQ(rig.SetU64(kLtmAlsControl, 0xFFFFFFFFu), 0);  // -1 becomes 0
  EXPECT_EQ(Lux(rig), 0u);
}

// ByPass, 1000 lux: the ALS strength is 128 + (0 x 128 + 4500) / 9000 = 128, the
// alpha target 128 x 256 x 256 / 65536 = 128. Alpha climbs 5 a frame: 5, 10, ...,
// 125 after 25 frames, 128 in frame 26, where it converges; the backlight scale
// never moved, so the control is Converged after frame 26.
TEST(LtmSwAlsTest, AlphaRampsToTheAmbientLightTarget) {
  LtmSwRig rig;
  rig.Start();
  ASSERT_EQ(rig.SetU64(kLtmAlsControl, 1000), 0);
  ASSERT_EQ(rig.Frame(), 0);
  EXPECT_EQ(rig.last.in_alpha, 251u);
  EXPECT_EQ(rig.last.out_alpha, 256u);
  EXPECT_TRUE(rig.last.in_alpha_valid && rig.last.out_alpha_valid);
  EXPECT_EQ(rig.last.converged, 0);
  EXPECT_EQ(rig.last.backlight_scale, 1024u);
  EXPECT_EQ(rig.last.pcc_valid, 0);
  EXPECT_EQ(FramesToLeaveConverging(rig), 25);
  EXPECT_EQ(rig.State(), "LtmConvergedState");
  EXPECT_EQ(rig.last.in_alpha, 128u);
  EXPECT_EQ(rig.last.converged, 1);
  EXPECT_EQ(rig.Runtime("converge"), "true");

  // A refused sample leaves the target; one that moves it reopens convergence:
  // 1300 lux gives 128 + (300 x 128 + 4500) / 9000 = 132.
  ASSERT_EQ(rig.SetU64(kLtmAlsControl, 1100), 0);
  EXPECT_EQ(rig.State(), "LtmConvergedState");
  ASSERT_EQ(rig.SetU64(kLtmAlsControl, 1300), 0);
  EXPECT_EQ(rig.State(), "LtmConvergingState");
  ASSERT_EQ(rig.Frame(), 0);
  EXPECT_EQ(rig.last.in_alpha, 124u);
}

// The filter modes, each with one 1000-lux sample on a fresh control.
TEST(LtmSwAlsTest, FilterModesShapeTheStrength) {
  struct Case {
    const char* what;
    void (*edit)(ConfigRecord&);
    const char* runtime;  // set after the configuration, or null
    uint64_t in_alpha;    // 256 - the alpha target
  };
  const Case cases[] = {
      // NLTransf: 1000^(1/2.2) = 23.1 -> 23, 23^2.2 = 990.4 -> 990; the strength is
      // 32 + (890 x 96 + 450) / 900 = 127.
      {"NLTransf", [](ConfigRecord& r) { r->als_tf_mode = 2; }, nullptr, 129},
      // AvgFilt, fixed weight: 0.975 x 0 + 0.025 x 1000 = 25.0 -> 25; the strength
      // (25 x 32 + 50) / 100 = 8.
      {"AvgFilt", [](ConfigRecord& r) { r->als_tf_mode = 1; }, nullptr, 248},
      // AvgFilt, weight from the table: the window (0, 0, 1000) has sd 577.35 ->
      // 577, weight 95 + (527 x 4 + 475) / 950 = 97 %; 0.03 x 1000 = 29.99997 -> 29;
      // the strength (29 x 32 + 50) / 100 = 9.
      {"AvgFilt weighted", [](ConfigRecord& r) { r->als_tf_mode = 1; },
       "als_tf_wt_mode als_tf_wt_mode_1", 247},
      // LevelFilt holds its output at 0 until five excursions have been counted.
      {"LevelFilt", [](ConfigRecord& r) { r->als_tf_mode = 4; }, nullptr, 256},
      {"ALS table off", [](ConfigRecord& r) { r->als_to_cont_str_enable = 0; }, nullptr, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    LtmSwRig rig;
    StartWith(rig, c.edit);
    if (c.runtime != nullptr) {
      rig.gen().set_ret[kLtmRuntimeParameter] = -ENOENT;
      ASSERT_EQ(rig.Set(kLtmRuntimeParameter, std::string(c.runtime)), 0);
    }
    ASSERT_EQ(rig.SetU64(kLtmAlsControl, 1000), 0);
    FramesToLeaveConverging(rig);
    EXPECT_EQ(rig.last.in_alpha, c.in_alpha);
  }
}

TEST(LtmSwAlsTest, ZeroGammaOrMaximumLuxRefusesSamples) {
  LtmSwRig rig;
  StartWith(rig, [](ConfigRecord& r) { r->als_gamma = 0.0f; });
  EXPECT_EQ(rig.SetU64(kLtmAlsControl, 1000), -EINVAL);
  EXPECT_EQ(Lux(rig), 0u);
  EXPECT_EQ(rig.Set(kLtmUserMode, std::string("default")), -EINVAL);

  LtmSwRig dark;
  StartWith(dark, [](ConfigRecord& r) { r->als_max_lux = 0; });
  EXPECT_EQ(dark.SetU64(kLtmAlsControl, 1000), -EINVAL);
}

// Finite exponents whose powers overflow single precision: 1000^(1/0.001) and
// 0^(1/-2.2) are infinite. The conversions saturate instead of being undefined.
TEST(LtmSwAlsTest, ExtremeGammaKeepsEveryValueInRange) {
  for (float gamma : {0.001f, -2.2f}) {
    SCOPED_TRACE(gamma);
    LtmSwRig rig;
    ASSERT_EQ(rig.ctl->Init(), 0);
    ConfigRecord record;
    ASSERT_EQ(rig.GetConfig(record), 0);
    record->als_tf_mode = 2;
    record->als_gamma = gamma;
    ASSERT_EQ(rig.SetConfig(record), 0);
    ASSERT_EQ(rig.Set(kLtmOn), 0);
    for (uint64_t lux : {1000u, 0u, 100000u}) {
      ASSERT_EQ(rig.SetU64(kLtmAlsControl, lux), 0);
      ASSERT_EQ(rig.Frame(), 0);
      EXPECT_LE(rig.last.in_alpha, 256u);
    }
  }
}

// Backlight 128 with the default reduction table: the target scale is
// trunc(109 x 1024 / 128) = 872. The sample itself moves the scale one step of
// 8 to 1016 (output backlight trunc(1016 x 128 / 1024) = 127); every frame then
// moves it 8 further: frame k reports 1016 - 8k, 872 from frame 18 on, and the
// scale counts as converged from frame 19.
TEST(LtmSwBacklightTest, ScaleStepsTowardTheReductionTarget) {
  LtmSwRig rig;
  rig.Start();
  ASSERT_EQ(rig.SetU64(kLtmBackLight, 128), 0);
  EXPECT_EQ(rig.Runtime("bl_scale"), "1016");
  for (int k = 1; k <= 20; ++k) {
    ASSERT_EQ(rig.Frame(), 0);
    EXPECT_EQ(rig.last.backlight_scale, k <= 18 ? 1016u - 8 * k : 872u) << "frame " << k;
    EXPECT_EQ(rig.last.backlight_scale_valid, 1);
  }
  EXPECT_EQ(rig.Runtime("bl_scale"), "872");
}

TEST(LtmSwBacklightTest, ReductionOffOrUserModeZeroReportsNoScale) {
  LtmSwRig off;
  StartWith(off, [](ConfigRecord& r) { r->bl_reduction_enable = 0; });
  ASSERT_EQ(off.SetU64(kLtmBackLight, 128), 0);
  ASSERT_EQ(off.Frame(), 0);
  EXPECT_EQ(off.last.backlight_scale, 1024u);
  EXPECT_EQ(off.last.backlight_scale_valid, 0);

  // Mode 0 with in 56 and out 0: in_alpha 200, out_alpha 256, converged at once.
  LtmSwRig user;
  user.Start();
  ASSERT_EQ(user.SetU64(kLtmBackLight, 128), 0);
  ASSERT_EQ(user.SetUser(0, 56, 0), 0);
  ASSERT_EQ(user.Frame(), 0);
  EXPECT_EQ(user.last.backlight_scale, 1024u);
  EXPECT_EQ(user.last.backlight_scale_valid, 0);
  EXPECT_EQ(user.last.in_alpha, 200u);
  EXPECT_EQ(user.last.out_alpha, 256u);
  EXPECT_TRUE(user.last.in_alpha_valid && user.last.out_alpha_valid);
}

// A one-row reduction table answers its row everywhere: 217 x 1024 / 128 = 1736,
// capped at 1024, never the error value that would black the panel out.
TEST(LtmSwBacklightTest, OneRowReductionTableNeverDrivesTheScaleToZero) {
  LtmSwRig rig;
  StartWith(rig, [](ConfigRecord& r) {
    r.reduction = {{255, 217}};
    r.contrast = {{0, 256}, {255, 256}};
  });
  ASSERT_EQ(rig.SetU64(kLtmBackLight, 128), 0);
  ASSERT_EQ(rig.Frame(), 0);
  EXPECT_EQ(rig.last.backlight_scale, 1024u);
  ASSERT_EQ(rig.SetU64(kLtmBackLight, 255), 0);  // 217 x 1024 / 255 = 871
  EXPECT_EQ(rig.Runtime("bl_scale"), "1016");
}

TEST(LtmSwUserTest, StrengthModeZeroReportsTheUserStrength) {
  LtmSwRig rig;
  StartWith(rig, [](ConfigRecord& r) { r->str_mode = 0; });
  ASSERT_EQ(rig.SetUser(1, 300, 0), 0);
  ASSERT_EQ(rig.Frame(), 0);
  EXPECT_EQ(rig.last.in_alpha, 0u);  // 256 - 300, clamped
  ASSERT_EQ(rig.SetUser(1, 100, 0), 0);
  ASSERT_EQ(rig.Frame(), 0);
  EXPECT_EQ(rig.last.in_alpha, 156u);
}

// Two phases (120 Hz shown, 60 Hz processed): the accumulator gains 5 a frame and
// gives 5 / 2 = 2, then 6 / 2 = 3: alpha 2, 5, 7, 10.
TEST(LtmSwUserTest, TwoPhasesHalveTheAlphaSteps) {
  LtmSwRig rig;
  rig.Start();
  ASSERT_EQ(rig.Set(kLtmFrameRate, 120u), 0);
  const std::vector<uint64_t> in_alpha = {254, 251, 249, 246};
  for (uint64_t expected : in_alpha) {
    ASSERT_EQ(rig.Frame(), 0);
    EXPECT_EQ(rig.last.in_alpha, expected);
  }
  // The way to Off resets the phase copies to 1 until the next configuration or
  // rate change: in manual mode alpha climbs 5 a frame again.
  ASSERT_EQ(rig.Set(kLtmSuspend), 0);
  ASSERT_EQ(rig.Set(kLtmOff), 0);
  EXPECT_EQ(rig.State(), "LtmOffState");
  ASSERT_EQ(rig.Set(kLtmManualOn), 0);
  ASSERT_EQ(rig.Frame(), 0);
  EXPECT_EQ(rig.last.in_alpha, 251u);
}

// User alpha 200: the target is 256 x 256 x 200 / 65536 = 200, reached in 40
// frames. In OffPending the target is 0 and the step 200 / 60 = 3.33 a frame, the
// fraction carried: 3, 3, 3, 4, 3, 3, 4, ... (the same script as above), 61 frames
// to 0; then the control is Off, reset, its last ambient light forgotten.
TEST(LtmSwOffPendingTest, AlphaFadesToZeroOverTheFrameBudget) {
  const std::vector<int> fade = {197, 194, 191, 187, 184, 181, 177, 174, 171, 167, 164, 161, 157,
                                 154, 151, 147, 144, 141, 137, 134, 131, 127, 124, 121, 117, 114,
                                 111, 107, 104, 101, 97,  94,  91,  87,  84,  81,  77,  74,  71,
                                 67,  64,  61,  57,  54,  51,  47,  44,  41,  37,  34,  31,  27,
                                 24,  21,  17,  14,  11,  7,   4,   1,   0};
  LtmSwRig rig;
  rig.Start();
  ASSERT_EQ(rig.SetU64(kLtmAlsControl, 20000), 0);  // strength 256
  ASSERT_EQ(rig.SetUser(1, 200, 0), 0);
  EXPECT_EQ(FramesToLeaveConverging(rig), 40);
  EXPECT_EQ(rig.last.in_alpha, 56u);

  ASSERT_EQ(rig.Set(kLtmOff), 0);
  EXPECT_EQ(rig.State(), "LtmOffPendingState");
  EXPECT_EQ(rig.SetU64(kLtmBackLight, 10), 0);  // dropped while fading
  for (size_t i = 0; i < fade.size(); ++i) {
    ASSERT_EQ(rig.State(), "LtmOffPendingState") << "frame " << i;
    ASSERT_EQ(rig.Frame(), 0);
    EXPECT_EQ(rig.last.in_alpha, 256u - fade[i]) << "frame " << i;
    EXPECT_EQ(rig.last.needs_apply, 1);
  }
  EXPECT_EQ(rig.State(), "LtmOffState");
  EXPECT_EQ(Lux(rig), 0u);
  EXPECT_EQ(rig.Runtime("in_alpha"), "256");
}

TEST(LtmSwManualTest, TurnOffFadesTheUserStrengthsThenEnds) {
  LtmSwRig rig;
  ASSERT_EQ(rig.ctl->Init(), 0);
  ASSERT_EQ(rig.Set(kLtmManualOn), 0);
  ASSERT_EQ(rig.SetUser(0, 56, 0), 0);
  ASSERT_EQ(rig.Frame(), 0);
  EXPECT_EQ(rig.last.in_alpha, 200u);
  ASSERT_EQ(rig.Set(kLtmOff), 0);
  EXPECT_EQ(rig.State(), "LtmManualState");
  ASSERT_EQ(rig.Frame(), 0);
  EXPECT_EQ(rig.last.in_alpha, 256u);  // both strengths 0
  EXPECT_EQ(rig.State(), "LtmOffState");
}

TEST(LtmSwFrameTest, GeneratorErrorsAndBadOutputs) {
  LtmSwRig rig;
  rig.Start();
  rig.gen().process_ret = -EOVERFLOW;
  EXPECT_EQ(rig.Frame(), -EOVERFLOW);
  EXPECT_TRUE(rig.log.Contains("Ignore invalid histogram data, ret -75"));
  EXPECT_EQ(rig.last.in_alpha, 251u);  // the control's fields are written anyway
  EXPECT_EQ(rig.State(), "LtmConvergingState");
  rig.gen().process_ret = 0;

  display::DebugHandler* trace = display::DebugHandler::debug_handler_;
  ASSERT_NE(trace, nullptr);
  const unsigned long begun = trace->begin_count();
  Held<LtmSwInfo> wrong;
  EXPECT_EQ(rig.ctl->ProcessOps(kLtmProcessHist, rig.input.payload, &wrong.payload), -EINVAL);
  EXPECT_EQ(rig.ctl->ProcessOps(kLtmProcessHist, rig.input.payload, nullptr), -EINVAL);
  EXPECT_EQ(trace->begin_count(), begun + 1);
  EXPECT_EQ(trace->end_count(), trace->begin_count());
  EXPECT_EQ(rig.calls.frames, 1);

  // Frames are refused where the state runs none.
  LtmSwRig off;
  ASSERT_EQ(off.ctl->Init(), 0);
  EXPECT_EQ(off.Frame(), -EOPNOTSUPP);
}

TEST(LtmSwFrameTest, UserModeRecomputesBothTargets) {
  LtmSwRig rig;
  rig.Start();
  ASSERT_EQ(rig.SetU64(kLtmBackLight, 128), 0);  // scale 1016 at once
  EXPECT_EQ(rig.Set(kLtmUserMode, std::string("outdoor")), 0);
  EXPECT_EQ(rig.Runtime("bl_scale"), "1008");  // one more step of 8
  EXPECT_EQ(rig.Set(kLtmUserMode, 1u), -EINVAL);
  EXPECT_TRUE(rig.log.Contains("failed to GetPayload, array_size 0"));
}

}  // namespace
