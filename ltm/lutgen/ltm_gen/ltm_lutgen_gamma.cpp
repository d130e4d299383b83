// Exponents of the tone-curve model and the brightness curve built from them.

#include <algorithm>
#include <cmath>

#include "ltm/lutgen/ltm_gen/ltm_lutgen_curve.h"
#include "ltm/lutgen/ltm_gen/ltm_lutgen_math.h"

namespace ltm {
namespace {

// Levels of the model on the 0..255 scale, multiplied by the bin scale f of the
// histogram: a picture whose weighted centroid is below kDarkPicture is lifted;
// centroids below kShadow are lifted linearly, the rest up to kDarkPicture by a
// line that meets it there; bright targets above kBrightTarget are capped.
constexpr float kShadow = 24.0f;
constexpr float kDarkPicture = 192.0f;
constexpr float kBrightTarget = 224.0f;
// At full strength a tile's bright target moves all the way to the global one when
// its bright cluster lies this far above the weighted midpoint of its clusters.
constexpr float kPullSpan = 32.0f;
constexpr float kShadowLift = 2.5f;  // the shadow gain at full strength is 1 + kShadowLift
// At full strength the targets keep this share of the distance between the
// clusters; at zero strength all of it.
constexpr float kSpreadAtFullStrength = 0.8f;

// Share of the bright cluster's pixels; 1 when both clusters are empty.
float BrightShare(const LtmCentroidInfo& info) {
  const float total = static_cast<float>(info.low_count) + static_cast<float>(info.high_count);
  if (total <= 0.0f) return 1.0f;
  return std::min(static_cast<float>(info.high_count) / total, 1.0f);
}

struct Targets {
  float lo;
  float hi;
};

// Target bins of the dark and bright centroids of a picture darker than kDarkPicture.
Targets DarkTargets(bool local, float f, float f_local, float f_global, float top,
                    const LtmCentroidInfo& info, const LtmCentroidInfo& glb, uint16_t st) {
  const float c_lo = info.low_centroid;
  const float c_hi = info.high_centroid;
  const float w = BrightShare(info);
  const float m = w * c_hi + (1.0f - w) * c_lo;
  const float k1 = 1.0f + kShadowLift * st / 256.0f;
  const float shadow = kShadow * f;
  const float dark = kDarkPicture * f;
  const float v =
      m <= shadow ? k1 * m : shadow * k1 + (dark - shadow * k1) * (m - shadow) / (dark - shadow);
  const float c = 1.0f - kSpreadAtFullStrength;
  const float k2 =
      st <= 256 ? kSpreadAtFullStrength + c * (256 - st) / 256.0f : kSpreadAtFullStrength;
  const float d = std::max(c_hi - c_lo, 0.0f);
  Targets t;
  t.lo = std::max(v - k2 * d * w, c_lo);
  t.hi = t.lo + k2 * d;
  const float bright = kBrightTarget * f;
  if (!local) t.hi += 0.5f * std::max(bright - c_hi, 0.0f);
  if (t.hi > bright && t.hi > c_hi) {
    const float cap =
        std::max(bright, static_cast<float>(TruncU32(top * std::sqrt(c_hi / top) + 0.5)));
    const float r = Clamp(2.0f * w, 0.5f, 1.0f);
    t.lo = std::max(t.lo - (t.hi - cap) * r, c_lo);
    if (!local) {
      t.hi = std::max(cap, c_hi);
      return t;
    }
  }
  if (local) {
    const float g = (f_local / f_global) * glb.high_target;
    if (t.hi < g) {
      const float pull = std::max((c_hi - m) / (kPullSpan * f), 0.0f);
      t.hi += std::min(std::min<uint16_t>(st, 256) / 256.0f * pull, 1.0f) * (g - t.hi);
    }
  }
  t.hi = std::max(t.hi, c_hi);
  return t;
}

// T[target] / T[centroid]: the exponent that maps the centroid onto the target.
float Exponent(const float* table, uint32_t top, float target, uint32_t centroid) {
  if (centroid >= top) return 1.0f;
  const uint32_t t = std::min(std::max(RoundU32(target), 1u), top);
  const uint32_t c = std::max(centroid, 1u);
  return table[t] / table[c];
}

}  // namespace

void CalculateGammaValue(bool local, uint32_t n, uint32_t log2_n, float f_local, float f_global,
                         LtmCentroidInfo* info, LtmCentroidInfo* glb_info, uint16_t strength) {
  if (info == nullptr || glb_info == nullptr) return;
  const float f = local ? f_local : f_global;
  const float top = local ? 127.0f : static_cast<float>(n) - 1.0f;
  const float c_lo = info->low_centroid;
  const float c_hi = info->high_centroid;
  const float w = BrightShare(*info);
  const float m = w * c_hi + (1.0f - w) * c_lo;

  Targets t{c_lo, c_hi};
  if (m < kDarkPicture * f)
    t = DarkTargets(local, f, f_local, f_global, top, *info, *glb_info, strength);
  if (!local) {
    glb_info->low_target = t.lo;
    glb_info->high_target = t.hi;
  }

  const bool wide = !local && log2_n == 8;
  const float* table = wide ? kLogTable256 : kLogTable128;
  const uint32_t table_top = wide ? 255 : 127;
  const float gamma_low = Exponent(table, table_top, t.lo, info->low_centroid);
  float gamma_high = Exponent(table, table_top, std::min(t.hi, top), info->high_centroid);
  gamma_high = std::min(std::max(gamma_high, local ? 0.15f : gamma_low), 1.0f);
  info->gamma_high = gamma_high;
  info->gamma_low = Clamp(gamma_low, 0.3f, 1.0f);
}

namespace {

// The exponent profile over the input position: a fall from about 1 to g over the
// dark shape, g over the middle, a rise to gamma_high and on toward 1 at the top.
struct ExponentProfile {
  float g, gamma_high, x1, x2, x3, x0, e0, e1, y0, k3, k4;

