// The DRE software control's tone-mapping ratio frame by frame, over a generator
// stand-in that reports its curves converged, and without the calibration plug-in
// (identity backlight-to-nits tables over 0..255).

#include <gtest/gtest.h>

#include <cerrno>
#include <memory>
#include <string>
#include <vector>

#include "debug_handler.h"
#include "log_capture.h"
#include "tests/ltm/lutgen/dre_sw/dre_sw_test_util.h"

namespace dre_sw_test {
namespace {

class DreSwFrameTest : public ::testing::Test {
 protected:
  void SetUp() override {
    auto generator = std::make_unique<FakeGenerator>();
    gen_ = generator.get();
    control_ = std::make_unique<DreSwInterfaceImp>(std::move(generator));
    ASSERT_EQ(control_->Init(), 0);
  }

  // Configured with a boost of 128 below 500 lux, falling to 0 at 1000 lux.
  void Start() {
    ASSERT_EQ(control_->SetParameter(kLtmSwConfig, config_.record.payload), 0);
    ASSERT_EQ(SetEmpty(*control_, kLtmOn), 0);
  }

  std::vector<LtmOutput> Frames(int count) {
    std::vector<LtmOutput> outputs(count);
    for (LtmOutput& output : outputs) EXPECT_EQ(RunFrame(*control_, &output), 0);
    return outputs;
  }

  // The applied ratio, read back from the alpha the output carries.
  static int Ratio(const LtmOutput& output) { return 512 - static_cast<int>(output.in_alpha); }

  std::string State() { return SwStateName(*control_, logs_); }

