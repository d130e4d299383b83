// Histogram helpers and the evaluation of the five-parameter tone curve.

#include <cmath>
#include <cstdlib>
#include <cstring>

#include "ltm/lutgen/common/median_network.h"
#include "ltm/lutgen/dre_gen/dre_lutgen_search.h"
#include "ltm/lutgen/dre_gen/dre_lutgen_tf.h"

namespace dre {
namespace {

// Below this a sum or a span counts as zero.
constexpr float kNegligible = 1e-5f;
constexpr int kMaxMedianTaps = 7;
constexpr uint8_t kTileMedianTaps = 5;
// Texture weight: a logistic of the mean ratio over the 3 x 3 tile window (always
// divided by nine, so a border tile reads lower), one half at a mean of 0.25.
constexpr float kWindowTiles = 9.0f;
constexpr float kTextureSlope = 25.0f;
constexpr float kTextureOffset = 6.25f;  // kTextureSlope x 0.25
// The straight segment's slope divides by the first knee's x, held off zero.
constexpr float kMinKneeX = 0.05f;

}  // namespace

void normalize_hist(const uint32_t* hist, int n, float* pdf) {
  uint64_t sum = 0;  // a ROI histogram of inconsistent phases may exceed 32 bits
  for (int i = 0; i < n; ++i) sum += hist[i];
  const float total = static_cast<float>(sum);
  for (int i = 0; i < n; ++i) pdf[i] = sum == 0 ? 0.0f : static_cast<float>(hist[i]) / total;
}

bool renormalize_hist(const float* in, int n, float* out) {
  float sum = 0.0f;
  for (int i = 0; i < n; ++i) sum += in[i];
  const bool degenerate = !(std::fabs(sum) >= kNegligible);
  for (int i = 0; i < n; ++i) out[i] = degenerate ? 0.0f : in[i] / sum;
  return degenerate;
}

int compare_float_(const void* a, const void* b) {
  const float fa = *static_cast<const float*>(a);
  const float fb = *static_cast<const float*>(b);
  return (fa > fb) - (fa < fb);
}

namespace {

int Mirror(int i, int n) {
  if (i < 0) i = -i;
  if (i > n - 1) i = 2 * (n - 1) - i;
  return i < 0 ? 0 : (i > n - 1 ? n - 1 : i);
}

// Bit patterns, not values: NaN equals itself here and 0 differs from -0.
bool SameBits(float a, float b) {
  return std::memcmp(&a, &b, sizeof(float)) == 0;  // NOLINT(bugprone-suspicious-memory-comparison)
}

// The sorted window slid along the bins, which orders NaN and both zeros as the
// comparison and the bit patterns say.
void SlidingMedian(const float* in, int half, int n, float* out) {
  const int width = 2 * half + 1;
  float sorted[kMaxMedianTaps];
  for (int j = 0; j < width; ++j) sorted[j] = in[Mirror(j - half, n)];
  std::qsort(sorted, width, sizeof(float), compare_float_);
  for (int i = 0;; ++i) {
    out[i] = sorted[half];
    if (i + 1 >= n) break;
    // Slide: the value leaving the window is the one at i - half, the new one i + 1 + half.
    const float gone = in[Mirror(i - half, n)];
    const float added = in[Mirror(i + 1 + half, n)];
    int k = 0;
    while (k < width - 1 && !SameBits(sorted[k], gone)) ++k;
    for (; k < width - 1; ++k) sorted[k] = sorted[k + 1];
    k = width - 1;
    while (k > 0 && sorted[k - 1] > added) {
      sorted[k] = sorted[k - 1];
      --k;
    }
    sorted[k] = added;
  }
}

// Values a compare-exchange network orders as a sort would.
bool TotallyOrdered(const float* v, int n) {
  // By bit pattern, so the loop vectorises: -0 is the sign bit alone, a NaN has an
  // all-ones exponent and a mantissa. The misfits are gathered as integers, as a
  // bool reduction keeps the loop scalar.
  uint32_t misfits = 0;
  for (int i = 0; i < n; ++i) {
    uint32_t bits;
    std::memcpy(&bits, &v[i], sizeof bits);
    misfits |= static_cast<uint32_t>(bits == 0x80000000u) |
               static_cast<uint32_t>((bits & 0x7FFFFFFFu) > 0x7F800000u);
  }
  return misfits == 0;
}

}  // namespace

void HistMedianFilter_float(const float* in, uint8_t taps, int n, float* out) {
  const int half = (taps > kMaxMedianTaps ? kMaxMedianTaps : taps) / 2;
  if (n <= 0) return;
  if (TotallyOrdered(in, n)) {
    lutgen::MedianFilter(2 * half + 1, in, n, out, Mirror);
  } else {
    SlidingMedian(in, half, n, out);
  }
}

void PrepareLocHist(const uint32_t* hist, float* pdf, float* pdf_median) {
  normalize_hist(hist, kTileHistBins, pdf);
  HistMedianFilter_float(pdf, kTileMedianTaps, kTileHistBins, pdf_median);
}

uint32_t FindHistPeak(const float* pdf, int n, float threshold) {
  if (n <= 0 || !(threshold > 0.0f)) return 0;
  float acc = 0.0f;
  for (int i = 0; i < n; ++i) {
    acc += pdf[i];
    if (acc >= threshold) return static_cast<uint32_t>(i);
  }
  return static_cast<uint32_t>(n - 1);
}

void TextureRatioFilter(const float* ratio, int cols, int rows, float* weight) {
  for (int r = 0; r < rows; ++r) {
    for (int c = 0; c < cols; ++c) {
      float sum = 0.0f;
      for (int dr = -1; dr <= 1; ++dr) {
        for (int dc = -1; dc <= 1; ++dc) {
          const int rr = r + dr, cc = c + dc;
          if (rr >= 0 && rr < rows && cc >= 0 && cc < cols) sum += ratio[cc + rr * cols];
        }
      }
      weight[c + r * cols] = sigmoid_func(sum / kWindowTiles, kTextureSlope, kTextureOffset);
    }
  }
}

namespace {

// The coefficients of one parameter set, and which of the three forms it takes.
struct CurveShape {
  int segments = 1;
  float a, x1, y1, x2, y2, s, m0 = 0, m2 = 0, c = 0;
};

bool AllFinite(const float* v, int n) {
  for (int i = 0; i < n; ++i)
    if (!std::isfinite(v[i])) return false;
  return true;
}

CurveShape ShapeOf(const CurveParams& p) {
  CurveShape k;
  k.a = p[kParamA], k.x1 = p[kParamX1], k.y1 = p[kParamY1], k.x2 = p[kParamX2], k.y2 = p[kParamY2];
  k.s = k.y1 / std::fmax(k.x1, kMinKneeX);
  if (!AllFinite(p.data(), kParamCount) || !std::isfinite(k.s)) {
    if (!std::isfinite(k.s)) k.s = 0.0f;
    return k;  // a non-finite candidate keeps only the straight segment
  }
  const bool has_last =
      std::fabs(1.0f - k.x2) >= kNegligible && std::fabs(1.0f - k.y2) >= kNegligible;
  const bool has_middle =
      std::fabs(k.x2 - k.x1) >= kNegligible && std::fabs(k.y2 - k.y1) >= kNegligible;
  if (!has_last && !has_middle) return k;
  k.m0 = k.s * (k.x2 - k.x1) / (k.y2 - k.y1);
  k.segments = has_last ? 3 : 2;
  if (has_last) {
    const float m1 = k.m0 + 2.0f * k.a + 3.0f * (1.0f - k.m0 - k.a);
    k.m2 = m1 * (k.y2 - k.y1) / (k.x2 - k.x1) * (1.0f - k.x2) / (1.0f - k.y2);
    k.c = (k.m2 - 1.0f) / 2.0f;
  }
  const float coeffs[] = {k.m0, k.m2, k.c};
  if (!AllFinite(coeffs, 3)) k.segments = 1;
  return k;
}

// The three forms of the curve at x; which one holds depends on where x lies.
float Straight(const CurveShape& k, float x) { return k.s * x; }

float Middle(const CurveShape& k, float x) {
  const float t = (x - k.x1) / (k.x2 - k.x1);
  return k.y1 + (k.y2 - k.y1) * (k.m0 * t + k.a * t * t + (1.0f - k.m0 - k.a) * t * t * t);
}

float Last(const CurveShape& k, float x) {
  const float u = (x - k.x2) / (1.0f - k.x2);
  return k.y2 + (1.0f - k.y2) * (k.m2 * u - 3.0f * k.c * u * u + k.c * u * u * u);
}

// The first entry from `first` on (or n) whose position step * i lies beyond the
// knot: found from the quotient, then settled by the same product the curve uses,
// as the positions rise with i.
int RunEnd(float step, int first, int n, float knot) {
  const double guess = static_cast<double>(knot) / static_cast<double>(step);
  int i = guess <= first ? first : (guess >= n ? n : static_cast<int>(guess));
  while (i > first && step * static_cast<float>(i - 1) > knot) --i;
  while (i < n && step * static_cast<float>(i) <= knot) ++i;
  return i;
}

// Entries [first, last) of the curve in one form, each rounded to 8 bits.
template <float (*Form)(const CurveShape&, float)>
void FillRun(const CurveShape& k, float step, int first, int last, uint16_t* lut) {
  for (int i = first; i < last; ++i) {
    lut[i] =
        static_cast<uint16_t>(RoundSaturate(Form(k, step * static_cast<float>(i)) * 255.0f, 255));
  }
}

}  // namespace

void GenerateLutFromParams(const CurveParams& p, int n, uint16_t* lut) {
  if (n < 2) {
    if (n == 1) lut[0] = 0;
    return;
  }
  const CurveShape shape = ShapeOf(p);
  const float step = 1.0f / static_cast<float>(n - 1);
  // The positions rise with i, so each form covers one run of entries, and a run is
  // a loop without branches that vectorises. The knots of a two- or three-part
  // shape are finite.
  int straight_end = n, middle_end = n;
  if (shape.segments > 1) {
    straight_end = RunEnd(step, 0, n, shape.x1);
    if (shape.segments > 2) middle_end = RunEnd(step, straight_end, n, shape.x2);
  }
  FillRun<Straight>(shape, step, 0, straight_end, lut);
  FillRun<Middle>(shape, step, straight_end, middle_end, lut);
  FillRun<Last>(shape, step, middle_end, n, lut);
}

void GenerateLocalLutBlended(const CurveParams& p, float weight, float bright_ui,
                             const uint8_t* lum_curve, const uint16_t* glb_lut, uint16_t* lut) {
  uint16_t local[kLutEntries];
  GenerateLutFromParams(p, kLutEntries, local);
  for (int i = 0; i < kLutEntries; ++i) {
    const float l = lum_curve[i];
    const float v =
        bright_ui * l + (1.0f - bright_ui) * (static_cast<float>(local[i]) * weight +
                                              (1.0f - weight) * static_cast<float>(glb_lut[i]));
    const uint32_t r = RoundSaturate(v, 255);
    lut[i] = static_cast<uint16_t>(r < lum_curve[i] ? lum_curve[i] : r);
  }
}

}  // namespace dre
