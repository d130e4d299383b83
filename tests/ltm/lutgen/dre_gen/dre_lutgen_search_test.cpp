// The tone-curve model and its search, checked against values computed by hand from
// the formulas.

#include "ltm/lutgen/dre_gen/dre_lutgen_search.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

#include "ltm/lutgen/dre_gen/dre_lutgen_tf.h"

namespace dre {
namespace {

std::vector<uint16_t> Lut(const CurveParams& p, int n) {
  std::vector<uint16_t> lut(n);
  GenerateLutFromParams(p, n, lut.data());
  return lut;
}

// Parameter sets that describe y = x in each of the three forms.
TEST(DreCurveModel, IdentityParameterSetsGiveTheIdentityRamp) {
  const CurveParams sets[] = {
      {0.0f, 0.5f, 0.5f, 1.0f, 1.0f},      // line and middle cubic
      {0.0f, 0.25f, 0.25f, 0.75f, 0.75f},  // all three segments
      {0.7f, 0.5f, 0.5f, 0.5f, 0.5f},      // knees coincide: the line alone
  };
  for (const CurveParams& p : sets) {
    const auto lut = Lut(p, 129);
    for (int i = 0; i < 129; ++i)
      ASSERT_EQ(lut[i], static_cast<uint16_t>(std::floor(255.0 * i / 128 + 0.5))) << "entry " << i;
  }
}

TEST(DreCurveModel, LineSlopeAndClamp) {
  // y1 / x1 = 2: the line doubles every level and saturates at 255.
  const auto lut = Lut({0.0f, 0.5f, 1.0f, 0.5f, 1.0f}, 129);
  EXPECT_EQ(lut[32], 128);  // 2 * 0.25 * 255 = 127.5 -> 128
  EXPECT_EQ(lut[64], 255);
  EXPECT_EQ(lut[128], 255);
  // The first slope divides by at least 0.05: x1 = y1 = 0 is a flat zero, not 0 / 0.
  const auto flat = Lut({0.0f, 0.0f, 0.0f, 0.0f, 0.0f}, 129);
  for (uint16_t v : flat) EXPECT_EQ(v, 0);
}

TEST(DreCurveModel, ThreeSegmentCurveEndsAtFullScaleAndPassesTheKnees) {
  // a = -0.2, knees (0.3, 0.45) and (0.8, 0.88): the curve meets both knees and (1, 1).
  const auto lut = Lut({-0.2f, 0.3f, 0.45f, 0.8f, 0.88f}, 11);
  EXPECT_EQ(lut[0], 0);
  EXPECT_EQ(lut[3], static_cast<uint16_t>(0.45 * 255 + 0.5));
  EXPECT_EQ(lut[8], static_cast<uint16_t>(0.88 * 255 + 0.5));
  EXPECT_EQ(lut[10], 255);
}

TEST(DreCurveModel, NonFiniteParametersFallBackToTheLine) {
  const float inf = std::numeric_limits<float>::infinity();
  const float nan = std::numeric_limits<float>::quiet_NaN();
  // y2 = y1 with x2 != 1 makes the middle slope infinite; a NaN curvature; a NaN knee.
  const CurveParams sets[] = {
      {0.0f, 0.5f, 0.5f, 0.8f, 0.5f}, {nan, 0.5f, 0.5f, 0.8f, 0.9f}, {0.0f, 0.5f, 0.5f, inf, -inf}};
  for (const CurveParams& p : sets) {
    const auto lut = Lut(p, 129);
    for (int i = 0; i < 129; ++i)
      ASSERT_EQ(lut[i], static_cast<uint16_t>(std::floor(255.0 * i / 128 + 0.5))) << "entry " << i;
  }
  // A NaN first knee leaves nothing to draw: every entry 0, none undefined.
  for (uint16_t v : Lut({0.0f, 0.5f, nan, 0.8f, 0.9f}, 129)) EXPECT_EQ(v, 0);
}

TEST(DreHistHelpers, NormaliseAndRenormalise) {
  const uint32_t hist[4] = {1, 0, 3, 0};
  float pdf[4];
  normalize_hist(hist, 4, pdf);
  EXPECT_FLOAT_EQ(pdf[0], 0.25f);
  EXPECT_FLOAT_EQ(pdf[2], 0.75f);
  const uint32_t empty[4] = {};
  normalize_hist(empty, 4, pdf);
  for (float v : pdf) EXPECT_EQ(v, 0.0f);

  const float tiny[3] = {1e-6f, 1e-6f, 1e-6f};
  float out[3] = {9, 9, 9};
  EXPECT_TRUE(renormalize_hist(tiny, 3, out));
  for (float v : out) EXPECT_EQ(v, 0.0f);
  const float half[2] = {0.25f, 0.25f};
  EXPECT_FALSE(renormalize_hist(half, 2, out));
  EXPECT_FLOAT_EQ(out[0], 0.5f);
}

TEST(DreHistHelpers, FiveTapMedianMirrorsAtBothEnds) {
  // Window of bin 0 is in[2], in[1], in[0], in[1], in[2].
  const float in[6] = {5, 1, 9, 2, 7, 3};
  float out[6];
  HistMedianFilter_float(in, 5, 6, out);
  EXPECT_EQ(out[0], 5);  // 9 1 5 1 9
  EXPECT_EQ(out[1], 2);  // 1 5 1 9 2
  EXPECT_EQ(out[2], 5);  // 5 1 9 2 7
  EXPECT_EQ(out[3], 3);  // 1 9 2 7 3
  EXPECT_EQ(out[4], 7);  // 9 2 7 3 7
  EXPECT_EQ(out[5], 3);  // 2 7 3 7 2
  // A single spike is removed.
  float spike[128] = {}, med[128];
  spike[60] = 1.0f;
  HistMedianFilter_float(spike, 5, 128, med);
  for (float v : med) EXPECT_EQ(v, 0.0f);
}

// Every width and short lengths against a sort of each mirrored window (one
// reflection, then held to the ends), ties included.
TEST(DreHistHelpers, MedianMatchesASortedWindow) {
  uint32_t x = 99;
  for (const int taps : {1, 3, 5, 7, 9}) {
    for (const int n : {1, 2, 3, 6, 128}) {
      std::vector<float> in(n), out(n);
      for (float& v : in) {
        x = x * 1664525u + 1013904223u;
        v = static_cast<float>((x >> 8) % 6) / 8.0f - 0.25f;  // negatives and repeats
      }
      HistMedianFilter_float(in.data(), static_cast<uint8_t>(taps), n, out.data());
      const int h = std::min(taps, 7) / 2;
      for (int i = 0; i < n; ++i) {
        std::vector<float> w;
        for (int j = i - h; j <= i + h; ++j) {
          int k = j < 0 ? -j : j;
          if (k > n - 1) k = 2 * (n - 1) - k;
          w.push_back(in[std::min(std::max(k, 0), n - 1)]);
        }
        std::sort(w.begin(), w.end());
        ASSERT_EQ(out[i], w[h]) << "taps " << taps << " n " << n << " bin " << i;
      }
    }
  }
}

TEST(DreHistHelpers, FindHistPeak) {
  const float pdf[4] = {0.5f, 0.3f, 0.19f, 0.01f};
  EXPECT_EQ(FindHistPeak(pdf, 4, 0.5f), 0u);
  EXPECT_EQ(FindHistPeak(pdf, 4, 0.9f), 2u);
  EXPECT_EQ(FindHistPeak(pdf, 4, 2.0f), 3u);  // never reached
  EXPECT_EQ(FindHistPeak(pdf, 4, 0.0f), 0u);
  EXPECT_EQ(FindHistPeak(pdf, 0, 0.5f), 0u);
}

TEST(DreHistHelpers, TextureWeightsFromNeighbourhoodMean) {
  std::vector<float> ratio(32, 0.0f), weight(32);
  TextureRatioFilter(ratio.data(), 8, 4, weight.data());
  const float flat = std::exp(-6.25f) / (std::exp(-6.25f) + 1.0f);
  for (float w : weight) EXPECT_FLOAT_EQ(w, flat);  // about 0.0019

  // Every ratio 0.25: inner tiles see S / 9 = 0.25 (weight 0.5); a corner sees 4 of 9.
  std::fill(ratio.begin(), ratio.end(), 0.25f);
  TextureRatioFilter(ratio.data(), 8, 4, weight.data());
  EXPECT_FLOAT_EQ(weight[1 + 8], 0.5f);
  const float corner = std::exp(1.0f / 9.0f * 25.0f - 6.25f);
  EXPECT_NEAR(weight[0], corner / (corner + 1.0f), 1e-6);
  // Huge outside ratios saturate at 1 instead of inf / inf.
  std::fill(ratio.begin(), ratio.end(), 1e30f);
  TextureRatioFilter(ratio.data(), 8, 4, weight.data());
  for (float w : weight) EXPECT_EQ(w, 1.0f);
}

class DreSearch : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(GenerateLumPreservedCurve(kDreGamma2p2, 1.0f, lum_.data(), lum_tf_.data()), 0);
    ASSERT_EQ(GenerateInverseGammaCurve(kDreGamma2p2, ig_.data()), 0);
    ctx_.lum_curve_tf = lum_tf_.data();
    ctx_.inverse_gamma = ig_.data();
    ctx_.glb_median_mass = 1.0f;
  }
  std::array<uint8_t, 129> lum_{}, lum_tf_{};
  std::array<float, 256> ig_{};
  SearchContext ctx_;
};

