#pragma once

// Saturation compensation: a scalar gain from the relative slope of a tone curve, and
// the polynomial colour-correction rows (R, G, B; terms c, r, g, b, rr, gg, bb, rg, gb,
// rb, rgb) it scales. Pure functions over caller-owned buffers.

#include <array>
#include <cstdint>

namespace dre {

constexpr int kPccTerms = 11;
using PccRow = std::array<double, kPccTerms>;
using PccRows = std::array<PccRow, 3>;

// d[0] = curve[0], d[i] = curve[i] - curve[i - 1] (16-bit unsigned arithmetic).
void ComputeFirstDiff(const uint16_t* curve, int n, uint16_t* d);
// One gain per entry, 1..100: the local slope times x / y, mapped through a soft knee.
void ComputeSatGainFromTMCurve(const uint16_t* curve, int n, float* gains);
// (sat_gain x 1.5) x (mean gain - 1), limited to 0..2. n at most 256.
float ComputePccGain(const uint16_t* curve, int n, float sat_gain);
// Gain 0 gives the identity rows.
void GeneratePccCoeffs(float gain, PccRows* pcc);

}  // namespace dre
