// Weights of the spatial LUT filter and of the temporal filter.

#include <gtest/gtest.h>

#include <cmath>

#include "tests/ltm/lutgen/ltm_gen/ltm_lutgen_test_util.h"

namespace ltm {
namespace {

using test::SetValue;
using test::StartedGen;

TEST(TemporalWeight, FollowsTheSpeedTable) {
  auto gen = StartedGen();
  LtmLutGenTestPeer peer(*gen);
  // First frame: the new curves are taken whole.
  EXPECT_EQ(peer.Weight(10, 50, 0, 3), 1024);
  // Score 40 interpolates 2 + (4 - 2)(40 - 30)/(50 - 30) = 3 steps per cycle; eight
  // steps make one LUT step. After three cycles 9 steps: q = 1, one left over.
  peer.speed_step_acc() = 0;
  EXPECT_EQ(peer.Weight(40, 4, 0, 0), 0);
  EXPECT_EQ(peer.Weight(40, 4, 0, 0), 0);
  EXPECT_EQ(peer.Weight(40, 4, 0, 0), 256);  // (1024 + 2) / 4
  EXPECT_EQ(peer.speed_step_acc(), 1);
  // Score 0: one step per cycle, a nonzero weight every eighth cycle only.
  peer.speed_step_acc() = 0;
  for (int i = 0; i < 7; ++i) EXPECT_EQ(peer.Weight(0, 1, 0, 0), 0);
  EXPECT_EQ(peer.Weight(0, 1, 0, 0), 615);  // min(1024 / 1, 615)
  // While a change is followed the scene floors hold even without a step.
  peer.speed_step_acc() = 0;
  EXPECT_EQ(peer.Weight(0, 30, 3, 2), 256);
  peer.speed_step_acc() = 0;
  EXPECT_EQ(peer.Weight(0, 30, 2, 1), 128);
}

TEST(TemporalWeight, ShortSpeedTablesNeverFreezeTheFilter) {
  struct Case {
    LtmTable table;
    uint32_t steps;  // per cycle at score 200
  };
  const Case cases[] = {{{{0, 8}}, 8}, {{{0, 1}, {100, 8}}, 8}, {{{50, 2}, {60, 8}}, 8}};
  for (const Case& c : cases) {
    auto gen = StartedGen();
    LtmLutGenTestPeer peer(*gen);
    LtmTable table = c.table;
    LtmSwConfig config{};
    config.temporal_filter_step_size_one = 8;
    config.temporal_filter_speed_table = &table;
    config.brightness_strength = 256;
    ASSERT_EQ(SetValue(*gen, kLtmSwConfig, config), 0);
    peer.speed_step_acc() = 0;
    EXPECT_EQ(peer.Weight(200, 2, 0, 0), c.steps >= 8 ? 512 : 0) << c.table.size();
    // A score below the first row takes the first row.
    peer.speed_step_acc() = 0;
    EXPECT_EQ(peer.Weight(0, 1, 0, 0), c.table[0].second >= 8 ? 615 : 0);
  }
}

TEST(SpatialWeights, EvenTilesCorrelateWithEachOtherOnly) {
  auto gen = StartedGen();
  LtmLutGenTestPeer peer(*gen);
  // Every group of every tile holds exactly 1/32 of its pixels: no shape at all.
  for (int t = 0; t < 32; ++t) {
    std::fill(peer.blended(t).begin(), peer.blended(t).end(), 10);
    peer.tile_cnt(t) = 1280;
    peer.tile_ratio(t) = 0.0f;
  }
  // Tile 1 (right of tile 0 in the 4-wide grid) has all its pixels in one group.
  std::fill(peer.blended(1).begin(), peer.blended(1).end(), 0);
  peer.blended(1)[0] = 1280;
  peer.CalcLutFiltWeight();
  // Before any frame the grid is 4 x 8; k: right, down-left, down, down-right.
  auto exists = [](int t, int k) {
    const int r = t / 4 + (k == 0 ? 0 : 1), c = t % 4 + (k == 0 || k == 3 ? 1 : k == 1 ? -1 : 0);
    return r < 8 && c >= 0 && c < 4;
  };
  for (int t = 0; t < 32; ++t) {
    for (int k = 0; k < 4; ++k) {
      if (!exists(t, k)) continue;
      EXPECT_FALSE(std::isnan(peer.pair_corr_weight(t, k))) << t << " " << k;
      EXPECT_FLOAT_EQ(peer.pair_ratio_weight(t, k), 1.0f);  // G[0]
    }
  }
  EXPECT_FLOAT_EQ(peer.pair_corr_weight(4, 0), 1.0f);     // tiles 4 and 5: both even
  EXPECT_FLOAT_EQ(peer.pair_corr_weight(0, 0), 0.0005f);  // even against a spike: G[255]
}

TEST(SpatialWeights, RatiosAndIdenticalHistograms) {
  auto gen = StartedGen();
  LtmLutGenTestPeer peer(*gen);
  for (int t = 0; t < 32; ++t) {
    std::fill(peer.blended(t).begin(), peer.blended(t).end(), 0);
    peer.blended(t)[10] = 600;
    peer.blended(t)[90] = 400;
    peer.tile_cnt(t) = 1000;
    peer.tile_ratio(t) = 0.0f;
  }
  peer.tile_ratio(5) = 0.7f;  // beyond 0.61648
  peer.CalcLutFiltWeight();
  EXPECT_FLOAT_EQ(peer.pair_corr_weight(0, 0), 1.0f);  // identical: corr 1, G[0]
  EXPECT_FLOAT_EQ(peer.pair_ratio_weight(0, 0), 1.0f);
  EXPECT_FLOAT_EQ(peer.pair_ratio_weight(4, 0), 0.0005f);  // tile 4 with 5
  EXPECT_FLOAT_EQ(peer.pair_ratio_weight(5, 0), 0.0005f);  // tile 5 with 6
}

}  // namespace
}  // namespace ltm
