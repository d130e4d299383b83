// The DRE generator object: lifecycle, parameter handlers, curves of the tone-mapping
// ratio and the gamma transfer, queries and configuration.

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "log_capture.h"
#include "tests/ltm/lutgen/dre_gen/dre_lutgen_test_util.h"

namespace dre {
namespace {

using test::Get;
using test::Runtime;
using test::SetValue;

// Exercises one DRE generator through its public calls, SetParameter, GetParameter and ProcessOps,
// and compares the results with formulas worked out in the tests. The fixture initialises gen_
// before each test, because calls on an uninitialised generator are refused. peer_ holds a
// reference to gen_, so its reads follow the generator's current tables and state, and log_ lets a
// test tell apart refusals that share one error code. The derived fixture adds configuration
// records for the tests that write settings and read them back.
class DreLutGenTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_EQ(gen_.Init(), 0); }
  DreLutGen gen_;
  DreLutGenTestPeer peer_{gen_};
  LogCapture log_;
};

TEST(DreLutGenLifecycle, CallsBeforeInitAndAfterDeInitAreRefused) {
  LogCapture log;
  DreLutGen gen;
  EXPECT_EQ(SetValue(gen, kLtmFrameRate, uint32_t{60}), -EINVAL);
  EXPECT_TRUE(log.Contains("DreLutGen::SetParameter():"));
  EXPECT_TRUE(log.Contains("Failed for SetParameter, init_done_ 0"));
  ASSERT_EQ(gen.Init(), 0);
  // Starts at the opposite of the expected answer, so the false below must have been written by
  // the call.
  bool converged = true;
  EXPECT_EQ(Get(gen, kLtmConverged, &converged), 0);
  EXPECT_FALSE(converged);
  EXPECT_EQ(gen.DeInit(), 0);
  EXPECT_EQ(Get(gen, kLtmConverged, &converged), -EINVAL);
  EXPECT_TRUE(log.Contains("Failed for GetParameter, init_done_ 0"));
  // Both payloads are empty, yet the logged reason is init_done_: that check comes before the
  // payloads are looked at.
  LtmPayload in, out;
  EXPECT_EQ(gen.ProcessOps(kLtmProcessHist, in, &out), -EINVAL);
  EXPECT_TRUE(log.Contains("Failed for ProcessOps, init_done_ 0"));
}

TEST_F(DreLutGenTest, DefaultLuminanceCurvesAndIdentityRatio) {
  // Gamma 2.2, ratio 2.0: floor(255 (i/128) 0.5^(1/2.2) + 0.5).
  for (int i = 0; i < kLutEntries; ++i) {
    const auto expect =
        static_cast<uint8_t>(std::floor(255.0 * i / 128 * std::pow(0.5, 1 / 2.2) + 0.5));
    ASSERT_EQ(peer_.lum_curve()[i], expect) << i;
    ASSERT_EQ(peer_.lum_curve_tf()[i], expect) << i;
  }
  EXPECT_EQ(peer_.lum_curve()[128], 186);

  // The ratio arrives in units of 1/256, so 256 means 1.0, 384 means 1.5 and 64 means 0.25. At 1.0
  // the encoding undoes the linearisation and both curves become the straight ramp.
  ASSERT_EQ(SetValue(gen_, kLtmTmRatio, uint64_t{256}), 0);
  EXPECT_EQ(peer_.lum_curve(), peer_.reference_lut());
  EXPECT_EQ(peer_.lum_curve_tf(), peer_.reference_lut());
  EXPECT_EQ(peer_.reference_lut()[64], 128);  // (255 * 64 + 64) >> 7
  EXPECT_EQ(peer_.reference_lut()[128], 255);
}

TEST_F(DreLutGenTest, TmRatioRestartsOnlyOnChangeAndRefusesZero) {
  EXPECT_EQ(peer_.update_state(), 0);
  EXPECT_EQ(SetValue(gen_, kLtmTmRatio, uint64_t{512}), 0);  // the current value
  EXPECT_EQ(peer_.update_state(), 0);
  EXPECT_EQ(SetValue(gen_, kLtmTmRatio, uint64_t{384}), 0);
  EXPECT_EQ(peer_.update_state(), 1);
  EXPECT_FLOAT_EQ(peer_.tm_ratio(), 1.5f);
  // A ratio of 0 would divide the light by zero.
  const auto before = peer_.lum_curve();
  // The accessor returns a reference, but const auto made a copy of it, so this comparison does
  // see a change made by the refused call.
  EXPECT_EQ(SetValue(gen_, kLtmTmRatio, uint64_t{0}), -EINVAL);
  EXPECT_EQ(peer_.lum_curve(), before);
  // Ratios below 1 brighten; the curve saturates instead of wrapping its bytes.
  EXPECT_EQ(SetValue(gen_, kLtmTmRatio, uint64_t{64}), 0);
  // At ratio 0.25 the formula gives 255 * 4^(1/2.2) + 0.5, about 479. Cut to a byte that would be
  // 223, below its neighbours, so the value has to be limited before the conversion.
  EXPECT_EQ(peer_.lum_curve()[128], 255);
  for (int i = 1; i < kLutEntries; ++i) EXPECT_GE(peer_.lum_curve()[i], peer_.lum_curve()[i - 1]);
}

