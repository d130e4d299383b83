/*
 * Turns the steepness of a tone curve into one saturation gain, and a gain into polynomial
 * colour-correction rows. ComputePccGain drives the first half: it gets per-entry gains from
 * ComputeSatGainFromTMCurve, which takes its slopes from ComputeFirstDiff, and averages them.
 * GeneratePccCoeffs is independent and scales its rows by whatever gain the caller passes.
 */
#include "ltm/lutgen/dre_gen/dre_lutgen_pcc.h"

#include <cmath>

namespace dre {

// d must not be the same buffer as curve, because each step still reads the previous curve entry.
void ComputeFirstDiff(const uint16_t* curve, int n, uint16_t* d) {
  if (n <= 0) return;
  d[0] = curve[0];
  for (int i = 1; i < n; ++i) d[i] = static_cast<uint16_t>(curve[i] - curve[i - 1]);
}

void ComputeSatGainFromTMCurve(const uint16_t* curve, int n, float* gains) {
  if (n <= 0) return;
  // A single entry has no step; n - 1 would be a division by zero below.
  if (n == 1) {
    gains[0] = 1.0f;
    return;
  }
  uint16_t d[256];
  if (n > 256) n = 256;
  ComputeFirstDiff(curve, n, d);
  const float step = 1.0f / static_cast<float>(n - 1);
  for (int i = 0; i < n; ++i) {
    const float x = static_cast<float>(i) / static_cast<float>(n - 1);
    const float y = static_cast<float>(curve[i]) / 255.0f;
    const float ratio = x / (y > 1.0f ? 1.0f : std::fmax(y, 0.001f));
    // For the identity curve of 256 entries d is 1, so slope is (1/255) / (1/255) x 1 = 1, p is 1
    // and g is 3.3892 / 3.3892 = 1: no compensation.
    const float slope = (static_cast<float>(d[i]) / 255.0f) / step * ratio;
    const float p = std::pow(slope > 100.0f ? 100.0f : std::fmax(slope, 0.0f), 0.8552f);
    const float g = p * 3.3892f / (p * 2.3892f + 1.0f);
    gains[i] = g > 100.0f ? 100.0f : std::fmax(g, 1.0f);
  }
}

float ComputePccGain(const uint16_t* curve, int n, float sat_gain) {
  if (n <= 0) return 0.0f;
  if (n > 256) n = 256;
  float gains[256];
  ComputeSatGainFromTMCurve(curve, n, gains);
  float sum = 0.0f;
  for (int i = 0; i < n; ++i) sum += gains[i];
  const float mean = sum / static_cast<float>(n);
  const float gain = (sat_gain * 1.5f) * (mean - 1.0f);
  if (gain > 2.0f) return 2.0f;
  // Negated so that NaN also ends as 0.
  if (!(gain >= 0.0f)) return 0.0f;
  return gain;
}

void GeneratePccCoeffs(float gain, PccRows* pcc) {
  // Within a row the three squares share one coefficient, as do the three pair products.
  const double k = gain;
  // Columns: c, r, g, b, rr, gg, bb, rg, gb, rb, rgb.
  const double sq_r = 0.00539800890270478 * k, x_r = 0.0534806587727322 * k;
  const double sq_g = 0.000790321019708028 * k, x_g = -0.09996580708529 * k;
  const double sq_b = -0.0182273956654814 * k, x_b = 0.374466770052829 * k;
  (*pcc)[0] = {0.0,
               1.0 + 0.614664795611113 * k,
               -0.559001171417301 * k,
               -0.122819238998707 * k,
               sq_r,
               sq_r,
               sq_r,
               x_r,
               x_r,
               x_r,
               -0.0940060960206954 * k};
  (*pcc)[1] = {0.0,
               -0.244498265862079 * k,
               1.0 + 0.402147255051626 * k,
               -0.05968866337931 * k,
               sq_g,
               sq_g,
               sq_g,
               x_g,
               x_g,
               x_g,
               0.201832232334815 * k};
  (*pcc)[2] = {0.0,
               -0.353195542339208 * k,
               -0.604553407557287 * k,
               1.0 + 0.629475419861941 * k,
               sq_b,
               sq_b,
               sq_b,
               x_b,
               x_b,
               x_b,
               -0.792699102371523 * k};
}

}  // namespace dre
