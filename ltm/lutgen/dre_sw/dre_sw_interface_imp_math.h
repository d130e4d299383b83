#pragma once

// The arithmetic of the DRE software control, free of state and I/O: table lookups,
// the tone-mapping ratio's target, limit and steps, and the backlight scale.
//
// Quantities: tone-mapping ratio Q8 (256 = 1.0, applied within 256..512), alpha
// 0..256 (ratio - 256), backlight scale Q10 (1024 = 1.0), nits as double.
// Conversions from floating point to integers saturate (NaN gives 0), so values
// from configurations or from the calibration plug-in can never leave a range.

#include <cstdint>

#include "ltm/lutgen/common/ltm_table_lookup.h"
#include "ltm_sw_interface.h"

namespace dre {
namespace sw {

constexpr int32_t kTmRatioUnity = 256;
constexpr int32_t kTmRatioMax = 512;
constexpr uint64_t kBlScaleUnity = 1024;
constexpr int32_t kMaxLux = 100000;

using LookupKind = lutgen::LookupKind;

struct LookupResult {
  uint32_t value;
  LookupKind kind;
};

// Piecewise-linear lookup in (x, y) rows sorted by x, with x taken as its low 32
// bits: outside the rows the nearest end row's value; a table of fewer than two rows
// gives -EINVAL as an unsigned value.
LookupResult LinearLookup(const LtmTable& table, uint64_t x);

// Each row with its members swapped; false (destination untouched) for fewer than
// two rows.
bool InvertTable(const LtmTable& source, LtmTable* destination);

int32_t SaturateToInt32(double value);
uint32_t SaturateToUint32(double value);
// Truncated toward zero and saturated: the integer key for a table of nits.
uint64_t NitsToKey(double nits);

// The ambient-light change ratio max(a, b) / min(a, b), a and b the two lux values
// with the offset added.
float AlsChangeRatio(int32_t lux, int32_t last_lux, int32_t offset);

// 256 + a boost looked up in the ALS-to-boost table, taken as signed and clamped to
// 0..256 (so a failed lookup gives 256).
int32_t TargetRatioFromBoost(uint32_t boost);

// The largest ratio at which min + (cur - min) * ratio / 256 stays within max,
// rounded half away from zero.
int32_t NitsRatioLimit(double cur, double min, double max);

// The nits to show at a ratio, kept within min..max.
double NitsAtRatio(double cur, double min, double max, int32_t ratio);

// bl * 1024 / backlight; 1024 for a mapped backlight of 0, 0 for a current
// backlight of 0.
uint64_t BacklightScale(uint32_t mapped_bl, uint32_t backlight);

// The ratio's distance to its target, saturated.
int32_t RatioDelta(int32_t target, int32_t current);

// The per-frame step of the ratio, accumulated over n-phase frames. In OffPending
// the step is sized so that the largest distance seen fades out within
// max_frame_conv frames (0 frames is taken as one).
struct StepState {
  int32_t max_abs_delta = 0;
  float accumulator = 0.0f;
};
struct StepConfig {
  uint32_t step_size;
  uint32_t max_frame_conv;
  uint32_t n_phase;
};
// A step never exceeds the ratio's whole range.
constexpr uint32_t kMaxRatioStep = 512;
uint32_t RatioStep(StepState* state, const StepConfig& config, bool off_pending, int32_t delta);

// One step from current toward current + delta, within 256..512; a current ratio of
// 0 (none applied yet) lands on 256.
int32_t RatioAfterStep(int32_t current, int32_t delta, uint32_t step);

// Alpha of a ratio, 0..256.
uint64_t RatioToAlpha(int32_t ratio);

// A table backlight rescaled from 0..255 to 0..max_panel_bl.
uint32_t RescaleBacklight(uint32_t backlight, uint64_t max_panel_bl);

}  // namespace sw
}  // namespace dre