TEST_F(DreLutGenTest, GammaTransferSwitchesTheLinearisationTable) {
  EXPECT_EQ(SetValue(gen_, kGammaTransfer, uint32_t{2}), -EINVAL);
  EXPECT_TRUE(log_.Contains("invalid gamma_transfer 2"));
  // The refused value 2 left the default 2.2 power table in place.
  EXPECT_FLOAT_EQ(peer_.inverse_gamma()[128], std::pow(128.0f / 255.0f, 2.2f));
  ASSERT_EQ(SetValue(gen_, kGammaTransfer, uint32_t{0}), 0);
  // Entries 10 and 11 lie on either side of the sRGB breakpoint 0.04045: 10/255 is about 0.0392
  // and takes the linear part, 11/255 is about 0.0431 and takes the power part.
  EXPECT_FLOAT_EQ(peer_.inverse_gamma()[10], (10.0f / 255.0f) / 12.92f);
  EXPECT_FLOAT_EQ(peer_.inverse_gamma()[11], std::pow((11.0f / 255.0f + 0.055f) / 1.055f, 2.4f));
  EXPECT_EQ(peer_.update_state(), 1);
  // sRGB at ratio 2: the tf curve is sRGB-encoded, the other gamma 2.2.
  const double x = 0.5;  // sRGB_inverse(1) / 2
  // The two encodings of 0.5 differ by only two codes here, 186 for gamma 2.2 and 188 for sRGB, so
  // an exact match is needed to tell the curves apart.
  EXPECT_EQ(peer_.lum_curve()[128], static_cast<uint8_t>(255 * std::pow(x, 1 / 2.2) + 0.5));
  EXPECT_EQ(peer_.lum_curve_tf()[128],
            static_cast<uint8_t>(255 * (1.055 * std::pow(x, 1 / 2.4) - 0.055) + 0.5));
}

TEST_F(DreLutGenTest, PayloadsOfTheWrongShapeAreRefused) {
  EXPECT_EQ(SetValue(gen_, kLtmAlpha, uint32_t{3}), -EINVAL);  // u64 expected
  EXPECT_TRUE(log_.Contains("Failed to get payload, ret -22, array_size 0, sw_alpha"));
  LtmPayload two;
  uint64_t* v = nullptr;
  two.CreatePayload(v);
  // The element type still matches; the count alone makes this record unacceptable, for the ratio
  // and for the log level alike.
  two.array_size = 2;
  EXPECT_EQ(gen_.SetParameter(kLtmTmRatio, two), -EINVAL);
  EXPECT_EQ(gen_.SetParameter(kLtmLutLogLevel, two), -EINVAL);
  // Allowed by the Off state's mask, unknown to this generator.
  EXPECT_EQ(SetValue(gen_, kLtmHistFilter, uint32_t{1}), -EINVAL);
  EXPECT_EQ(SetValue(gen_, kLtmRuntimeParameter, std::string("hist_filter both")), -EINVAL);
}

TEST_F(DreLutGenTest, AlphaAndAlphaConvergeRefreshTheColourCorrection) {
  test::StartGenerator(gen_);
  EXPECT_EQ(SetValue(gen_, kLtmAlphaConverge, true), 0);
  EXPECT_EQ(SetValue(gen_, kLtmAlpha, uint64_t{0}), 0);  // unchanged
  EXPECT_EQ(SetValue(gen_, kLtmAlphaConverge, false), 0);
  EXPECT_FALSE(peer_.converged());
  // A changed alpha leaves update_state at 0, whereas a changed ratio or gamma transfer sets it to
  // 1.
  EXPECT_EQ(SetValue(gen_, kLtmAlpha, uint64_t{128}), 0);
  EXPECT_EQ(peer_.update_state(), 0);  // no curve rebuild
}

// The states let the LTM generator's keys through; this one has no handler for them.
TEST_F(DreLutGenTest, KeysWithoutAHandlerAreRefused) {
  for (LtmSwParams id : {kLtmHistFilter, kLtmLutBinAdaptivenessEnable, kLtmRuntimeParameter})
    EXPECT_EQ(lutgen_test::SetEmpty(gen_, id), -EINVAL) << id;
  bool enabled = false;
  EXPECT_EQ(Get(gen_, kLtmHistFilter, &enabled), -EINVAL);
  EXPECT_EQ(Get(gen_, kLtmLutBinAdaptivenessEnable, &enabled), -EINVAL);
  // An empty payload is accepted here, so emptiness alone is no reason for a refusal.
  EXPECT_EQ(lutgen_test::SetEmpty(gen_, kLtmOn), 0);
}