TEST_F(DreSearch, PercentilesAreSignedAndPlaceTheKnees) {
  // All mass in bin 0: both levels pass there, so P50 = P94 = -1 and x1 = 0.05.
  std::vector<float> p(128, 0.0f);
  p[0] = 1.0f;
  bool high_mid = true;
  ParamCandidates c = GenerateParamCandidates(p.data(), 128, &high_mid, true, &ctx_);
  EXPECT_FALSE(high_mid);
  EXPECT_FLOAT_EQ(c[0][kParamX1], 0.05f);
  EXPECT_FLOAT_EQ(c[0][kParamX2], 0.05f + 0.3f);  // h = -1/127 < x1 + g
  EXPECT_FLOAT_EQ(c[0][kParamA], -0.2f);

  // Mass evenly over 0..127 (tile): P50 = 63, P94 = 119.
  std::fill(p.begin(), p.end(), 1.0f / 128);
  c = GenerateParamCandidates(p.data(), 128, &high_mid, true, &ctx_);
  EXPECT_FLOAT_EQ(c[0][kParamX1], 63.0f / 127);
  EXPECT_FLOAT_EQ(c[0][kParamX2], 119.0f / 127);
  // The three candidates differ in a only: -0.2, (A - 0.2) / 2, A, with
  // A = 1.5 (1 - m0) and m0 = s (x2 - x1) / (y2 - y1), s = y1 / x1.
  EXPECT_FLOAT_EQ(c[1][kParamA], (c[2][kParamA] - 0.2f) / 2.0f);
  const CurveParams& q = c[0];
  const double m0 = (double{q[kParamY1]} / q[kParamX1]) * (q[kParamX2] - q[kParamX1]) /
                    (q[kParamY2] - q[kParamY1]);
  EXPECT_NEAR(c[2][kParamA], 1.5 * (1.0 - m0), 1e-4);
  for (int k = 1; k < 5; ++k) EXPECT_EQ(c[0][k], c[2][k]);
}

