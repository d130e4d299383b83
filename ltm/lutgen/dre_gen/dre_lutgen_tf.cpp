#include "ltm/lutgen/dre_gen/dre_lutgen_tf.h"

#include <cerrno>
#include <cmath>

namespace dre {
namespace {

// The standard sRGB transfer: a linear toe below the knee, an offset 2.4 power
// above it. The knee is kSrgbEncodedKnee in code values, kSrgbLinearKnee in light.
constexpr float kSrgbEncodedKnee = 0.04045f;
constexpr float kSrgbLinearKnee = 0.0031308f;
constexpr float kSrgbToeSlope = 12.92f;
constexpr float kSrgbOffset = 0.055f;
constexpr float kSrgbScale = 1.055f;  // 1 + kSrgbOffset
constexpr float kSrgbExponent = 2.4f;
constexpr float kGamma2p2 = 2.2f;
constexpr float kLutTop = static_cast<float>(kLutEntries - 1);  // the last entry is 1.0

}  // namespace

float sRGB_inverse_tf(float x) {
  if (x < kSrgbEncodedKnee) return x / kSrgbToeSlope;
  return std::pow((x + kSrgbOffset) / kSrgbScale, kSrgbExponent);
}

float sRGB_forward_tf(float x) {
  if (x < kSrgbLinearKnee) return kSrgbToeSlope * x;
  return kSrgbScale * std::pow(x, 1.0f / kSrgbExponent) - kSrgbOffset;
}

float g2p2_inverse_tf(float x) { return std::pow(x, kGamma2p2); }

float g2p2_forward_tf(float x) { return std::pow(x, 1.0f / kGamma2p2); }

float sigmoid_func(float x, float a, float b) {
  const float e = std::exp(a * x - b);
  if (std::isinf(e)) return 1.0f;
  return e / (e + 1.0f);
}

int GenerateLumPreservedCurve(uint32_t gamma_transfer, float ratio, uint8_t* lum, uint8_t* lum_tf) {
  if (gamma_transfer > kDreGamma2p2 || !(ratio > 0.0f) || std::isinf(ratio)) return -EINVAL;
  // Light divided by the ratio is, in 2.2 gamma code, the code scaled by k.
  const float k = std::pow(1.0f / ratio, 1.0f / kGamma2p2);
  for (int i = 0; i < kLutEntries; ++i) {
    const float v = static_cast<float>(i) / kLutTop;
    if (gamma_transfer == kDreGamma2p2) {
      const uint32_t r = RoundSaturate(255.0f * v * k, 255);
      lum[i] = static_cast<uint8_t>(r);
      lum_tf[i] = static_cast<uint8_t>(r);
    } else {
      float x = sRGB_inverse_tf(v) / ratio;
      x = x < 0.0f ? 0.0f : (x > 1.0f ? 1.0f : x);
      lum[i] = static_cast<uint8_t>(RoundSaturate(255.0f * g2p2_forward_tf(x), 255));
      lum_tf[i] = static_cast<uint8_t>(RoundSaturate(255.0f * sRGB_forward_tf(x), 255));
    }
  }
  return 0;
}

int GenerateInverseGammaCurve(uint32_t gamma_transfer, float* inverse_gamma) {
  if (gamma_transfer > kDreGamma2p2) return -EINVAL;
  for (int i = 0; i < kInverseGammaSize; ++i) {
    const float c = static_cast<float>(i) / 255.0f;
    inverse_gamma[i] = gamma_transfer == kDreGamma2p2 ? g2p2_inverse_tf(c) : sRGB_inverse_tf(c);
  }
  return 0;
}

}  // namespace dre