TEST_F(DreLutGenTest, FrameRates) {
  EXPECT_EQ(SetValue(gen_, kLtmFrameRate, uint32_t{240}), 0);
  EXPECT_EQ(Runtime(gen_, "n_phase"), "4");
  EXPECT_EQ(SetValue(gen_, kLtmFrameRate, uint32_t{241}), -EINVAL);
  EXPECT_EQ(SetValue(gen_, kLtmFrameRate, uint32_t{0}), -EINVAL);
  EXPECT_TRUE(log_.Contains("invalid frame rate value 0"));
  // Back to 60 before the user rate is tried: 30 then gives 2 phases, in line with 60 / 30, just
  // as 240 gave 4.
  EXPECT_EQ(SetValue(gen_, kLtmFrameRate, uint32_t{60}), 0);
  EXPECT_EQ(SetValue(gen_, kLtmUserFrameRate, uint32_t{45}), -EINVAL);
  EXPECT_TRUE(log_.Contains("Unsupported val 45"));
  EXPECT_EQ(SetValue(gen_, kLtmUserFrameRate, uint32_t{30}), 0);
  EXPECT_EQ(Runtime(gen_, "n_phase"), "2");
  std::string rate;
  EXPECT_EQ(Get(gen_, kLtmUserFrameRate, &rate), 0);
  EXPECT_EQ(rate, "30");
}

TEST_F(DreLutGenTest, RuntimeResults) {
  EXPECT_EQ(Runtime(gen_, "sat_gain"), "1.000000");
  EXPECT_EQ(Runtime(gen_, "lut_converged"), "0");
  EXPECT_EQ(Runtime(gen_, "lut_sum"), "0");
  EXPECT_EQ(Runtime(gen_, "n_phase"), "1");
  EXPECT_EQ(Runtime(gen_, "pcc_value"), "0.000000");
  EXPECT_TRUE(log_.Contains("DreLutGen::CheckPccGain():"));
  EXPECT_TRUE(log_.Contains("LtmCheckSGain = 0.000000"));
  int ret = 0;
  // An unknown key leaves the text as it was sent, so the return code, not the string, tells a
  // caller that there was no answer.
  EXPECT_EQ(Runtime(gen_, "gamma", &ret), "gamma");
  EXPECT_EQ(ret, -ENOENT);
  EXPECT_TRUE(log_.Contains("Invalid val gamma"));
  // Keys are substrings, searched in a fixed order: each text names two neighbours in
  // that order, the later one first.
  ASSERT_EQ(SetValue(gen_, kLtmFrameRate, uint32_t{240}), 0);  // n_phase 4
  // Together the rows fix the order lut_sum, pcc_value, lut_converged, n_phase, sat_gain. Moving
  // one key check past its neighbour changes which value a text with both names returns.
  const struct {
    const char* text;
    const char* value;
  } order[] = {
      {"pcc_value lut_sum", "0"},
      {"lut_converged pcc_value", "0.000000"},
      {"get n_phase and lut_converged", "0"},
      {"sat_gain n_phase", "4"},
  };
  for (const auto& row : order) EXPECT_EQ(Runtime(gen_, row.text), row.value) << row.text;
}

TEST_F(DreLutGenTest, SwInfoAndAlgorithmIsOn) {
  LtmSwInfo info{};
  ASSERT_EQ(Get(gen_, kLtmSwInfo, &info), 0);
  EXPECT_EQ(info.name, "LTM Lutgen Algorithm");
  EXPECT_EQ(info.sw_control, 0u);
  // 32 tiles of 128 histogram bins make 4096; 32 tiles of 129 curve entries make 4128.
  EXPECT_EQ(info.hist_loc_len, 4096u);
  EXPECT_EQ(info.vlut_len, 4128u);
  bool on = true;
  ASSERT_EQ(Get(gen_, kLtmAlgorithmIsOn, &on), 0);
  EXPECT_FALSE(on);
  test::StartGenerator(gen_);
  ASSERT_EQ(Get(gen_, kLtmAlgorithmIsOn, &on), 0);
  EXPECT_TRUE(on);
}

// Builds configuration records for the DRE block. A record only points at its speed table, so the
// table has to outlive each call that uses the record; table_ lives as long as the fixture. The
// coefficients 300 and 100 differ from the defaults 256 and 128, so reading them back shows that
// they were stored.
class DreLutGenConfigTest : public DreLutGenTest {
 protected:
  LtmSwConfig Config(float sat_gain, uint16_t step, LtmTable* table) {
    LtmSwConfig config{};
    config.dre_config.temporal_filter_step_size_one = step;
    config.dre_config.temporal_filter_speed_table = table;
    config.dre_config.sat_gain = sat_gain;
    config.dre_config.different_scene_update_coeff = 300;
    config.dre_config.similar_scene_update_coeff = 100;
    return config;
  }
  LtmTable table_{{0, 2}, {255, 8}};
};

