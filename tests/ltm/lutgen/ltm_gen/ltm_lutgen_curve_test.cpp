// The tone-curve model on histograms whose answers follow from the formulas by hand.

#include "ltm/lutgen/ltm_gen/ltm_lutgen_curve.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace ltm {
namespace {

constexpr float kTileScale = 127.0f / 255.0f;

LtmCentroidInfo GlobalModel(const std::vector<uint32_t>& h, uint16_t strength) {
  LtmCentroidInfo info;
  const int n = static_cast<int>(h.size());
  CentroidCalculation(h, false, n, &info);
  GridGeneration(h, false, n, kTileScale, n == 256 ? 1.0f : kTileScale, &info);
  CalculateGammaValue(false, n, n == 256 ? 8 : 7, kTileScale, n == 256 ? 1.0f : kTileScale, &info,
                      &info, strength);
  return info;
}

std::vector<uint32_t> OneBin(size_t bins, size_t bin, uint32_t count) {
  std::vector<uint32_t> h(bins, 0);
  h[bin] = count;
  return h;
}

TEST(LtmCurveModel, BrightSingleBinKeepsUnitGammas) {
  const LtmCentroidInfo info = GlobalModel(OneBin(256, 200, 1000), 256);
  EXPECT_EQ(info.mean, 200);
  EXPECT_EQ(info.low_centroid, 200);
  EXPECT_EQ(info.high_centroid, 200);
  EXPECT_FLOAT_EQ(info.gamma_low, 1.0f);
  EXPECT_FLOAT_EQ(info.gamma_high, 1.0f);
  EXPECT_FLOAT_EQ(info.low_target, 200.0f);
  EXPECT_FLOAT_EQ(info.high_target, 200.0f);
}

TEST(LtmCurveModel, DarkSingleBinIsBoostedByStrength) {
  // m = 20 <= 24: v = (1 + 2.5) * 20 = 70; gamma_low = ln(70/255) / ln(20/255).
  // The bright target is 70 + 0.5 * (224 - 20) = 172, whose gamma (0.155) is raised
  // to gamma_low.
  LtmCentroidInfo info = GlobalModel(OneBin(256, 20, 5000), 256);
  const double expect_low = std::log(70.0 / 255) / std::log(20.0 / 255);
  EXPECT_NEAR(info.gamma_low, expect_low, 2e-4);
  EXPECT_NEAR(info.gamma_low, 0.5079, 1e-3);
  EXPECT_FLOAT_EQ(info.low_target, 70.0f);
  EXPECT_FLOAT_EQ(info.high_target, 172.0f);
  EXPECT_FLOAT_EQ(info.gamma_high, info.gamma_low);

  // Strength 0: no boost (k1 = 1), k2 = 1; the dark cluster stays put.
  info = GlobalModel(OneBin(256, 20, 5000), 0);
  EXPECT_FLOAT_EQ(info.gamma_low, 1.0f);
  EXPECT_FLOAT_EQ(info.low_target, 20.0f);
  EXPECT_FLOAT_EQ(info.gamma_high, 1.0f);  // raised to the unlimited gamma_low
}

TEST(LtmCurveModel, TwoClustersAndTheGrid) {
  // Half the pixels at 40, half at 200: mean 120, clusters 40 and 200.
  std::vector<uint32_t> h(256, 0);
  h[40] = 500;
  h[200] = 500;
  LtmCentroidInfo info;
  CentroidCalculation(h, false, 256, &info);
  GridGeneration(h, false, 256, kTileScale, 1.0f, &info);
  EXPECT_EQ(info.mean, 120);
  EXPECT_EQ(info.low_centroid, 40);
  EXPECT_EQ(info.high_centroid, 200);
  EXPECT_EQ(info.low_count, 500u);
  EXPECT_EQ(info.high_count, 500u);
  const uint16_t* g = info.centroid_grid;
  EXPECT_EQ(g[0], 0);
  EXPECT_EQ(g[3], 40);
  EXPECT_EQ(g[5], 120);
  EXPECT_EQ(g[7], 200);
  EXPECT_EQ(g[9], 255);
  EXPECT_EQ(g[2], 40);  // centroid of 0..40
  EXPECT_EQ(g[1], 40);  // centroid of 0..40 again
  EXPECT_EQ(g[4], 40);  // centroid of 40..120
  EXPECT_EQ(g[6], 200);
  EXPECT_EQ(g[8], 200);  // 200..255 holds pixels at 200 only, in both of its steps
  for (int i = 1; i < 9; ++i) EXPECT_LE(info.mono_grid[i - 1], info.mono_grid[i]);
  // L = (0, min(42/4, B1), G4 + 8, max(G4 + 16, G7 + 8), 255)
  EXPECT_EQ(info.lut_points[1], 10);
  EXPECT_EQ(info.lut_points[2], 48);
  EXPECT_EQ(info.lut_points[3], 208);
  EXPECT_EQ(info.lut_points[4], 255);
}

TEST(LtmCurveModel, EmptyTileReportsTheFirstTwoSegments) {
  LtmCentroidInfo info;
  info.mean = 0;
  CentroidCalculation(std::vector<uint32_t>(128, 0), true, 128, &info);
  // Segment 0 is [0, 0] (midpoint 0), segment 1 the empty [1, 0] (midpoint 1).
  EXPECT_EQ(info.low_centroid, 0);
  EXPECT_EQ(info.high_centroid, 1);
  EXPECT_EQ(info.low_count, 0u);
  EXPECT_EQ(info.high_count, 0u);
}

TEST(LtmCurveModel, CentroidSumsOfHugeFramesDoNotWrap) {
  // 4e9 pixels at bin 255: the weighted sum passes 32 bits by far.
  LtmCentroidInfo info;
  CentroidCalculation(OneBin(256, 255, 4000000000u), false, 256, &info);
  EXPECT_EQ(info.mean, 255);
  EXPECT_EQ(info.low_centroid, 255);
  EXPECT_EQ(info.high_count, 4000000000u);
  std::vector<uint32_t> h(128, 0);
  h[100] = 2000000000u;
  h[120] = 2000000000u;
  info.mean = 110;
  CentroidCalculation(h, true, 128, &info);
  EXPECT_EQ(info.low_centroid, 100);
  EXPECT_EQ(info.high_centroid, 120);
}

TEST(LtmCurveModel, TileFormBrightClusterNeedsNoGamma) {
  // Tile bin 100 is above level 192 (95.6 tile bins): exponents of 1.
  LtmCentroidInfo glb = GlobalModel(OneBin(256, 200, 1000), 256);
  LtmCentroidInfo tile;
  tile.mean = 100;
  const std::vector<uint32_t> h = OneBin(128, 100, 1000);
  CentroidCalculation(h, true, 256, &tile);
  GridGeneration(h, true, 256, kTileScale, 1.0f, &tile);
  CalculateGammaValue(true, 256, 8, kTileScale, 1.0f, &tile, &glb, 256);
  EXPECT_FLOAT_EQ(tile.gamma_low, 1.0f);
  EXPECT_FLOAT_EQ(tile.gamma_high, 1.0f);
}

TEST(LtmBrightnessCurve, UnitGammasGiveTheLinearCurveAtTheKnots) {
  const uint16_t shape[5] = {0, 20, 50, 90, 127};
  const uint16_t points[5] = {0, 10, 40, 100, 127};
  uint16_t lut[129];
  GenerateBrightnessLUT(true, 256, 1.0f, kTileScale, 1.0f, 100, 50, 1.0f, 1.0f, shape, points, lut);
  for (uint16_t x : points) EXPECT_EQ(lut[x], static_cast<uint16_t>(255.0 * x / 128 + 0.5)) << x;
  EXPECT_EQ(lut[128], 255);
  EXPECT_EQ(lut[5], 0);  // entries between knots are left for the equalisation
}

TEST(LtmBrightnessCurve, ShapeStartingAtZeroUsesGEverywhereBelowIt) {
  // X1 = 0 would divide by zero in the fall of the exponent; E(0) = g instead.
  const uint16_t shape[5] = {0, 0, 0, 0, 127};
  const uint16_t points[5] = {0, 0, 20, 60, 127};
  uint16_t lut[129];
  GenerateBrightnessLUT(true, 256, 1.0f, kTileScale, 1.0f, 0, 0, 0.5f, 0.8f, shape, points, lut);
  EXPECT_EQ(lut[0], 0);
  EXPECT_EQ(lut[128], 255);
  EXPECT_GT(lut[20], 0);
  EXPECT_LE(lut[20], lut[60]);
  EXPECT_LE(lut[60], lut[127]);
}

TEST(LtmBrightnessCurve, KnotsNeverDecrease) {
  // The exponent jumps up just past X1/4; a knot there must not fall below the knot
  // before it, nor may a later knot fall below an earlier one.
  const uint16_t shape[5] = {0, 60, 70, 80, 127};
  for (int p1 = 1; p1 < 60; ++p1) {
    const uint16_t points[5] = {0, static_cast<uint16_t>(p1), static_cast<uint16_t>(p1 + 1), 100,
                                127};
    uint16_t lut[129];
    GenerateBrightnessLUT(true, 256, 1.0f, kTileScale, 1.0f, 50, 30, 0.3f, 0.3f, shape, points,
                          lut);
    for (int k = 1; k < 5; ++k) EXPECT_LE(lut[points[k - 1]], lut[points[k]]) << p1;
  }
}

TEST(LtmCurveTables, DecimalValues) {
  EXPECT_FLOAT_EQ(kLogTable128[127], 0.0f);
  EXPECT_FLOAT_EQ(kLogTable256[1], -5.54126f);   // ln(1/255)
  EXPECT_FLOAT_EQ(kLogTable128[64], -0.68530f);  // ln(64/127)
  EXPECT_FLOAT_EQ(kPairWeightTable[0], 1.0f);
  EXPECT_FLOAT_EQ(kPairWeightTable[100], 0.3107f);
  EXPECT_FLOAT_EQ(kPairWeightTable[255], 0.0005f);
}

}  // namespace
}  // namespace ltm
