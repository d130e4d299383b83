#pragma once

// Transfer functions and the fixed curves derived from them: the luminance-preserving
// curves of a tone-mapping ratio and the code-value-to-linear-light table.

#include <cstdint>

namespace dre {

constexpr int kLutEntries = 129;  // one tone curve: entry i is input level i / 128
constexpr int kInverseGammaSize = 256;

float sRGB_inverse_tf(float x);
float sRGB_forward_tf(float x);
float g2p2_inverse_tf(float x);
float g2p2_forward_tf(float x);

// e^(a·x - b) / (e^(a·x - b) + 1); an exponent too large for f32 gives 1, not inf/inf.
float sigmoid_func(float x, float a, float b);

// Gamma transfers this generator knows (LtmGammaTransfer).
enum : uint32_t { kDreGammaSrgb = 0, kDreGamma2p2 = 1 };

// Fills both 129-entry curves for gamma_transfer and ratio (> 0): `lum` encoded with
// gamma 1/2.2, `lum_tf` with the transfer's own curve. Values are saturated to a byte.
// Returns -EINVAL (curves untouched) for an unknown transfer or a ratio that is not > 0.
int GenerateLumPreservedCurve(uint32_t gamma_transfer, float ratio, uint8_t* lum, uint8_t* lum_tf);

// Fills 256 entries: code value i / 255 to linear light. -EINVAL for an unknown transfer.
int GenerateInverseGammaCurve(uint32_t gamma_transfer, float* inverse_gamma);

// The integer part of v + 0.5 (added in double) saturated to 0..max; NaN gives 0.
// Inline and without branches: the curve stages call it for every entry, and their
// loops vectorise. Below 1 (or NaN) the value is 0, at max or above it is max.
inline uint32_t RoundSaturate(float v, uint32_t max) {
  const double r = static_cast<double>(v) + 0.5;
  const double low = r >= 1.0 ? r : 0.0;
  const double held = low < static_cast<double>(max) ? low : static_cast<double>(max);
  // A held value below 2^31 converts through int32, which vector units have.
  if (max <= static_cast<uint32_t>(INT32_MAX))
    return static_cast<uint32_t>(static_cast<int32_t>(held));
  return static_cast<uint32_t>(static_cast<int64_t>(held));
}

}  // namespace dre