TEST_F(DreLutGenConfigTest, RefusedConfigurationsChangeNothing) {
  // Every ordered comparison with NaN is false, so a plain "less than 0" test would let it
  // through.
  const float nan = std::numeric_limits<float>::quiet_NaN();
  struct Case {
    float sat_gain;
    uint16_t step;
    LtmTable* table;
    const char* line;
  };
  LtmTable empty;
  const Case cases[] = {
      {-0.5f, 8, &table_, "invalid sw_config sat_gain -0.500"},
      {nan, 8, &table_, "invalid sw_config sat_gain nan"},
      {1.0f, 0, &table_, "invalid sw_config temporal_filter_step_size_one 0"},
      {1.0f, 8, nullptr, "invalid sw_config temporal_filter_speed_table"},
      {1.0f, 8, &empty, "invalid sw_config temporal_filter_speed_table"},
  };
  for (const Case& c : cases) {
    // Cleared for each case, so a line logged by an earlier one cannot satisfy the checks below.
    log_.Clear();
    EXPECT_EQ(SetValue(gen_, kLtmSwConfig, Config(c.sat_gain, c.step, c.table)), -EINVAL) << c.line;
    EXPECT_TRUE(log_.Contains(c.line)) << c.line;
    EXPECT_TRUE(log_.Contains("DreLutGen::CheckSwConfig():"));
    EXPECT_TRUE(log_.Contains("Failed to check sw config, ret -22"));
    EXPECT_EQ(peer_.sat_gain(), 1.0f);
  }
}

TEST_F(DreLutGenConfigTest, UnsortedTableKeepsItsSortedPrefix) {
  // Unlike the refused records above, this one returns -EINVAL and still takes effect in part:
  // rows are stored up to the first key that decreases, here 20 after 30, and the scalar settings
  // are stored as well.
  LtmTable unsorted{{0, 1}, {30, 2}, {20, 4}};
  EXPECT_EQ(SetValue(gen_, kLtmSwConfig, Config(1.5f, 4, &unsorted)), -EINVAL);
  EXPECT_TRUE(log_.Contains("Invalid temporal_filter_speed_table, prev_val 30, curr val 20"));
  LtmTable read;
  // For a read, the caller supplies the vector, and the generator fills it through the pointer in
  // the record.
  LtmSwConfig back = Config(0.0f, 0, &read);
  ASSERT_EQ(Get(gen_, kLtmSwConfig, &back), 0);
  EXPECT_EQ(read, (LtmTable{{0, 1}, {30, 2}}));
  EXPECT_EQ(back.dre_config.temporal_filter_step_size_one, 4);
  EXPECT_EQ(back.dre_config.different_scene_update_coeff, 300);
  EXPECT_EQ(back.dre_config.sat_gain, 1.5f);
}

TEST_F(DreLutGenConfigTest, GetThenSetRoundTripsThroughTheDreBlock) {
  // The row (7, 7) and the step size 3 are markers: if the read touched the outer block, they
  // would change.
  LtmTable dre_table, ltm_table{{7, 7}};
  LtmSwConfig config{};
  config.dre_config.temporal_filter_speed_table = &dre_table;
  config.temporal_filter_speed_table = &ltm_table;
  config.temporal_filter_step_size_one = 3;
  ASSERT_EQ(Get(gen_, kLtmSwConfig, &config), 0);
  EXPECT_EQ(config.dre_config.temporal_filter_step_size_one, 8);
  EXPECT_EQ(dre_table.size(), 6u);
  EXPECT_EQ(config.dre_config.different_scene_update_coeff, 256);
  EXPECT_EQ(config.dre_config.similar_scene_update_coeff, 128);
  EXPECT_EQ(config.dre_config.sat_gain, 1.0f);
  // The LTM generator's block is not this generator's to write.
  EXPECT_EQ(config.temporal_filter_step_size_one, 3);
  EXPECT_EQ(ltm_table, (LtmTable{{7, 7}}));
  // What a read returns has to be acceptable to a write, so a caller can fetch the record, change
  // one field and send it back.
  EXPECT_EQ(SetValue(gen_, kLtmSwConfig, config), 0);
  EXPECT_EQ(peer_.sat_gain(), 1.0f);
  // A record without a table vector cannot take the table.
  LtmSwConfig bare{};
  EXPECT_EQ(Get(gen_, kLtmSwConfig, &bare), -EINVAL);
}

}  // namespace
}  // namespace dre
