// The LTM software control over the real LTM generator, on a static frame of flat
// histograms, from Init to Off.

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "ltm/lutgen/ltm_gen/ltm_lutgen.h"
#include "tests/ltm/lutgen/ltm_sw/ltm_sw_test_frame.h"
#include "tests/ltm/lutgen/ltm_sw/ltm_sw_test_rig.h"

namespace {

struct Step {
  uint64_t in_alpha;
  uint64_t scale;
  bool converged;
  std::string state;
};

class LtmSwScenarioTest : public ::testing::Test {
 protected:
  void SetUp() override { frame_.Fill(rig_.input.value); }

  Step Run() {
    EXPECT_EQ(rig_.Frame(), 0);
    return {rig_.last.in_alpha, rig_.last.backlight_scale, rig_.last.converged != 0, rig_.State()};
  }

  LtmSwRig rig_{std::make_unique<ltm::LtmLutGen>()};
  LtmTestFrame frame_;  // flat
};

TEST_F(LtmSwScenarioTest, OnRampsConvergesThenOffFadesBackToOff) {
  rig_.Start();  // Init, the default configuration handed back, On
  EXPECT_EQ(rig_.State(), "LtmConvergingState");
  EXPECT_TRUE(rig_.GetBool(kLtmAlgorithmIsOn));

  // Backlight 128: target scale trunc(109 x 1024 / 128) = 872, one step of 8 at
  // once. 1000 lux: ALS strength 128, alpha target 128 x 256 x 256 / 65536 = 128.
  ASSERT_EQ(rig_.SetU64(kLtmBackLight, 128), 0);
  EXPECT_EQ(rig_.Runtime("bl_scale"), "1016");
  ASSERT_EQ(rig_.SetU64(kLtmAlsControl, 1000), 0);

  // Frame k: alpha min(5k, 128), so in_alpha 256 - 5k, and 128 from frame 26;
  // scale 1016 - 8k, 872 from frame 18 (converged as a scale from frame 19).
  std::vector<Step> steps;
  for (int k = 1; k <= 26; ++k) steps.push_back(Run());
  for (int k = 1; k <= 26; ++k) {
    SCOPED_TRACE("frame " + std::to_string(k));
    const Step& s = steps[k - 1];
    EXPECT_EQ(s.in_alpha, k < 26 ? 256u - 5 * k : 128u);
    EXPECT_EQ(s.scale, k <= 18 ? 1016u - 8 * k : 872u);
    // Alpha reaches 128 in frame 26 and counts as converged in that frame; the
    // scale has counted since frame 19 and the generator's curves of this static
    // frame have settled by then, so frame 26 ends in Converged.
    EXPECT_EQ(s.converged, k == 26);
    EXPECT_EQ(s.state, k < 26 ? "LtmConvergingState" : "LtmConvergedState");
  }
  const Step settled = Run();
  EXPECT_EQ(settled.in_alpha, 128u);
  EXPECT_EQ(settled.scale, 872u);
  EXPECT_EQ(settled.state, "LtmConvergedState");
  EXPECT_TRUE(rig_.last.converged);
  EXPECT_EQ(rig_.Runtime("bl_scale"), "872");
  EXPECT_EQ(rig_.Runtime("in_alpha"), "128");
  EXPECT_EQ(rig_.Runtime("n_phase"), "1");  // answered by the generator

  // Off: alpha fades 128 -> 0 by 128 / 60 = 2.13 a frame, the scale 872 -> 1024 by
  // 152 / 60 = 2.53 a frame, fractions carried (a separate script repeated the
  // single-precision accumulator): alpha is 0 after frame 60, the scale 1024 after
  // frame 61, counted as converged at the start of frame 62, which ends in Off.
  const std::vector<int> alpha = {
      126, 124, 122, 120, 118, 116, 114, 111, 109, 107, 105, 103, 101, 99, 96, 94, 92, 90, 88, 86,
      84,  82,  79,  77,  75,  73,  71,  69,  67,  64,  62,  60,  58,  56, 54, 52, 50, 47, 45, 43,
      41,  39,  37,  35,  32,  30,  28,  26,  24,  22,  20,  18,  15,  13, 11, 9,  7,  5,  3,  0};
  const std::vector<int> scale_gap = {
      150, 147, 145, 142, 140, 137, 135, 132, 130, 127, 125, 122, 120, 117, 115, 112,
      109, 107, 104, 102, 99,  97,  94,  92,  89,  87,  84,  82,  79,  77,  74,  71,
      69,  66,  64,  61,  59,  56,  54,  51,  49,  46,  44,  41,  39,  36,  33,  31,
      28,  26,  23,  21,  18,  16,  13,  11,  8,   6,   3,   1,   0};
  ASSERT_EQ(rig_.Set(kLtmOff), 0);
  EXPECT_EQ(rig_.State(), "LtmOffPendingState");
  EXPECT_TRUE(rig_.GetBool(kLtmAlgorithmIsOn));  // on in every state but Off
  for (int k = 1; k <= 62; ++k) {
    SCOPED_TRACE("fade frame " + std::to_string(k));
    ASSERT_EQ(rig_.State(), "LtmOffPendingState");
    const Step s = Run();
    EXPECT_EQ(s.in_alpha, 256u - alpha[std::min(k, 60) - 1]);
    EXPECT_EQ(s.scale, 1024u - scale_gap[std::min(k, 61) - 1]);
    EXPECT_EQ(rig_.last.needs_apply, 1);
  }
  EXPECT_EQ(rig_.State(), "LtmOffState");
  EXPECT_EQ(rig_.Runtime("bl_scale"), "1024");
  EXPECT_FALSE(rig_.GetBool(kLtmAlgorithmIsOn));  // the generator is off as well
  EXPECT_EQ(rig_.Frame(), -EOPNOTSUPP);
}

}  // namespace
