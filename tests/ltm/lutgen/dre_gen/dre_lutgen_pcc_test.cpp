// Saturation gain and colour-correction rows, checked against the formulas.

#include "ltm/lutgen/dre_gen/dre_lutgen_pcc.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace dre {
namespace {

std::vector<uint16_t> Curve(double (*f)(double)) {
  std::vector<uint16_t> c(129);
  for (int i = 0; i < 129; ++i)
    c[i] = static_cast<uint16_t>(std::floor(255.0 * f(i / 128.0) + 0.5));
  return c;
}

double MaxOffIdentity(const PccRows& rows) {
  double worst = 0.0;
  for (int c = 0; c < 3; ++c)
    for (int k = 0; k < kPccTerms; ++k)
      worst = std::fmax(worst, std::fabs(rows[c][k] - (k == c + 1 ? 1.0 : 0.0)));
  return worst;
}

TEST(DrePcc, GainZeroIsTheExactIdentity) {
  PccRows rows;
  GeneratePccCoeffs(0.0f, &rows);
  for (int c = 0; c < 3; ++c)
    for (int k = 0; k < kPccTerms; ++k) EXPECT_EQ(rows[c][k], k == c + 1 ? 1.0 : 0.0);
  // Saturation gain 0 gives gain 0 whatever the curve.
  const auto square = Curve([](double x) { return x * x; });
  EXPECT_EQ(ComputePccGain(square.data(), 129, 0.0f), 0.0f);
}

TEST(DrePcc, RowsScaleWithTheGain) {
  // Per row the weight of each term for a gain of 1, off the identity; columns c, r, g,
  // b, rr, gg, bb, rg, gb, rb, rgb.
  const double sq_r = 0.00539800890270478, x_r = 0.0534806587727322;
  const double sq_g = 0.000790321019708028, x_g = -0.09996580708529;
  const double sq_b = -0.0182273956654814, x_b = 0.374466770052829;
  const double unit[3][kPccTerms] = {{0, 0.614664795611113, -0.559001171417301, -0.122819238998707,
                                      sq_r, sq_r, sq_r, x_r, x_r, x_r, -0.0940060960206954},
                                     {0, -0.244498265862079, 0.402147255051626, -0.05968866337931,
                                      sq_g, sq_g, sq_g, x_g, x_g, x_g, 0.201832232334815},
                                     {0, -0.353195542339208, -0.604553407557287, 0.629475419861941,
                                      sq_b, sq_b, sq_b, x_b, x_b, x_b, -0.792699102371523}};
  PccRows rows;
  GeneratePccCoeffs(2.0f, &rows);
  for (int c = 0; c < 3; ++c)
    for (int k = 0; k < kPccTerms; ++k)
      EXPECT_DOUBLE_EQ(rows[c][k], (k == c + 1 ? 1.0 : 0.0) + 2.0 * unit[c][k])
          << "row " << c << " term " << k;
}

TEST(DrePcc, BrightnessScaleKeepsColoursAlmostUnchanged) {
  // Pure scales whose steps are whole codes: y = x / 2 (1 code a step) and y = 2x.
  std::vector<uint16_t> half(129), twice(129);
  for (int i = 0; i < 129; ++i) {
    half[i] = static_cast<uint16_t>(i);
    twice[i] = static_cast<uint16_t>(2 * i);
  }
  for (const auto* curve : {&half, &twice}) {
    const float gain = ComputePccGain(curve->data(), 129, 1.0f);
    PccRows rows;
    GeneratePccCoeffs(gain, &rows);
    EXPECT_LT(MaxOffIdentity(rows), 1e-3);
  }
  // The identity ramp (steps of 1 and 2 codes): gains 1 to about 1.002, PCC gain about
  // 0.001, rows within about 0.001 of the identity.
  const auto ramp = Curve([](double x) { return x; });
  std::vector<float> gains(129);
  ComputeSatGainFromTMCurve(ramp.data(), 129, gains.data());
  for (float g : gains) {
    EXPECT_GE(g, 1.0f);
    EXPECT_LT(g, 1.0025f);
  }
  const float gain = ComputePccGain(ramp.data(), 129, 1.0f);
  EXPECT_GT(gain, 0.0f);
  EXPECT_LT(gain, 0.002f);
}

TEST(DrePcc, GainsAreClampedNeverZero) {
  // A flat curve has no steps: every per-entry gain is the lower bound 1, not 0.
  std::vector<uint16_t> flat(129, 100);
  std::vector<float> gains(129);
  ComputeSatGainFromTMCurve(flat.data(), 129, gains.data());
  for (float g : gains) EXPECT_EQ(g, 1.0f);
  EXPECT_EQ(ComputePccGain(flat.data(), 129, 1.0f), 0.0f);

  // y = x^2: relative slope 2, per-entry gain about 1.15. A large saturation gain
  // clamps at 2; gain 1 gives about 1.5 x 0.15.
  const auto square = Curve([](double x) { return x * x; });
  EXPECT_EQ(ComputePccGain(square.data(), 129, 10.0f), 2.0f);
  const float g1 = ComputePccGain(square.data(), 129, 1.0f);
  EXPECT_GT(g1, 0.15f);
  EXPECT_LT(g1, 0.3f);
}

TEST(DrePcc, FirstDiffWrapsInSixteenBits) {
  const uint16_t curve[3] = {7, 5, 9};
  uint16_t d[3];
  ComputeFirstDiff(curve, 3, d);
  EXPECT_EQ(d[0], 7);
  EXPECT_EQ(d[1], 0xFFFE);
  EXPECT_EQ(d[2], 4);
}

}  // namespace
}  // namespace dre