  float At(float x) const {
    if (x <= x1) {
      // A shape that starts at 0 has no fall: the exponent is g there.
      if (!(x1 > 0.0f)) return g;
      return std::max(g, (x <= x0 ? e0 : e1) * x + y0);
    }
    if (x <= x2) return g;
    if (x <= x3) return g + k4 * (x - x2);
    return std::min(k3 * (x - x3) + gamma_high, 1.0f);
  }
};

}  // namespace

void GenerateBrightnessLUT(bool local, uint16_t strength, float a, float f_local, float f_global,
                           uint16_t p, uint16_t q, float gamma_low, float gamma_high,
                           const uint16_t* shape, const uint16_t* points, uint16_t* lut) {
  if (shape == nullptr || points == nullptr || lut == nullptr) return;
  const float r = f_local / f_global;
  const float big_p = r * p;
  const float big_q = q;
  ExponentProfile e{};
  e.gamma_high = gamma_high;
  if (local) {
    e.x1 = shape[1];
    e.x2 = shape[2];
    e.x3 = shape[3];
    e.g = gamma_low;
  } else {
    e.x1 = r * shape[1];
    e.x2 = r * shape[2];
    e.x3 = r * shape[3];
    const float s = std::min<uint16_t>(strength, 256) / 256.0f;
    const float t1 = (big_p - big_q) / (64.0f * f_local);
    const float t2 = (big_q - big_p) / std::max(192.0f * f_local - big_p, 1.0f);
    e.g = big_p <= big_q ? gamma_low + s * a * (1.0f - gamma_low) * std::min(t2, 1.0f)
                         : gamma_low - 0.7f * s * a * (gamma_low - 0.25f) * std::min(t1, 1.0f);
    e.g = Clamp(e.g, 0.25f, 1.0f);
  }
  if (e.x1 > 0.0f) {
    e.x0 = e.x1 / 4.0f;
    e.e0 = (e.g - 1.0f) / e.x1;
    e.y0 = 1.0f + e.x0 * e.e0;
    e.e1 = (e.g - e.y0) / e.x1;
    if (big_p > big_q) e.e1 += std::max(0.4f * e.e1, (big_p - big_q) * e.e1 / (64.0f * f_local));
  }
  e.k3 = 0.3f / std::max(128.0f - e.x3, 1.0f);
  e.k4 = (gamma_high - e.g) / std::max(e.x3 - e.x2, 1.0f);

  std::fill(lut, lut + kLutEntries, 0);
  uint16_t previous = 0;
  for (int k = 0; k < 5; ++k) {
    const uint16_t x = std::min<uint16_t>(points[k], kLutEntries - 1);
    const float fx = x;
    const uint16_t value = RoundU16(255.0f * std::pow(fx / 128.0f, e.At(fx)));
    // Each knot is at least the knot before it, so the curve never inverts.
    previous = k == 0 ? value : std::max(previous, value);
    lut[x] = previous;
  }
  lut[kLutEntries - 1] = 255;
}

}  // namespace ltm
