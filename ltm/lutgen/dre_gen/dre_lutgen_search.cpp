// Candidate knees from histogram percentiles, the dark boost of the first slope, and
// the choice among three curvatures by the light (or contrast) spent above the knee.

#include "ltm/lutgen/dre_gen/dre_lutgen_search.h"

#include <cmath>

#include "ltm/lutgen/dre_gen/dre_lutgen_tf.h"

namespace dre {

namespace {

// The negated comparison also sends NaN to 0.
float Clamp01(float v) { return !(v > 0.0f) ? 0.0f : (v > 1.0f ? 1.0f : v); }

// Index i - 1 of the first bin whose running sum passes the level; bin 0 passing alone
// gives -1.
struct Percentiles {
  int p50 = 0;
  int p94 = 0;
};

Percentiles FindPercentiles(const float* p, int n) {
  Percentiles r;
  // A pdf of zeros passes neither level, so it keeps the widest range: p50 at 0 and p94 at the
  // last bin.
  r.p94 = n - 1;
  bool found50 = false, found94 = false;
  float acc = 0.0f;
  for (int i = 0; i < n && !(found50 && found94); ++i) {
    acc += p[i];
    if (!found50 && acc > 0.5f) r.p50 = i - 1, found50 = true;
    if (!found94 && acc > 0.94f) r.p94 = i - 1, found94 = true;
  }
  return r;
}

// An integer index from a float, saturated to lo..hi (NaN gives lo).
int TruncIndex(float v, int lo, int hi) {
  // The range is tested before the cast, since converting an out-of-range float to int is
  // undefined.
  if (!(v >= static_cast<float>(lo))) return lo;
  if (v >= static_cast<float>(hi)) return hi;
  return static_cast<int>(v);
}

}  // namespace

// Moves s0 toward 1 as the darkest bins hold more than a uniform share. They span a fifth of the
// 99th percentile: for 256 bins and a percentile of 200, count is 40 within limits of 4 to 64, and
// base is 40 / 255. An excess of 0.5 over base gives half the boost.
float CalcDarkBoostedSlope(const float* p, int n, float s0, bool is_local, float glb_median_mass) {
  const uint32_t p99 = FindHistPeak(p, n, 0.99f);
  const uint16_t n0 = static_cast<uint16_t>(p99 * 0.2);
  int count;
  if (n == kTileHistBins) {
    count = n0 < 2 ? 2 : (n0 > 32 ? 32 : n0);
  } else {
    const int k = n / kTileHistBins;
    count = n0 > 32 * k ? 32 * k : (n0 < 2 * k ? 2 * k : n0);
  }
  if (count > n) count = n;
  const float base = static_cast<float>(static_cast<double>(count) / (n - 1));
  float dark = 0.0f;
  for (int i = 0; i < count; ++i) dark += p[i];
  const float w = sigmoid_func(dark - base, 10.0f, 5.0f);
  if (is_local) return s0 + (1.0f - s0) * w;
  // The global boost also depends on the mass left after the median filter: 0.5 or less gives
  // none, 0.75 half and 1.0 all of it.
  const float f = Clamp01(2.0f * (glb_median_mass - 0.5f));
  return s0 + (1.0f - s0) * w * f;
}

ParamCandidates GenerateParamCandidates(const float* p, int n, bool* high_mid, bool is_local,
                                        SearchContext* ctx) {
  const Percentiles pct = FindPercentiles(p, n);
  float m = static_cast<float>(pct.p50) / static_cast<float>(n - 1);
  float h = static_cast<float>(pct.p94) / static_cast<float>(n - 1);
  *high_mid = false;
  float gap;
  if (!is_local) {
    gap = 0.5f;
    ctx->glb_blend_weight = 0.0f;
    // The weight left for the tiles grows when the median is very bright or the two percentiles
    // lie close together. A median of 0.85 gives 0.5, and so does 0.4 with an upper level of 0.55.
    if (m > 0.7f) {
      *high_mid = true;
      ctx->glb_blend_weight = (m - 0.7f) / 0.3f;
    } else if (h < m + 0.3f) {
      ctx->glb_blend_weight = (m - h + 0.3f) / 0.3f;
    }
  } else {
    gap = 0.3f;
    float w = ctx->glb_blend_weight;
    if (m > 0.7f) {
      *high_mid = true;
      w = (m - 0.7f) / 0.3f;
    }
    m = m * (1.0f - w) + w * ctx->glb_params[kParamX1];
    h = h * (1.0f - w) + w * ctx->glb_params[kParamX2];
  }
  // The lower limit absorbs the -1 that FindPercentiles can return and keeps the division by x1
  // below away from zero.
  const float x1 = m > 1.0f ? 1.0f : std::fmax(m, 0.05f);
  const int j = TruncIndex(static_cast<float>(x1 * 128.0 + 0.5), 0, kLutEntries - 1);
  // Slope of the line from the origin to the luminance-preserving curve at x1. For x1 = 0.5, j is
  // 64, and a code of 102 there gives 102 / 127.5 = 0.8.
  const float s0 = static_cast<float>(ctx->lum_curve_tf[j]) / (x1 * 255.0f);
  const float s = CalcDarkBoostedSlope(p, n, s0, is_local, ctx->glb_median_mass);
  const float y1 = x1 * s;
  const float x2 = h > 1.0f + gap ? 1.0f + gap : (h < x1 + gap ? x1 + gap : h);
  // Puts the second knee on the line from the first knee to (1, 1), but never above y = x. With x1
  // = 0.4, y1 = 0.32 and x2 = 0.9, y2 is about 0.887.
  const float y2 = std::fmin(x2, y1 + (x2 - x1) * (1.0f - y1) / (1.0f - x1));
  // Compares the first slope with the slope between the knees. Continuing that example with s =
  // 0.8, m0 is about 0.71 and big_a about 0.44, so the candidates bend by -0.2, 0.12 and 0.44.
  const float m0 = s * (x2 - x1) / (y2 - y1);
  const float big_a = 1.5f * (1.0f - m0);
  ParamCandidates cand = {
      {{-0.2f, x1, y1, x2, y2}, {(big_a - 0.2f) / 2.0f, x1, y1, x2, y2}, {big_a, x1, y1, x2, y2}}};
  for (CurveParams& c : cand) {
    for (float v : c) {
      if (!std::isfinite(v)) {
        c = {0.0f, x1, y1, x1, y1};  // the straight segment alone
        break;
      }
    }
  }
  return cand;
}

float EstimateNormalizedPower(const float* coarse, int start, const uint16_t* lut,
                              const float* inverse_gamma) {
  float e = 0.0f;
  for (int i = start < 0 ? 0 : start; i < kCoarseBins; ++i) e += inverse_gamma[lut[i]] * coarse[i];
  return e;
}

float EstimateAggregatedContrast(const float* coarse, int start, const uint16_t* lut,
                                 const float* inverse_gamma) {
  float e = 0.0f;
  // Starts at 1 at the earliest because each term reads the entry before it.
  for (int i = start < 1 ? 1 : start; i < kCoarseBins; ++i)
    e += (inverse_gamma[lut[i]] - inverse_gamma[lut[i - 1]]) * coarse[i];
  return e;
}

CurveParams SearchLutParams(const float* pdf, int pdf_n, const float* pdf_median, int median_n,
                            bool is_local, SearchContext* ctx) {
  float r[kMaxHistBins];
  renormalize_hist(pdf_median, median_n, r);
  bool high_mid = false;
  const ParamCandidates cand = GenerateParamCandidates(r, median_n, &high_mid, is_local, ctx);

  float coarse[kCoarseBins] = {};
  const int k = pdf_n / kCoarseBins;
  for (int j = 0; j < kCoarseBins - 1; ++j)
    for (int i = j * k; i < j * k + k; ++i) coarse[j] += pdf[i];

  CurveParams result = cand[0];
  float best = 1.0f;
  for (int v = 0; v < 3; ++v) {
    // Bright content is tried from the largest curvature down. Since only a strictly smaller
    // estimate replaces the best, a tie goes to the first candidate tried; if none is below 1,
    // cand[0] stands.
    const CurveParams& c = cand[high_mid ? 2 - v : v];
    uint16_t lut[kCoarseBins];
    GenerateLutFromParams(c, kCoarseBins, lut);
    const int start = TruncIndex(c[kParamX1] * 31.0f, 0, kCoarseBins);
    float e = 0.0f;
    if (start <= kCoarseBins - 1) {
      e = high_mid ? EstimateAggregatedContrast(coarse, start, lut, ctx->inverse_gamma)
                   : EstimateNormalizedPower(coarse, start, lut, ctx->inverse_gamma);
    }
    if (e < best) {
      best = e;
      result = c;
    }
  }
  return result;
}

// Weighs what the median filter removed above the knee by the light it would emit on the global
// curve. A sum of 0.1 gives 0.5, and 0 gives nearly 0. The local buffer limits n to kMaxHistBins.
float CalcBrightUIBlendFactor(const float* pdf, const float* pdf_median, int n, float knee,
                              const CurveParams& glb_params, const float* inverse_gamma) {
  uint16_t lut[kMaxHistBins];
  GenerateLutFromParams(glb_params, n, lut);
  const int start = TruncIndex(static_cast<float>(n - 1) * knee, 0, n);
  float sum = 0.0f;
  for (int i = start; i < n; ++i) sum += inverse_gamma[lut[i]] * std::fabs(pdf[i] - pdf_median[i]);
  return sigmoid_func(Clamp01(sum), 50.0f, 5.0f);
}

}  // namespace dre
