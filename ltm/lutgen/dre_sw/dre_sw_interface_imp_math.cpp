/*
 * Holds the arithmetic of the ratio pipeline and of the backlight conversions, free of locks and
 * logging. A change in light yields a target ratio, the nits limit bounds it, and the delta and
 * step move the applied ratio, which then becomes an alpha and a backlight scale. Ratios are Q8,
 * with 256 as unity. The only state carried between calls is the StepState that the caller passes
 * to RatioStep.
 */
#include "ltm/lutgen/dre_sw/dre_sw_interface_imp_math.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <limits>

namespace dre {
namespace sw {

// The low 32 bits of the exact value: the same as 32-bit arithmetic for rows within
// the signed 32-bit range.
LookupResult LinearLookup(const LtmTable& table, uint64_t x) {
  const lutgen::TableLookup lookup = lutgen::LookupTable(table, static_cast<uint32_t>(x));
  return {static_cast<uint32_t>(lookup.value), lookup.kind};
}

bool InvertTable(const LtmTable& source, LtmTable* destination) {
  // A source this short leaves the destination as it was.
  if (source.size() < 2) return false;
  destination->resize(source.size());
  for (size_t i = 0; i < source.size(); ++i) {
    (*destination)[i] = {source[i].second, source[i].first};
  }
  return true;
}

int32_t SaturateToInt32(double value) {
  // Casting NaN or an out-of-range double to an integer is undefined in C++, so those cases are
  // settled before the cast.
  if (std::isnan(value)) return 0;
  if (value >= static_cast<double>(std::numeric_limits<int32_t>::max())) {
    return std::numeric_limits<int32_t>::max();
  }
  if (value <= static_cast<double>(std::numeric_limits<int32_t>::min())) {
    return std::numeric_limits<int32_t>::min();
  }
  return static_cast<int32_t>(value);
}

uint32_t SaturateToUint32(double value) {
  if (std::isnan(value) || value <= 0.0) return 0;
  if (value >= static_cast<double>(std::numeric_limits<uint32_t>::max())) {
    return std::numeric_limits<uint32_t>::max();
  }
  return static_cast<uint32_t>(value);
}

uint64_t NitsToKey(double nits) {
  if (std::isnan(nits) || nits <= 0.0) return 0;
  // 2^64: the first double that no u64 holds.
  if (nits >= 18446744073709551616.0) return std::numeric_limits<uint64_t>::max();
  return static_cast<uint64_t>(nits);
}

// The larger sum goes on top, so brightening and dimming count alike. The offset damps dim light:
// with 50, going from 1 to 2 lux gives 52/51, not 2.
float AlsChangeRatio(int32_t lux, int32_t last_lux, int32_t offset) {
  const int64_t a = static_cast<int64_t>(lux) + offset;
  const int64_t b = static_cast<int64_t>(last_lux) + offset;
  return static_cast<float>(std::max(a, b)) / static_cast<float>(std::min(a, b));
}

int32_t TargetRatioFromBoost(uint32_t boost) {
  return kTmRatioUnity + std::clamp(static_cast<int32_t>(boost), 0, kTmRatioUnity);
}

int32_t NitsRatioLimit(double cur, double min, double max) {
  // With min 0, max 255 and cur 170 the limit is 384. When cur equals min below max, the division
  // gives infinity, which saturates to no effective limit.
  return SaturateToInt32(std::round((max - min) * 256.0 / (cur - min)));
}

double NitsAtRatio(double cur, double min, double max, int32_t ratio) {
  double nits = min + (cur - min) * static_cast<double>(ratio) * 0.00390625;
  nits = std::min(nits, max);
  return std::max(nits, min);
}

uint64_t BacklightScale(uint32_t mapped_bl, uint32_t backlight) {
  // Tested first, so two zeros give unity; the next test keeps a zero backlight out of the
  // division.
  if (mapped_bl == 0) return kBlScaleUnity;
  if (backlight == 0) return 0;
  return static_cast<uint64_t>(mapped_bl) * kBlScaleUnity / backlight;
}

int32_t RatioDelta(int32_t target, int32_t current) {
  return SaturateToInt32(static_cast<double>(static_cast<int64_t>(target) - current));
}

uint32_t RatioStep(StepState* state, const StepConfig& config, bool off_pending, int32_t delta) {
  uint32_t step = config.step_size;
  float increment = static_cast<float>(step);
  if (off_pending) {
    const int64_t distance = std::abs(static_cast<int64_t>(delta));
    // The largest distance is kept, so the fade's step does not shrink as the ratio nears its
    // target.
    state->max_abs_delta =
        SaturateToInt32(static_cast<double>(std::max<int64_t>(state->max_abs_delta, distance)));
    increment = static_cast<float>(state->max_abs_delta) /
                static_cast<float>(std::max<uint32_t>(config.max_frame_conv, 1));
    step = SaturateToUint32(std::trunc(increment));
  }
  // The remainder carries over. A distance of 256 over 60 frames adds 4.27 a frame, so with
  // n_phase 1 the steps run 4, 4, 4, 5.
  state->accumulator += increment;
  if (state->accumulator >= static_cast<float>(config.n_phase)) {
    const uint32_t whole = SaturateToUint32(std::trunc(state->accumulator));
    step = config.n_phase == 0 ? 0 : whole / config.n_phase;
    state->accumulator -= static_cast<float>(static_cast<uint64_t>(step) * config.n_phase);
  }
  return std::min(step, kMaxRatioStep);
}

int32_t RatioAfterStep(int32_t current, int32_t delta, uint32_t step) {
  const int64_t wide_step = std::min(step, kMaxRatioStep);
  int64_t move = 0;
  if (delta >= 0) {
    move = current == kTmRatioMax ? 0 : std::min<int64_t>(delta, wide_step);
  } else {
    move = current == kTmRatioUnity ? 0 : std::max<int64_t>(-wide_step, delta);
  }
  // The clamp also lifts a first step from 0 into range: 0 + 5 becomes 256.
  return static_cast<int32_t>(std::clamp<int64_t>(current + move, kTmRatioUnity, kTmRatioMax));
}

uint64_t RatioToAlpha(int32_t ratio) {
  return static_cast<uint64_t>(std::clamp(ratio - kTmRatioUnity, 0, kTmRatioUnity));
}

uint32_t RescaleBacklight(uint32_t backlight, uint64_t max_panel_bl) {
  // The scale alone would miss the top: for a maximum of 1023 it is 4, and 4 * 255 is 1020.
  if (backlight == 255) return static_cast<uint32_t>(max_panel_bl);
  const float scale = static_cast<float>(max_panel_bl + 1) * 0.00390625f;
  const float product = scale * static_cast<float>(backlight);
  return SaturateToUint32(std::trunc(static_cast<double>(product)));
}

}  // namespace sw
}  // namespace dre
