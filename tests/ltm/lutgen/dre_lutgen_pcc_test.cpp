// Saturation gain and colour-correction rows, checked against the formulas.

#include "ltm/lutgen/dre_lutgen_pcc.h"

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
  PccRows rows;
  GeneratePccCoeffs(1.0f, &rows);
  EXPECT_DOUBLE_EQ(rows[0][1], 1.614664795611113);
  EXPECT_DOUBLE_EQ(rows[1][7], -0.09996580708529);    // G row, rg
  EXPECT_DOUBLE_EQ(rows[2][10], -0.792699102371523);  // B row, rgb
  EXPECT_DOUBLE_EQ(rows[2][4], rows[2][6]);           // rr, gg, bb share one weight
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
