// The DRE software control over the real DRE generator, frame by frame, on a
// static textured picture. Built twice: without the calibration plug-in (the
// identity backlight-to-nits tables over 0..255) and, with MIVO_EXPECT_PLUGIN, with
// the stand-in libtorvane.so (500 nits at level 255, gamma 2.2) on the search path.
//
// Worked out by hand, default tables, backlight 100, 50 lux:
//   limit    = (max - min) * 256 / (cur - min): tables 255 * 256 / 100 = 652.8 -> 653;
//              plug-in 500 * 256 / 63.9 -> 2002. Either way above the target.
//   target   = 256 + boost(50 lux) = 256 + 1 = 257 (the default boost is 1 below 1000 lux).
//   frame 1  : no ratio applied yet, 0 -> 256; alpha 0, in_alpha 256.
//   frame 2  : 256 -> 257 (step 5, capped by the distance 1); alpha 1, in_alpha 255.
//   frame 3+ : at the target; the frame reports converged when the curves have.
//   scale    : nits at ratio r = cur * r / 256 (min is 0 both ways); the backlight of
//              those nits over 100. Tables: floor(100 * r / 256), 100 at 256 and at 257
//              (100.39 nits). Plug-in: round(100 * (r / 256)^(1 / 2.2)), 100 at both.
//              So 1024 on every frame.
// Then a mode with a boost of 128 at 50 lux: target 384, steps of 5 from 257:
//   262, 267, ..., 382, 384 (26 frames). At 384 the tables give backlight 150, scale
//   1536; the plug-in gives round(100 * 1.5^(1 / 2.2)) = 120, scale 1228.

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>

#include "log_capture.h"
#include "tests/ltm/lutgen/dre_gen/dre_lutgen_test_util.h"
#include "tests/ltm/lutgen/dre_sw/dre_sw_test_util.h"

namespace dre_sw_test {
namespace {

#ifdef MIVO_EXPECT_PLUGIN
constexpr bool kPlugin = true;
#else
constexpr bool kPlugin = false;
#endif

uint64_t ExpectedScale(int ratio) {
  const double level = kPlugin ? std::round(100.0 * std::pow(ratio / 256.0, 1.0 / 2.2))
                               : std::floor(100.0 * ratio / 256.0);
  return static_cast<uint64_t>(level) * 1024 / 100;
}

class DreSwScenarioTest : public ::testing::Test {
 protected:
  void SetUp() override {
    control_ = std::make_unique<DreSwInterfaceImp>(std::make_unique<dre::DreLutGen>(), "panel");
    ASSERT_EQ(control_->Init(), 0);
  }

  // The record the LTM feature would build: the controls' own configuration, with
  // the DRE generator's table of the mode; boost empty keeps the control's table.
  void Configure(const LtmTable& boost) {
    DreConfig config;
    LtmTable own_speed;
    config.record.value->temporal_filter_speed_table = &own_speed;
    config.boost.clear();
    ASSERT_EQ(control_->GetParameter(kLtmSwConfig, &config.record.payload), 0);
    DreSwConfig& dre = config.record.value->dre_config;
    config.speed = {{0, 1}, {30, 2}, {50, 4}, {128, 4}, {160, 4}, {256, 4}};
    dre.different_scene_update_coeff = 256;
    dre.similar_scene_update_coeff = 128;
    if (!boost.empty()) config.boost = boost;
    ASSERT_EQ(control_->SetParameter(kLtmSwConfig, config.record.payload), 0);
  }

  LtmOutput Frame() {
    LtmPayload in;
    LtmSwInput* input = nullptr;
    in.CreatePayload(input);
    *input = picture_.input;
    LtmPayload out;
    LtmOutput* output = nullptr;
    out.CreatePayload(output);
    output->vlut = vlut_.data();
    EXPECT_EQ(control_->ProcessOps(kLtmProcessHist, in, &out), 0);
    return *output;
  }

  // Frames at the target until the state machine reports Converged.
  int FramesUntilConverged(int ratio, int limit) {
    for (int n = 1; n <= limit; ++n) {
      LtmOutput out = Frame();
      EXPECT_EQ(out.in_alpha, static_cast<uint64_t>(512 - ratio));
      EXPECT_EQ(out.backlight_scale, ExpectedScale(ratio));
      if (SwStateName(*control_, logs_) == "LtmConvergedState") {
        EXPECT_EQ(out.converged, 1);
        return n;
      }
      EXPECT_EQ(out.converged, 0);
    }
    return -1;
  }

  LogCapture logs_;
  std::unique_ptr<DreSwInterfaceImp> control_;
  dre::test::Frame picture_{
      [](int t, int p) { return static_cast<uint8_t>((p % 32) * 6 + (p / 32) + t * 2); }, 200};
  std::vector<uint8_t> vlut_ = std::vector<uint8_t>(32 * 129);
};

TEST_F(DreSwScenarioTest, DefaultTablesBacklight100Lux50) {
  EXPECT_EQ(logs_.Contains("failed to load libtorvane.so"), !kPlugin);
  Configure({});
  ASSERT_EQ(SetEmpty(*control_, kLtmOn), 0);
  ASSERT_EQ(SwStateName(*control_, logs_), "LtmConvergingState");
  ASSERT_EQ(SetU64(*control_, kLtmBackLight, 100), 0);
  ASSERT_EQ(SetU64(*control_, kLtmAlsControl, 50), 0);

  LtmOutput first = Frame();
  EXPECT_EQ(first.in_alpha, 256u);
  EXPECT_EQ(first.backlight_scale, 1024u);
  EXPECT_EQ(first.converged, 0);
  LtmOutput second = Frame();
  EXPECT_EQ(second.in_alpha, 255u);
  EXPECT_EQ(second.backlight_scale, 1024u);
  EXPECT_EQ(second.converged, 0);
  EXPECT_EQ(Runtime(*control_, "alpha"), "1");
  const int frames = FramesUntilConverged(257, 300);
  EXPECT_GT(frames, 0) << "never converged";
  EXPECT_EQ(Runtime(*control_, "converge"), "true");
  EXPECT_EQ(Runtime(*control_, "lut_converged"), "1");  // answered by the generator

  // A brighter mode: the ratio climbs by 5 to 384, then converges again.
  Configure({{0, 128}, {500, 128}, {1000, 0}, {30000, 0}});
  Held<std::string> mode("bright");
  ASSERT_EQ(control_->SetParameter(kLtmUserMode, mode.payload), 0);
  for (int i = 1; i <= 26; ++i) {
    const int ratio = std::min(257 + 5 * i, 384);
    LtmOutput out = Frame();
    EXPECT_EQ(out.in_alpha, static_cast<uint64_t>(512 - ratio)) << "frame " << i;
    EXPECT_EQ(out.backlight_scale, ExpectedScale(ratio)) << "frame " << i;
    EXPECT_EQ(out.converged, 0);
  }
  EXPECT_EQ(ExpectedScale(384), kPlugin ? 1228u : 1536u);
  EXPECT_GT(FramesUntilConverged(384, 300), 0) << "never converged";
}

}  // namespace
}  // namespace dre_sw_test
