#pragma once

// Rounding and ratio helpers of the LTM generator. The model rounds by adding one
// half in double and taking the integer part; these helpers also saturate, so that
// no adversarial frame can make a float-to-integer conversion overflow.

#include <cstdint>

namespace ltm {

// Integer part of x + 0.5 (the half added in double); negative or NaN gives 0,
// values beyond the type saturate.
inline uint32_t RoundU32(double x) {
  const double v = x + 0.5;
  if (!(v > 0.0)) return 0;
  if (v >= 4294967295.0) return UINT32_MAX;
  return static_cast<uint32_t>(v);
}

// RoundU32 saturated to 16 bits, without branches so that loops of it vectorise:
// the half is added in double, then the value is held to [0, 65535] (NaN to 0)
// before the integer part is taken.
inline uint16_t RoundU16(double x) {
  const double v = x + 0.5;
  const double low = v > 0.0 ? v : 0.0;
  return static_cast<uint16_t>(static_cast<int32_t>(low < 65535.0 ? low : 65535.0));
}

// Integer part of a non-negative float, saturating like RoundU32.
inline uint32_t TruncU32(double x) {
  if (!(x > 0.0)) return 0;
  if (x >= 4294967295.0) return UINT32_MAX;
  return static_cast<uint32_t>(x);
}

// (num + den / 2) / den, 0 when den is 0.
inline uint64_t RoundedDiv(uint64_t num, uint64_t den) {
  return den == 0 ? 0 : (num + den / 2) / den;
}

template <typename T>
inline T Clamp(T v, T lo, T hi) {
  return v < lo ? lo : (v > hi ? hi : v);
}

}  // namespace ltm
