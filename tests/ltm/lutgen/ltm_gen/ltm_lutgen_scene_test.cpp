// Scene classification, its holds, and the histogram filters.

#include <gtest/gtest.h>

#include <cstdlib>
#include <numeric>
#include <vector>

#include "tests/ltm/lutgen/ltm_gen/ltm_lutgen_test_util.h"

namespace ltm {
namespace {

using test::Frame;
using test::Output;
using test::RunFrame;
using test::SetValue;
using test::StartedGen;

// 340 x 300 = 102000 pixels = 255 x 400: a global difference of d pixels scores
// round(d / 400). Histograms are constant over each group of 8 bins, which the
// 7-tap median keeps as it is, so the median and the raw comparison agree.
constexpr uint32_t kW = 340, kH = 300;

// Each value is the count of a single bin, so a group holds eight times as many pixels: 500 stands
// for 4000.
std::vector<uint32_t> Grouped(const std::array<uint32_t, 32>& per_bin) {
  std::vector<uint32_t> h(256);
  for (int i = 0; i < 256; ++i) h[i] = per_bin[i / 8];
  return h;
}

// The total must equal kW x kH, because a frame whose global histogram does not add up to its
// pixel count is refused. Groups 29 to 31 stay empty, which leaves room for the pixels that
// Moved() shifts.
std::array<uint32_t, 32> SceneA() {
  std::array<uint32_t, 32> g{};
  for (int i = 3; i <= 27; ++i) g[i] = 500;  // 25 x 8 x 500 = 100000
  g[28] = 250;                               // + 2000
  return g;
}

// SceneA with `units` x 8 pixels moved into group 30: a difference of 16 x units.
std::array<uint32_t, 32> Moved(uint32_t units) {
  std::array<uint32_t, 32> g = SceneA();
  g[30] = units;
  // At most 250 are taken from a group, starting at group 3: 2225 units empty half of groups 3 to
  // 10 and take 225 from group 11. Groups 3 to 28 can give 26 x 250 = 6500 units; beyond that the
  // empty group 29 would wrap below zero.
  for (int i = 3; units > 0; ++i) {
    const uint32_t take = std::min<uint32_t>(units, 250);
    g[i] -= take;
    units -= take;
  }
  return g;
}

class SceneTest : public ::testing::Test {
 protected:
  void Run(const std::array<uint32_t, 32>& groups) {
    Output out;
    ASSERT_EQ(RunFrame(*gen, *Frame::FromGlobal(kW, kH, Grouped(groups)), &out), 0);
  }
  std::unique_ptr<LtmLutGen> gen = StartedGen();
  // Declared after gen because members are initialised in declaration order and the peer needs the
  // finished generator.
  LtmLutGenTestPeer peer{*gen};
};

// With no earlier frame to compare against, the first one gets its own class 3 and the full score
// of 255. The same content again is static.
TEST_F(SceneTest, FirstFrameThenStatic) {
  Run(SceneA());
  EXPECT_EQ(peer.scene_class(), 3u);
  EXPECT_EQ(peer.scene_score(), 255);
  Run(SceneA());
  EXPECT_EQ(peer.scene_class(), 0u);
  EXPECT_EQ(peer.static_count(), 1);
}

TEST(SceneThresholds, ScoresAtTheBoundaries) {
  struct Case {
    uint32_t units;  // score = 16 x units / 400
    uint32_t scene_class;
    uint8_t update_state;  // during the frame, before the end-of-cycle step
  };
  // The scores are 89, 88, 11 and 10. A different scene thus starts at 89, a similar one at 11,
  // and 10 is still static.
  const Case cases[] = {{2225, 2, 3}, {2200, 1, 2}, {275, 1, 2}, {250, 0, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.units);
    auto gen = StartedGen();
    LtmLutGenTestPeer peer(*gen);
    Output out;
    ASSERT_EQ(RunFrame(*gen, *Frame::FromGlobal(kW, kH, Grouped(SceneA())), &out), 0);
    // The second frame gets past the first-frame class, so the third is judged by its difference
    // from SceneA.
    ASSERT_EQ(RunFrame(*gen, *Frame::FromGlobal(kW, kH, Grouped(SceneA())), &out), 0);
    ASSERT_EQ(RunFrame(*gen, *Frame::FromGlobal(kW, kH, Grouped(Moved(c.units))), &out), 0);
    EXPECT_EQ(peer.scene_class(), c.scene_class);
    // The end of the cycle lowers 3 to 2 and everything else to 0.
    EXPECT_EQ(peer.update_state(), c.update_state == 3 ? 2 : 0);
  }
}

TEST_F(SceneTest, DifferentSceneHoldsSixtyFramesUnlessStatic) {
  Run(SceneA());
  Run(SceneA());
  Run(Moved(2225));
  ASSERT_EQ(peer.scene_class(), 2u);
  EXPECT_EQ(peer.scene_score(), 89);
  EXPECT_EQ(peer.different_hold(), 59);  // 60, spent one frame
  EXPECT_FALSE(peer.converged());
  for (int i = 0; i < 3; ++i) Run(Moved(2225));
  EXPECT_EQ(peer.different_hold(), 56);
  // Counting down alone would give 55 here. The repeated content has now been static for four
  // frames, which drops the hold to 1, and the next frame spends that.
  Run(Moved(2225));  // the fourth static frame cuts the hold short
  EXPECT_EQ(peer.different_hold(), 1);
  EXPECT_FALSE(peer.converged());
  Run(Moved(2225));
  EXPECT_EQ(peer.different_hold(), 0);
}

TEST_F(SceneTest, SimilarSceneHoldsThirtyFrames) {
  Run(SceneA());
  Run(SceneA());
  Run(Moved(1000));  // score 40
  ASSERT_EQ(peer.scene_class(), 1u);
  EXPECT_EQ(peer.scene_score(), 40);
  EXPECT_EQ(peer.similar_hold(), 29);
  // A second similar change while the hold runs does not restart it.
  Run(Moved(1300));
  EXPECT_EQ(peer.scene_class(), 1u);
  EXPECT_EQ(peer.similar_hold(), 28);
  // Three static frames count from 28 down to 25, and the fourth cuts the hold to 1.
  for (int i = 0; i < 4; ++i) Run(Moved(1300));
  EXPECT_EQ(peer.similar_hold(), 1);
  Run(Moved(1300));
  EXPECT_EQ(peer.similar_hold(), 0);
}

TEST(SceneChecksum, EqualChecksumsMeanStaticUnlessUiProtectTwo) {
  for (uint8_t mode : {1, 2}) {
    SCOPED_TRACE(static_cast<int>(mode));
    auto gen = StartedGen();
    LtmLutGenTestPeer peer(*gen);
    ASSERT_EQ(SetValue<uint8_t>(*gen, kLtmLutBinAdaptivenessEnable, 0), 0);
    LtmPayload p;
    uint8_t* v = nullptr;
    p.CreatePayload(v);
    *v = mode;
    ASSERT_EQ(gen->SetUiProtectMode(p), 0);
    Output out;
    auto a = Frame::FromGlobal(kW, kH, Grouped(SceneA()));
    auto b = Frame::FromGlobal(kW, kH, Grouped(Moved(2225)));
    a->in->checksum_enable = b->in->checksum_enable = 1;
    a->in->checksum = b->in->checksum = 1234;
    ASSERT_EQ(RunFrame(*gen, *a, &out), 0);
    ASSERT_EQ(RunFrame(*gen, *a, &out), 0);
    ASSERT_EQ(RunFrame(*gen, *b, &out), 0);  // same checksum, different content
    // Mode 1 believes the equal checksums and calls the frame static. Mode 2 compares the
    // histograms, where 2225 moved units score 89, a different scene.
    EXPECT_EQ(peer.scene_class(), mode == 2 ? 2u : 0u);
  }
}

TEST(SceneTiles, MeanMoveOfHalfABinRebuilds) {
  for (double shift : {7.4, 7.5}) {
    SCOPED_TRACE(shift);
    auto gen = StartedGen();
    LtmLutGenTestPeer peer(*gen);
    Frame frame(800, 400);            // tiles of 10000 pixels
    frame.SetAll(test::Single(100));  // tile bin 50
    Output out;
    ASSERT_EQ(RunFrame(*gen, *frame.Build(), &out), 0);
    ASSERT_EQ(RunFrame(*gen, *frame.Build(), &out), 0);
    ASSERT_TRUE(peer.converged());
    // Plain auto makes a copy, so the comparison below is with the old curve even if the generator
    // rewrites its own in place.
    const auto before = peer.target_lut()[0];
    // 1000 of tile 0's pixels move 74 or 75 tile bins up: its mean moves by 7.4 or 7.5.
    test::Levels l{};
    l[100] = 9.0;
    // A tile bin spans two levels, so 248 is tile bin 124 and 250 is 125, against 50 for the rest.
    // A tenth of the pixels moving 74 or 75 bins shifts the mean by 7.4 or 7.5.
    l[shift < 7.45 ? 248 : 250] = 1.0;
    frame.SetTile(0, l);
    ASSERT_EQ(RunFrame(*gen, *frame.Build(), &out), 0);
    // About 2000 of 320000 pixels differ, a score of 2 at the most. The frame stays static as a
    // whole, so the rebuild has to come from the tile's mean.
    EXPECT_EQ(peer.scene_class(), 0u);
    const bool rebuilt = peer.target_lut()[0] != before;
    EXPECT_EQ(rebuilt, shift > 7.45);
    EXPECT_EQ(peer.converged(), !rebuilt);
  }
}

TEST(SceneTexture, DifferenceRatioOfExactlyATenthIsNoTexture) {
  for (uint32_t diff : {1000u, 1001u}) {
    auto gen = StartedGen();
    LtmLutGenTestPeer peer(*gen);
    Frame frame(800, 400);
    frame.SetAll(test::Smooth(120, 30));
    // One tile of the 32 is enough to raise the flag, and the ratio must exceed 0.1: 1000 of 10000
    // does not, 1001 does.
    frame.SetDiff(5, diff);  // of 10000 pixels
    Output out;
    ASSERT_EQ(RunFrame(*gen, *frame.Build(), &out), 0);
    EXPECT_EQ(peer.texture_flag(), diff > 1000 ? 1 : 0) << diff;
  }
}

// --- histogram filters --------------------------------------------------------

TEST(HistFilters, GlobalFilterFlattensPeaksAndKeepsTheCount) {
  auto gen = StartedGen();
  LtmLutGenTestPeer peer(*gen);
  std::vector<uint32_t>& h = peer.glb_hist();
  std::fill(h.begin(), h.end(), 0);
  h[0] = 900;
  h[1] = 100;
  peer.SetGlobalLayout(256, 1000);
  peer.GlobalHistFilter();
  // q = 0.9 (p / 0.9)^0.8: 0.9 and 0.15519; scaled to 1000 pixels: 852.9 and 147.1.
  EXPECT_EQ(h[0], 853u);
  EXPECT_EQ(h[1], 147u);

  std::srand(3);
  for (uint32_t bins : {256u, 128u}) {
    for (int round = 0; round < 20; ++round) {
      uint32_t total = 0;
      std::fill(h.begin(), h.end(), 0);
      // rand() gives different numbers with different C libraries, so this part checks the kept
      // total and no single bins. Rounding bin by bin could drift from it; the filter must still
      // end on the exact count.
      for (uint32_t i = 0; i < bins; ++i) total += h[i] = static_cast<uint32_t>(std::rand() % 5000);
      peer.SetGlobalLayout(bins, total);
      peer.GlobalHistFilter();
      EXPECT_EQ(std::accumulate(h.begin(), h.begin() + bins, uint64_t{0}), total);
    }
  }
}

TEST(HistFilters, EvenGlobalHistogramIsLeftAlone) {
  auto gen = StartedGen();
  LtmLutGenTestPeer peer(*gen);
  std::vector<uint32_t>& h = peer.glb_hist();
  // With all bins equal, each one is the peak, and the peak's share maps to itself: nothing is
  // left to flatten.
  std::fill(h.begin(), h.end(), 40);
  peer.SetGlobalLayout(256, 40 * 256);
  peer.GlobalHistFilter();
  EXPECT_EQ(h, std::vector<uint32_t>(256, 40));
}

TEST(HistFilters, LocalFilterSmoothsWithTheKernelAndKeepsTheCount) {
  auto gen = StartedGen();
  LtmLutGenTestPeer peer(*gen);
  std::vector<uint32_t>& spike = peer.blended(0);
  std::fill(spike.begin(), spike.end(), 0);
  // The 13 kernel weights add up to 204 + 2 x 410 = 1024, so a spike of 1024 gives back the
  // weights themselves as whole counts.
  spike[64] = 1024;
  peer.tile_cnt(0) = 1024;
  std::vector<uint32_t>& flat = peer.blended(1);
  // A flat tile shows the ends of the histogram: if weight were lost past bin 0 or 127, the outer
  // bins would fall below 77.
  std::fill(flat.begin(), flat.end(), 77);
  peer.tile_cnt(1) = 77 * 128;
  std::srand(5);
  for (int t = 2; t < 32; ++t) {
    uint32_t total = 0;
    for (auto& v : peer.blended(t)) total += v = static_cast<uint32_t>(std::rand() % 300);
    peer.tile_cnt(t) = total;
  }
  peer.LocalHistFilter();
  const uint32_t kernel[] = {204, 181, 124, 66, 28, 9, 2};
  for (int d = 0; d <= 6; ++d) {
    EXPECT_EQ(spike[64 + d], kernel[d]) << d;
    EXPECT_EQ(spike[64 - d], kernel[d]) << d;
  }
  EXPECT_EQ(spike[71], 0u);
  EXPECT_EQ(flat, std::vector<uint32_t>(128, 77));
  for (int t = 0; t < 32; ++t) {
    const auto& h = peer.blended(t);
    uint64_t weighted = 0;
    // The tile's sum of bin times count has to match the histogram as it is after smoothing; a sum
    // kept from before would give a wrong mean.
    for (int i = 0; i < 128; ++i) weighted += uint64_t{h[i]} * i;
    EXPECT_EQ(std::accumulate(h.begin(), h.end(), uint64_t{0}), peer.tile_cnt(t)) << t;
    EXPECT_EQ(peer.tile_sum(t), weighted) << t;
  }
}

}  // namespace
}  // namespace ltm