TEST_F(DreSearch, GlobalPassSetsTheBlendWeightTilePassesReadIt) {
  // Global, mass over the top fifth: m > 0.7, high mid, weight (m - 0.7) / 0.3.
  std::vector<float> p(256, 0.0f);
  for (int i = 205; i < 256; ++i) p[i] = 1.0f / 51;
  bool high_mid = false;
  GenerateParamCandidates(p.data(), 256, &high_mid, false, &ctx_);
  EXPECT_TRUE(high_mid);
  const float m = 229.0f / 255;  // P50
  EXPECT_FLOAT_EQ(ctx_.glb_blend_weight, (m - 0.7f) / 0.3f);

  // Global with h >= m + 0.3: weight 0, and the tile knees stay their own.
  std::fill(p.begin(), p.end(), 1.0f / 256);
  GenerateParamCandidates(p.data(), 256, &high_mid, false, &ctx_);
  EXPECT_FALSE(high_mid);
  EXPECT_EQ(ctx_.glb_blend_weight, 0.0f);
  ctx_.glb_params = {0.0f, 0.6f, 0.6f, 1.1f, 1.0f};
  std::vector<float> t(128, 1.0f / 128);
  const ParamCandidates c = GenerateParamCandidates(t.data(), 128, &high_mid, true, &ctx_);
  EXPECT_FLOAT_EQ(c[0][kParamX1], 63.0f / 127);

  // A blend weight of 1 moves the tile knees onto the global ones.
  ctx_.glb_blend_weight = 1.0f;
  const ParamCandidates g = GenerateParamCandidates(t.data(), 128, &high_mid, true, &ctx_);
  EXPECT_FLOAT_EQ(g[0][kParamX1], 0.6f);
  EXPECT_FLOAT_EQ(g[0][kParamX2], 1.1f);  // h = 1.1 lies between x1 + g and 1 + g
}

