// The temporal filter's weight and pass, checked against the formulas.

#include "ltm/lutgen/dre_gen/dre_lutgen_temporal.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace dre {
namespace {

// Tests the temporal filter in two halves: GetTemporalWeight turns a scene score, the largest LUT
// difference and a running accumulator into a weight, and TemporalFilterPass applies a weight to
// the tables. The weight cases check the accumulator both as input and as output. The pass is
// checked first on hand-worked entries, then on pseudo-random tables against the same step done in
// 64 bits.
const SpeedTable kDefaultTable = {{0, 1}, {30, 2}, {50, 4}, {128, 4}, {160, 4}, {256, 4}};

TemporalWeightInputs Inputs(uint32_t scene_class, uint8_t score, uint16_t max_diff,
                            uint8_t update_state = 0, const SpeedTable* table = &kDefaultTable) {
  TemporalWeightInputs in;
  in.scene_class = scene_class;
  in.scene_score = score;
  in.lut_max_diff = max_diff;
  in.update_state = update_state;
  in.speed_table = table;
  return in;
}

TEST(DreTemporalWeight, TableCases) {
  struct Case {
    const char* what;
    TemporalWeightInputs in;
    uint32_t acc_before;
    uint16_t weight;
    uint32_t acc_after;
  };
  // Speed falls as the score rises, so the interpolation needs a signed difference: at score 50 it
  // is 8 + (0 - 8) * 50 / 100 = 4.
  const SpeedTable falling = {{0, 8}, {100, 0}};
  // Steps add up until they reach 8: 7 + 1 releases a weight and resets the accumulator to 0,
  // while 0 + 3 gives weight 0 and keeps 3. A nonzero update_state yields the scene's floor even
  // on a frame that has not reached 8.
  const Case cases[] = {
      {"first frame", Inputs(kSceneFirst, 0, 50), 7, 1024, 0},
      {"score 40 gives 3 steps, not yet one", Inputs(kSceneSimilar, 40, 10), 0, 0, 3},
      {"score 0, eighth step, diff 40", Inputs(kSceneStatic, 0, 40), 7, 26, 0},
      {"diff 1 caps at 615", Inputs(kSceneStatic, 0, 1), 7, 615, 0},
      {"diff 0 counts as 1", Inputs(kSceneStatic, 0, 0), 7, 615, 0},
      {"different scene floor", Inputs(kSceneDifferent, 0, 40, 3), 0, 256, 1},
      {"similar scene floor", Inputs(kSceneSimilar, 0, 40, 2), 0, 128, 1},
      {"falling segment interpolates", Inputs(kSceneSimilar, 50, 40, 0, &falling), 0, 0, 4},
  };
  for (const Case& c : cases) {
    uint32_t acc = c.acc_before;
    const TemporalWeight w = GetTemporalWeight(c.in, &acc);
    EXPECT_FALSE(w.table_overrun) << c.what;
    EXPECT_EQ(w.weight, c.weight) << c.what;
    EXPECT_EQ(acc, c.acc_after) << c.what;
  }
}

TEST(DreTemporalWeight, ConvergedWithoutDifferenceSpendsNothing) {
  TemporalWeightInputs in = Inputs(kSceneStatic, 0, 0);
  in.converged = true;
  uint32_t acc = 5;
  EXPECT_EQ(GetTemporalWeight(in, &acc).weight, 0);
  EXPECT_EQ(acc, 5u);
}

TEST(DreTemporalWeight, TableOverrun) {
  // Score 200 lies past the row at 100, and a single row has no segment to interpolate in.
  const SpeedTable short_table = {{0, 1}, {100, 2}};
  const SpeedTable one_row = {{0, 1}};
  for (const SpeedTable* table : {&short_table, &one_row}) {
    uint32_t acc = 3;
    const TemporalWeight w = GetTemporalWeight(Inputs(kSceneSimilar, 200, 9, 3, table), &acc);
    EXPECT_TRUE(w.table_overrun);
    EXPECT_EQ(w.weight, 0);  // no floor either: the pass does not move
    EXPECT_EQ(acc, 3u);
  }
}

TEST(DreTemporalFilter, PassMovesTowardTargetAndHoldsAtZero) {
  TileLuts target{}, output{};
  TileAccumulators acc{};
  target[3][7] = 200;
  EXPECT_EQ(MaxLutDiff(target, output), 200);
  TemporalFilterPass(target, 1024, &acc, &output);
  EXPECT_EQ(output[3][7], 200);
  EXPECT_EQ(acc[3][7], 200u * 1024);
  EXPECT_EQ(MaxLutDiff(target, output), 0);

  // Half way: 512 x 100 / 1024 = 50 codes.
  target[3][7] = 100;
  output[3][7] = 0;
  acc[3][7] = 0;
  TemporalFilterPass(target, 512, &acc, &output);
  EXPECT_EQ(output[3][7], 50);

  // An accumulator that would go negative is held at 0.
  target[0][0] = 0;
  // The step is (0 - 5) * 1024 = -5120, taking 100 to -5020. Wrapped to unsigned, that would read
  // as a huge value and drive the output to 255.
  output[0][0] = 5;
  acc[0][0] = 100;
  TemporalFilterPass(target, 1024, &acc, &output);
  EXPECT_EQ(acc[0][0], 0u);
  EXPECT_EQ(output[0][0], 0);
}

// Weights and accumulators on either side of the range a 32-bit step covers give
// what the step taken in 64 bits gives, entry by entry.
TEST(DreTemporalFilter, PassMatchesTheStepIn64BitsAtTheEdges) {
  // 65535 * 1024 = 67107840 is just under 2^26, so up to weight 1024 an accumulator below 2^31 -
  // 2^26 still fits a signed 32-bit value after the step. Weight 65535 can move an entry by
  // 4294836225, which does not.
  const uint32_t highs[] = {1000, (1u << 31) - (1u << 26) - 1, (1u << 31) - (1u << 26), UINT32_MAX};
  for (const uint16_t weight : {uint16_t{1}, uint16_t{1024}, uint16_t{1025}, uint16_t{65535}}) {
    for (const uint32_t high : highs) {
      TileLuts target{}, output{};
      TileAccumulators acc{};
      uint32_t x = 7;
      for (int tile = 0; tile < kTiles; ++tile) {
        for (int i = 0; i < kLutEntries; ++i) {
          x = x * 1664525u + 1013904223u;
          target[tile][i] = static_cast<uint16_t>(x >> 16);
          output[tile][i] = static_cast<uint16_t>(x & 0xFFFF);
          acc[tile][i] = (x >> 3) % (high / 2 + 1);
        }
      }
      // The other entries are at most half of this value, and it sits in the last position a
      // forward scan would reach.
      acc[kTiles - 1][kLutEntries - 1] = high;
      const TileAccumulators before = acc;
      const TileLuts out_before = output;
      TemporalFilterPass(target, weight, &acc, &output);
      for (int tile = 0; tile < kTiles; ++tile) {
        for (int i = 0; i < kLutEntries; ++i) {
          int64_t v = int64_t{before[tile][i]} +
                      (int64_t{target[tile][i]} - int64_t{out_before[tile][i]}) * weight;
          v = std::clamp<int64_t>(v, 0, UINT32_MAX);
          ASSERT_EQ(acc[tile][i], static_cast<uint32_t>(v)) << weight << " " << high;
          // The rounding is done in 64 bits too: UINT32_MAX + 512 would wrap to 511 in 32 bits and
          // give 0 instead of 255.
          ASSERT_EQ(output[tile][i], std::min<int64_t>((v + 512) >> 10, 255))
              << weight << " " << high;
        }
      }
    }
  }
}

}  // namespace
}  // namespace dre