  LogCapture logs_;
  FakeGenerator* gen_ = nullptr;
  std::unique_ptr<DreSwInterfaceImp> control_;
  DreConfig config_;
};

// Backlight 100 (limit 653) and 50 lux (boost 128, target 384): from 256 in steps
// of 5 to 381, then the last 3; at 384 the panel shows 150 nits, backlight 150.
TEST_F(DreSwFrameTest, RatioClimbsToTheConfiguredBoost) {
  Start();
  ASSERT_EQ(SetU64(*control_, kLtmBackLight, 100), 0);
  ASSERT_EQ(SetU64(*control_, kLtmAlsControl, 50), 0);
  std::vector<LtmOutput> out = Frames(28);
  for (int i = 0; i < 26; ++i) EXPECT_EQ(Ratio(out[i]), 256 + 5 * i) << "frame " << i;
  EXPECT_EQ(Ratio(out[26]), 384);
  EXPECT_EQ(out[26].in_alpha, 128u);
  EXPECT_EQ(out[26].backlight_scale, 1536u);
  EXPECT_EQ(out[26].converged, 0);  // the ratio moved in this frame
  EXPECT_EQ(out[27].converged, 1);
  EXPECT_EQ(out[27].backlight_scale, 1536u);
  for (const LtmOutput& o : out) {
    EXPECT_EQ(o.in_alpha_valid, 1);
    EXPECT_EQ(o.backlight_scale_valid, 1);
    EXPECT_EQ(o.out_alpha_valid, 0);
    EXPECT_EQ(o.needs_apply, 0);
  }
  EXPECT_EQ(gen_->alphas.back(), 128u);
  EXPECT_EQ(Runtime(*control_, "alpha"), "128");
  EXPECT_EQ(Runtime(*control_, "bl_scale"), "1536");
  EXPECT_EQ(Runtime(*control_, "converge"), "true");
  EXPECT_EQ(State(), "LtmConvergedState");
}

// The generator gets the alpha, then whether the ratio has arrived, before each frame.
TEST_F(DreSwFrameTest, AlphaPrecedesEveryFrame) {
  Start();
  ASSERT_EQ(SetU64(*control_, kLtmAlsControl, 50), 0);
  ASSERT_EQ(SetU64(*control_, kLtmBackLight, 100), 0);
  gen_->set_ids.clear();
  Frames(2);
  const std::vector<LtmSwParams> expected{kLtmAlpha, kLtmAlphaConverge, kLtmAlpha,
                                          kLtmAlphaConverge};
  EXPECT_EQ(gen_->set_ids, expected);
  EXPECT_EQ(gen_->alphas, (std::vector<uint64_t>{0, 5}));
  EXPECT_EQ(gen_->alpha_converges, (std::vector<bool>{false, false}));
}

// A brighter backlight leaves less headroom: at 200 the limit is 326.
TEST_F(DreSwFrameTest, BacklightBoundsTheRatio) {
  Start();
  ASSERT_EQ(SetU64(*control_, kLtmAlsControl, 50), 0);
  ASSERT_EQ(SetU64(*control_, kLtmBackLight, 200), 0);
  std::vector<LtmOutput> out = Frames(20);
  EXPECT_EQ(Ratio(out[14]), 326);  // 256 + 5 * 14 = 326
  EXPECT_EQ(Ratio(out[19]), 326);
  // 200 * 326 / 256 = 254.69 nits, backlight 254: 254 * 1024 / 200.
  EXPECT_EQ(out[19].backlight_scale, 1300u);
  EXPECT_EQ(out[19].converged, 1);
}

// At backlight 0 there is nothing to raise: the nits stay at those of level 0.
TEST_F(DreSwFrameTest, BacklightZeroKeepsTheScaleNeutral) {
  Start();
  ASSERT_EQ(SetU64(*control_, kLtmAlsControl, 50), 0);
  ASSERT_EQ(SetU64(*control_, kLtmBackLight, 0), 0);
  for (const LtmOutput& o : Frames(30)) EXPECT_EQ(o.backlight_scale, 1024u);
  // A backlight above the panel's is its maximum: no headroom, the ratio stays 256.
  ASSERT_EQ(SetU64(*control_, kLtmBackLight, 4000), 0);
  std::vector<LtmOutput> out = Frames(40);
  EXPECT_EQ(Ratio(out.back()), 256);
  EXPECT_EQ(out.back().backlight_scale, 1024u);
}

TEST_F(DreSwFrameTest, SmallLightChangesAreIgnored) {
  config_.boost = {{0, 0}, {1000, 256}};
  Start();
  ASSERT_EQ(SetU64(*control_, kLtmAlsControl, 100), 0);
  EXPECT_TRUE(GetBool(*control_, kLtmAlsRatioValid));
  ASSERT_EQ(SetU64(*control_, kLtmAlsControl, 120), 0);  // 170 / 150 = 1.13
  EXPECT_FALSE(GetBool(*control_, kLtmAlsRatioValid));
  Held<uint64_t> lux;
  ASSERT_EQ(control_->GetParameter(kLtmAlsControl, &lux.payload), 0);
  EXPECT_EQ(*lux.value, 120u);
  // The target is still that of 100 lux: boost (100 * 256 + 500) / 1000 = 26.
  std::vector<LtmOutput> out = Frames(10);
  EXPECT_EQ(Ratio(out.back()), 282);
  ASSERT_EQ(SetU64(*control_, kLtmAlsControl, 200), 0);  // 250 / 150 = 1.67
  EXPECT_TRUE(GetBool(*control_, kLtmAlsRatioValid));
  out = Frames(10);
  EXPECT_EQ(Ratio(out.back()), 307);  // boost 51
}

TEST_F(DreSwFrameTest, LuxIsClampedToItsRange) {
  Start();
  struct Case {
    uint64_t in;
    uint64_t kept;
  };
  const Case cases[] = {{200000, 100000}, {0xffffffffu, 0}, {(uint64_t{7} << 32) | 300, 300}};
  for (const Case& c : cases) {
    ASSERT_EQ(SetU64(*control_, kLtmAlsControl, c.in), 0);
    Held<uint64_t> lux;
    ASSERT_EQ(control_->GetParameter(kLtmAlsControl, &lux.payload), 0);
    EXPECT_EQ(*lux.value, c.kept) << c.in;
  }
}

// 120 frames per second for 60 user frames: each step spread over two frames.
TEST_F(DreSwFrameTest, NPhaseSpreadsTheSteps) {
  ASSERT_EQ(SetU32(*control_, kLtmFrameRate, 120), 0);
  Start();
  ASSERT_EQ(SetU64(*control_, kLtmBackLight, 100), 0);
  ASSERT_EQ(SetU64(*control_, kLtmAlsControl, 50), 0);
  std::vector<int> ratios;
  for (const LtmOutput& o : Frames(5)) ratios.push_back(Ratio(o));
  EXPECT_EQ(ratios, (std::vector<int>{256, 259, 261, 264, 266}));
}

// Turned off at 384: back to 256 within 60 frames, each applied; then Off, reset.
TEST_F(DreSwFrameTest, OffPendingFadesOutAndTurnsOff) {
  Start();
  ASSERT_EQ(SetU64(*control_, kLtmBackLight, 100), 0);
  ASSERT_EQ(SetU64(*control_, kLtmAlsControl, 50), 0);
  Frames(28);
  ASSERT_EQ(State(), "LtmConvergedState");
  ASSERT_EQ(SetEmpty(*control_, kLtmOff), 0);
  ASSERT_EQ(State(), "LtmOffPendingState");
  EXPECT_EQ(SetU64(*control_, kLtmAlsControl, 900), 0);  // dropped while fading
  std::vector<LtmOutput> out = Frames(60);
  for (const LtmOutput& o : out) {
    EXPECT_EQ(o.needs_apply, 1);
    EXPECT_EQ(o.pcc_valid, 1);
    EXPECT_EQ(o.converged, 0);
  }
  EXPECT_EQ(Ratio(out[0]), 382);
  EXPECT_EQ(Ratio(out[59]), 256);
  EXPECT_EQ(State(), "LtmOffPendingState");
  LtmOutput last;
  ASSERT_EQ(RunFrame(*control_, &last), 0);
  EXPECT_EQ(last.converged, 1);
  EXPECT_EQ(State(), "LtmOffState");
  Held<uint64_t> lux(7);
  ASSERT_EQ(control_->GetParameter(kLtmAlsControl, &lux.payload), 0);
  EXPECT_EQ(*lux.value, 0u);
  EXPECT_EQ(Runtime(*control_, "bl_scale"), "1024");
}

// In Converged, light that moves the target reopens convergence at once; light
// that is ignored does not.
TEST_F(DreSwFrameTest, NewTargetLeavesConverged) {
  Start();
  ASSERT_EQ(SetU64(*control_, kLtmBackLight, 100), 0);
  ASSERT_EQ(SetU64(*control_, kLtmAlsControl, 50), 0);
  Frames(28);
  ASSERT_EQ(State(), "LtmConvergedState");
  ASSERT_EQ(SetU64(*control_, kLtmAlsControl, 60), 0);  // 110 / 100 = 1.1
  EXPECT_EQ(State(), "LtmConvergedState");
  ASSERT_EQ(SetU64(*control_, kLtmAlsControl, 900), 0);  // boost 27
  EXPECT_EQ(State(), "LtmConvergingState");
  std::vector<LtmOutput> out = Frames(30);
  EXPECT_EQ(Ratio(out.back()), 283);
  EXPECT_EQ(State(), "LtmConvergedState");
}

TEST_F(DreSwFrameTest, GeneratorFailureStillReportsTheRatio) {
  Start();
  ASSERT_EQ(SetU64(*control_, kLtmBackLight, 100), 0);
  ASSERT_EQ(SetU64(*control_, kLtmAlsControl, 50), 0);
  gen_->process_ret = -EOVERFLOW;
  LtmOutput out;
  EXPECT_EQ(RunFrame(*control_, &out), -EOVERFLOW);
  EXPECT_TRUE(logs_.Contains("Ignore invalid histogram data, ret -75"));
  EXPECT_EQ(out.in_alpha_valid, 1);
  EXPECT_EQ(out.in_alpha, 256u);
  EXPECT_EQ(out.backlight_scale, 1024u);
  EXPECT_EQ(out.converged, 0);
  gen_->process_ret = 0;
  ASSERT_EQ(RunFrame(*control_, &out), 0);
  EXPECT_EQ(Ratio(out), 261);  // the failed frame moved the ratio all the same
}

TEST_F(DreSwFrameTest, EveryFrameIsTraced) {
  display::DebugHandler* trace = display::DebugHandler::debug_handler_;
  ASSERT_NE(trace, nullptr);
  Start();
  const unsigned long begun = trace->begin_count();
  const unsigned long ended = trace->end_count();
  Frames(3);
  Frame frame;
  Held<double> wrong;
  EXPECT_EQ(control_->ProcessOps(kLtmProcessHist, frame.input.payload, &wrong.payload), -EINVAL);
  EXPECT_EQ(trace->begin_count() - begun, 4u);
  EXPECT_EQ(trace->end_count() - ended, 4u);
}

TEST_F(DreSwFrameTest, SuspendResetsTheRatio) {
  Start();
  ASSERT_EQ(SetU64(*control_, kLtmBackLight, 100), 0);
  ASSERT_EQ(SetU64(*control_, kLtmAlsControl, 50), 0);
  Frames(10);
  ASSERT_EQ(SetEmpty(*control_, kLtmSuspend), 0);
  EXPECT_EQ(Runtime(*control_, "alpha"), "0");
  EXPECT_EQ(RunFrame(*control_), -EOPNOTSUPP);
  ASSERT_EQ(SetEmpty(*control_, kLtmResume), 0);
  // The lux history went with the reset: the target is 256 until new light arrives.
  std::vector<LtmOutput> out = Frames(2);
  EXPECT_EQ(Ratio(out[1]), 256);
  EXPECT_EQ(out[1].converged, 1);
}

}  // namespace
}  // namespace dre_sw_test