TEST_F(DreSearch, DarkBoostRaisesTheSlopeTowardOne) {
  std::vector<float> dark(128, 0.0f), bright(128, 0.0f);
  dark[0] = 1.0f;      // everything below the boost window's end
  bright[127] = 1.0f;  // nothing there
  const float boosted = CalcDarkBoostedSlope(dark.data(), 128, 0.5f, true, 1.0f);
  const float plain = CalcDarkBoostedSlope(bright.data(), 128, 0.5f, true, 1.0f);
  // Dark: P99 = 0, N = 2, S = 1, w = sigmoid((1 - 2/127) * 10 - 5).
  const float e = std::exp((1.0f - 2.0f / 127) * 10.0f - 5.0f);
  EXPECT_NEAR(boosted, 0.5f + 0.5f * e / (1 + e), 1e-6);
  EXPECT_LT(plain, 0.51f);
  // The global form scales the boost by the median mass: 0.5 or less turns it off.
  EXPECT_FLOAT_EQ(CalcDarkBoostedSlope(dark.data(), 128, 0.5f, false, 0.5f), 0.5f);
}

TEST_F(DreSearch, SelectionKeepsTheFirstOnTiesAndNeverTakesOne) {
  // An empty pdf: the coarse histogram is zero, every measure 0 < 1, the first visited
  // (candidate 0) wins the tie.
  std::vector<float> zero(128, 0.0f);
  const CurveParams chosen = SearchLutParams(zero.data(), 128, zero.data(), 128, true, &ctx_);
  bool high_mid = false;
  const ParamCandidates c = GenerateParamCandidates(zero.data(), 128, &high_mid, true, &ctx_);
  EXPECT_EQ(chosen, c[0]);

  // A bright median (m > 0.7) over an empty unfiltered pdf: every contrast measure is
  // 0, and the candidates are visited 2, 1, 0, so candidate 2 wins the tie.
  std::vector<float> bright(128, 0.0f);
  for (int i = 103; i < 128; ++i) bright[i] = 1.0f / 25;
  const ParamCandidates b = GenerateParamCandidates(bright.data(), 128, &high_mid, true, &ctx_);
  ASSERT_TRUE(high_mid);
  EXPECT_EQ(SearchLutParams(zero.data(), 128, bright.data(), 128, true, &ctx_), b[2]);

  // Measures: power sums inverse_gamma[lut[i]] * coarse[i] from the knee on.
  float coarse[32] = {};
  uint16_t lut[32];
  for (int i = 0; i < 32; ++i) lut[i] = 255;
  coarse[31] = 0.5f;
  coarse[10] = 0.25f;
  EXPECT_FLOAT_EQ(EstimateNormalizedPower(coarse, 10, lut, ig_.data()), 0.75f);
  EXPECT_FLOAT_EQ(EstimateNormalizedPower(coarse, 11, lut, ig_.data()), 0.5f);
  EXPECT_FLOAT_EQ(EstimateAggregatedContrast(coarse, 10, lut, ig_.data()), 0.0f);
}

TEST_F(DreSearch, BrightUiFactorFollowsSpikesAboveTheKnee) {
  std::vector<float> pdf(128, 1.0f / 128);
  const CurveParams identity = {0.0f, 0.5f, 0.5f, 1.0f, 1.0f};
  // Smooth content: pdf equals its median, the factor is sigmoid(-5), about 0.0067.
  const float smooth =
      CalcBrightUIBlendFactor(pdf.data(), pdf.data(), 128, 0.5f, identity, ig_.data());
  EXPECT_NEAR(smooth, std::exp(-5.0f) / (std::exp(-5.0f) + 1), 1e-7);
  // A spike of 0.5 at the top against a zero median: S = 1 * 0.5, x = 0.5 -> sigmoid(20).
  std::vector<float> spiky(128, 0.0f), median(128, 0.0f);
  spiky[127] = 0.5f;
  const float ui =
      CalcBrightUIBlendFactor(spiky.data(), median.data(), 128, 0.5f, identity, ig_.data());
  EXPECT_NEAR(ui, 1.0f, 1e-6);
}

TEST_F(DreSearch, LocalBlendNeverFallsBelowTheLuminanceCurve) {
  std::array<uint16_t, 129> glb{}, out{};
  const std::array<uint8_t, 129>& lum = lum_;  // the identity at ratio 1
  // A dark local curve (slope 0.5) and a zero global curve: the blend is held at lum.
  GenerateLocalLutBlended({0.0f, 1.0f, 0.5f, 1.0f, 0.5f}, 0.5f, 0.0f, lum.data(), glb.data(),
                          out.data());
  for (int i = 0; i < 129; ++i) EXPECT_EQ(out[i], lum[i]);
  // bright_ui 1 gives lum whatever the rest.
  glb.fill(255);
  GenerateLocalLutBlended({0.0f, 0.5f, 1.0f, 0.5f, 1.0f}, 1.0f, 1.0f, lum.data(), glb.data(),
                          out.data());
  for (int i = 0; i < 129; ++i) EXPECT_EQ(out[i], lum[i]);
}

}  // namespace
}  // namespace dre
