#pragma once

// The DRE tone-curve model and its search, as pure functions over caller-owned
// buffers (nothing here allocates).
//
// A curve is five parameters (a, x1, y1, x2, y2): a straight line through the origin up
// to the knee (x1, y1), a cubic with quadratic coefficient a up to the knee (x2, y2),
// and a second cubic on to (1, 1). Entry i of an n-entry curve is the output code
// (0..255) for input i / (n - 1).

#include <array>
#include <cstdint>

namespace dre {

constexpr int kParamCount = 5;
enum : int { kParamA = 0, kParamX1 = 1, kParamY1 = 2, kParamX2 = 3, kParamY2 = 4 };
using CurveParams = std::array<float, kParamCount>;
using ParamCandidates = std::array<CurveParams, 3>;

constexpr int kMaxHistBins = 256;
constexpr int kTileHistBins = 128;
constexpr int kCoarseBins = 32;

// What a search reads of the generator. The global pass writes glb_blend_weight, which
// the tile passes of the same cycle read together with glb_params.
struct SearchContext {
  const uint8_t* lum_curve_tf = nullptr;  // 129 entries
  const float* inverse_gamma = nullptr;   // 256 entries
  float glb_median_mass = 0.0f;
  CurveParams glb_params{};
  float glb_blend_weight = 0.0f;
};

// --- histogram helpers -------------------------------------------------------------
// pdf[i] = hist[i] / sum of the n bins; n zeros for an empty histogram.
void normalize_hist(const uint32_t* hist, int n, float* pdf);
// out = in / sum(in); all zeros (and true: nothing done) when |sum| < 1e-5.
bool renormalize_hist(const float* in, int n, float* out);
int compare_float_(const void* a, const void* b);
// Median over taps (odd, at most 7) values mirrored at both ends without repeating the
// end value; n >= taps.
void HistMedianFilter_float(const float* in, uint8_t taps, int n, float* out);
// First index at which the running sum reaches threshold; n - 1 when it never does.
uint32_t FindHistPeak(const float* pdf, int n, float threshold);
// A tile's 128-bin histogram as a pdf and its 5-tap median.
void PrepareLocHist(const uint32_t* hist, float* pdf, float* pdf_median);
// Logistic weight of the 3 x 3 neighbourhood mean of the tile difference ratios.
void TextureRatioFilter(const float* ratio, int cols, int rows, float* weight);

// --- curve model ---------------------------------------------------------------------
void GenerateLutFromParams(const CurveParams& p, int n, uint16_t* lut);
float CalcDarkBoostedSlope(const float* pdf, int n, float slope, bool is_local,
                           float glb_median_mass);
ParamCandidates GenerateParamCandidates(const float* pdf, int n, bool* high_mid, bool is_local,
                                        SearchContext* ctx);
float EstimateNormalizedPower(const float* coarse, int start, const uint16_t* lut,
                              const float* inverse_gamma);
float EstimateAggregatedContrast(const float* coarse, int start, const uint16_t* lut,
                                 const float* inverse_gamma);
CurveParams SearchLutParams(const float* pdf, int pdf_n, const float* pdf_median, int median_n,
                            bool is_local, SearchContext* ctx);

// Weight (0..1) of the luminance-preserving curve: high for spiky content above knee.
float CalcBrightUIBlendFactor(const float* pdf, const float* pdf_median, int n, float knee,
                              const CurveParams& glb_params, const float* inverse_gamma);
// A tile's target: its own curve mixed with the global curve by weight, then with the
// luminance-preserving curve by bright_ui; never below that curve.
void GenerateLocalLutBlended(const CurveParams& p, float weight, float bright_ui,
                             const uint8_t* lum_curve, const uint16_t* glb_lut, uint16_t* lut);

}  // namespace dre
