// Properties that hold for any histogram: curves within 0..255, targets never below the
// luminance-preserving curve, nothing NaN. Several hundred seeded frames of dark, spiky,
// flat and random content, with random settings and regions of interest.

#include <gtest/gtest.h>

#include <cmath>
#include <random>

#include "tests/ltm/lutgen/dre_gen/dre_lutgen_test_util.h"

namespace dre {
namespace {

using test::Frame;

// kKinds is the number of kinds and the modulus that turns a seed into one, so it must stay last.
// Adding a kind changes the content that existing seeds produce.
enum Kind { kDark, kSpiky, kFlat, kRandom, kKinds };

// Per tile a table of 1024 levels of the given kind.
std::vector<std::vector<uint8_t>> TileLevels(Kind kind, std::mt19937& rng) {
  std::vector<std::vector<uint8_t>> levels(32, std::vector<uint8_t>(1024));
  for (auto& tile : levels) {
    std::uniform_int_distribution<int> any(0, 255), dark(0, 40);
    const int spikes[3] = {any(rng), any(rng), any(rng)};
    const int lo = any(rng);
    for (int p = 0; p < 1024; ++p) {
      switch (kind) {
        case kDark:
          tile[p] = static_cast<uint8_t>(dark(rng));
          break;
        case kSpiky:
          // Uses one to three of the drawn levels in turn. With lo = 7 the modulus is 1 + 7 % 3 =
          // 2, so two levels get 512 pixels each.
          tile[p] = static_cast<uint8_t>(spikes[p % (1 + lo % 3)]);
          break;
        case kFlat:
          // Each of the 256 levels occurs exactly four times in the 1024 pixels.
          tile[p] = static_cast<uint8_t>(p % 256);
          break;
        default:
          tile[p] = static_cast<uint8_t>(any(rng));
          break;
      }
    }
  }
  return levels;
}

Frame MakeFrame(uint32_t seed) {
  std::mt19937 rng(seed);
  const Kind kind = static_cast<Kind>(seed % kKinds);
  const auto levels = TileLevels(kind, rng);
  // The lambda refers to the local levels, so it must not be called after this function returns.
  Frame frame([&levels](int t, int p) { return levels[t][p]; });
  // The range runs past 1024, the pixel count of a tile.
  std::uniform_int_distribution<uint32_t> diff(0, 1100);
  for (auto& d : frame.diff) d = seed % 3 == 0 ? 0 : diff(rng);  // some frames untextured
  frame.input.tile_stats_from_hist = seed % 2;
  if (seed % 5 == 0) {
    std::uniform_int_distribution<uint32_t> x(0, test::kWidth - 1), y(0, test::kHeight - 1);
    const uint32_t x0 = x(rng), y0 = y(rng);
    // The size is drawn after the corner and limited by it, so the region cannot leave the
    // picture, which would be refused with -EINVAL. A corner in the last column leaves only width
    // 1.
    std::uniform_int_distribution<uint32_t> w(1, test::kWidth - x0), h(1, test::kHeight - y0);
    frame.SetRoi(x0, y0, w(rng), h(rng));
  }
  return frame;
}

// A failed ASSERT leaves only this function, so the caller goes on with the next seed; the seed in
// the message tells which run failed.
void ExpectSound(const DreLutGen& gen, uint32_t seed) {
  const DreLutGenTestPeer peer(gen);
  const auto& lum = peer.lum_curve();
  for (int t = 0; t < kTiles; ++t) {
    for (int i = 0; i < kLutEntries; ++i) {
      ASSERT_LE(peer.target_lut()[t][i], 255) << "seed " << seed;
      ASSERT_LE(peer.output_lut()[t][i], 255) << "seed " << seed;
      ASSERT_GE(peer.target_lut()[t][i], lum[i]) << "seed " << seed << " tile " << t << " i " << i;
    }
    for (float v : peer.tile_params()[t]) ASSERT_TRUE(std::isfinite(v)) << "seed " << seed;
    ASSERT_TRUE(std::isfinite(peer.texture_weight()[t])) << "seed " << seed;
  }
  for (uint16_t v : peer.glb_lut()) ASSERT_LE(v, 255) << "seed " << seed;
  for (float v : peer.glb_params()) ASSERT_TRUE(std::isfinite(v)) << "seed " << seed;
  for (const PccRow& row : peer.pcc_coeff())
    for (double v : row) ASSERT_TRUE(std::isfinite(v)) << "seed " << seed;
  ASSERT_TRUE(std::isfinite(peer.bright_ui_factor())) << "seed " << seed;
  ASSERT_TRUE(std::isfinite(peer.pcc_gain())) << "seed " << seed;
  ASSERT_GE(peer.pcc_gain(), 0.0f);
  ASSERT_LE(peer.pcc_gain(), 2.0f);
}

TEST(DreLutGenProperty, SeededHistogramsGiveSoundCurves) {
  for (uint32_t seed = 1; seed <= 320; ++seed) {
    DreLutGen gen;
    test::StartGenerator(gen);
    // The settings use another random stream than the frames, which are seeded with the plain
    // seed.
    std::mt19937 rng(seed * 7919u);
    ASSERT_EQ(test::SetValue(gen, kLtmTmRatio, uint64_t{256 + rng() % 257}), 0);
    ASSERT_EQ(test::SetValue(gen, kGammaTransfer, uint32_t(rng() % 2)), 0);
    ASSERT_EQ(test::SetValue(gen, kLtmAlpha, uint64_t{rng() % 257}), 0);
    if (seed % 4 == 0) {
      ASSERT_EQ(test::SetValue(gen, kLtmUserFrameRate, uint32_t{30}), 0);
    }
    LtmTable table{{0, 1}, {30, 2}, {256, 4}};
    LtmSwConfig config{};
    config.dre_config.temporal_filter_step_size_one = 8;
    config.dre_config.temporal_filter_speed_table = &table;
    config.dre_config.sat_gain = static_cast<float>(rng() % 300) / 100.0f;
    ASSERT_EQ(test::SetValue(gen, kLtmSwConfig, config), 0);

    // 1000 is a multiple of 4, 5 and 2, so b has the kind, ROI choice and tile_stats_from_hist of
    // a. It is not a multiple of 3, so when a is untextured b is textured.
    const Frame a = MakeFrame(seed), b = MakeFrame(seed + 1000);
    Frame a2 = a, b2 = b;
    a2.Point(), b2.Point();
    // Covers repeats and changes both ways. With the work split over two frames only the even ones
    // are read, here a, b, b, and the even count of six completes the last pair before the check.
    for (const Frame* f : {&a2, &a2, &b2, &a2, &b2, &b2}) {
      const test::Result r = test::Process(gen, *f);
      ASSERT_EQ(r.ret, 0) << "seed " << seed;
    }
    ExpectSound(gen, seed);
  }
}

}  // namespace
}  // namespace dre
