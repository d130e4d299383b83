// Ambient-light, backlight, user-control and user-mode samples: the filters that
// turn them into the three strengths, the alpha target and the backlight-scale
// target.

#include <sys/types.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <limits>
#include <string>

#include "ltm/lutgen/common/ltm_table_lookup.h"
#include "ltm/lutgen/ltm_sw/ltm_sw_interface_imp.h"

// Each incoming sample is pushed into a history, run through a chain of filters and turned into a
// strength from 0 to 256. The ambient chain and the backlight chain each leave one strength in
// filt_, and the user's value gives the third. UpdateAlphaTarget multiplies the three into the
// alpha target and compares it with the alpha now applied. The backlight chain also moves the
// backlight scale one step toward its target. Later stages read what earlier ones left in filt_,
// so the call order in RunAlsPath and RunBlPath matters.
#define MIVO_LOG_CLASS "LtmSwInterfaceImp"

namespace {

constexpr int32_t kMaxLux = 100000;
constexpr int32_t kAlphaMax = 256;
constexpr int32_t kStrengthMax = 256;
constexpr uint32_t kUserStrengthMax = 511;
constexpr int32_t kScaleOne = 1024;

// Takes 64-bit input so that callers can pass sums and differences of 32-bit values, which are cut
// to the range before they are narrowed.
int32_t Clamp(int64_t v, int64_t lo, int64_t hi) {
  return static_cast<int32_t>(std::min(std::max(v, lo), hi));
}

// previous + sign(d) * min(|d|, limit), d = target - previous.
int32_t StepToward(int32_t previous, int32_t target, int64_t limit) {
  const int64_t d = int64_t{target} - previous;
  const int64_t step = std::min(d < 0 ? -d : d, limit);
  return Clamp(previous + (d < 0 ? -step : step), std::numeric_limits<int32_t>::min(),
               std::numeric_limits<int32_t>::max());
}

// Table rows hold unsigned values. Capping at the int32 maximum keeps a huge row from turning
// negative.
int32_t RowValue(uint32_t y) {
  return static_cast<int32_t>(std::min<uint32_t>(y, std::numeric_limits<int32_t>::max()));
}

}  // namespace

// The error comes back through the same int as a looked-up value. Callers that want a strength
// clamp the result to 0..256, so a table that is too short gives them strength 0 rather than a
// failure.
int LtmSwInterfaceImp::LinearLUTIntp(const LtmTable& table, int32_t x) const {
  const lutgen::TableLookup lookup = lutgen::LookupTable(table, static_cast<uint32_t>(x));
  if (lookup.kind == lutgen::LookupKind::kTooShort) {
    MIVO_LOGE("invalid size sz %zd", static_cast<ssize_t>(table.size()));
    return -EINVAL;
  }
  if (lookup.kind == lutgen::LookupKind::kBoundary) {
    const int32_t y = RowValue(static_cast<uint32_t>(lookup.value));
    MIVO_LOGV(&log_level_, "boundary condition return %d", y);
    return y;
  }
  return Clamp(lookup.value, std::numeric_limits<int32_t>::min(),
               std::numeric_limits<int32_t>::max());
}

// For the lookups whose result is no strength: a table of one row answers that
// row everywhere, as its last row would, instead of the error value.
int LtmSwInterfaceImp::LookupLastRowClamped(const LtmTable& table, int32_t x) const {
  if (table.size() == 1) return RowValue(table.back().second);
  return LinearLUTIntp(table, x);
}

// Gates the sample before any filter sees it: the bias is added to the new and the held lux, and
// the larger sum is divided by the smaller. With bias 50, threshold 1.2 and 100 held, 120 gives
// 170/150 = 1.13 and is dropped, while 140 gives 190/150 = 1.27 and runs the path.
int LtmSwInterfaceImp::SetAls(const LtmPayload& in) {
  const uint64_t* value = Usable<uint64_t>(in);
  if (value == nullptr) return -EINVAL;
  // The low 32 bits are read as signed, so a value with bit 31 set becomes negative and the clamp
  // below makes it 0.
  int32_t lux = static_cast<int32_t>(static_cast<uint32_t>(*value));
  MIVO_LOGV(&log_level_, "incoming ALS value %d", lux);
  lux = Clamp(lux, 0, kMaxLux);
  const int64_t a = int64_t{lux} + tune_.als_bias_level;
  const int64_t b = int64_t{filt_.als_history.newest()} + tune_.als_bias_level;
  const float ratio = static_cast<float>(std::max(a, b)) / static_cast<float>(std::min(a, b));
  // A held lux of 0 lets the new sample through whatever the ratio. A dropped sample still returns
  // 0 and is kept in last_als_, but the history stays as it was, so later samples are compared
  // with the last accepted one.
  if (ratio < tune_.als_thresh_level && filt_.als_history.newest() != 0) {
    als_ratio_valid_ = false;
    last_als_ = static_cast<uint64_t>(lux);
    return 0;
  }
  als_ratio_valid_ = true;
  filt_.als_history.Push(lux);
  int ret = RunAlsPath();
  if (ret != 0) return ret;
  UpdateAlphaTarget();
  last_als_ = static_cast<uint64_t>(lux);
  return 0;
}

// The gamma test stands before the transform that divides by gamma. On either error the history
// and the window have already advanced, while als_cont_str keeps its earlier value and the caller
// returns before it updates the alpha target.
int LtmSwInterfaceImp::RunAlsPath() {
  DeltaFiltAls();
  RecursiveAlsFilt();
  if (tune_.gamma == 0.0f) return -EINVAL;
  NonLinearTransform();
  LevelFilt();
  if (tune_.max_lux == 0) return -EINVAL;
  NonLinearInvTransform();
  AlsContStrengthFilt();
  return 0;
}

// SetAls pushes lux clamped to 0..kMaxLux, so a limit of the whole range lets every change through
// in one step.
void LtmSwInterfaceImp::DeltaFiltAls() {
  filt_.als_history.newest() =
      StepToward(filt_.als_history.previous(), filt_.als_history.newest(), kMaxLux);
}

// The window is filled before the mode is tested, so it stays current while averaging is off. With
// bit 0 set the old output counts for w: weight 0.975, old 1000 and new 2000 give 975 + 50 = 1025.
void LtmSwInterfaceImp::RecursiveAlsFilt() {
  filt_.als_window.Push(filt_.als_history.newest());
  const float newest = static_cast<float>(filt_.als_window.newest());
  if ((tune_.als_tf_mode & 1) == 0) {
    filt_.als_filtered = newest;
    return;
  }
  const float w = AlsFilterWeight();
  filt_.als_filtered = w * filt_.als_filtered + (1.0f - w) * newest;
}

// The noisier the window, the heavier the smoothing. The weight stays within
// 0..1 whatever the table holds, so the filter cannot diverge.
float LtmSwInterfaceImp::AlsFilterWeight() {
  if (tune_.als_tf_wt_mode != 1) return filt_.als_fixed_weight;
  int64_t sum = 0;
  for (int32_t e : filt_.als_window.v) sum += e;
  const float mean = static_cast<float>(sum) / 3.0f;
  float squares = 0.0f;
  for (int32_t e : filt_.als_window.v) {
    const float d = static_cast<float>(e) - mean;
    squares += d * d;
  }
  const float sd = std::sqrt(squares / 2.0f);
  const int32_t lookup =
      LookupLastRowClamped(als_weight_table_, static_cast<int32_t>(TruncToU32(sd)));
  // A negative error value turns into a huge unsigned number here and is cut to weight 1, which
  // holds the filtered value where it was.
  const float w = static_cast<float>(static_cast<uint32_t>(lookup)) / 100.0f;
  return std::min(std::max(w, 0.0f), 1.0f);
}

// Bit 1 compresses the lux so that LevelFilt compares levels on a curve. The result is truncated
// to an integer: with gamma 2.2, 1000 becomes 23, and the inverse transform returns 990.
void LtmSwInterfaceImp::NonLinearTransform() {
  float v = filt_.als_filtered;
  if ((tune_.als_tf_mode & 2) != 0) v = std::pow(v, 1.0f / tune_.gamma);
  filt_.als_transformed_history.Push(TruncToI32(v));
}

// Holds the output at level_ref until enough samples lie farther from it than the threshold; a
// sample within the threshold takes one off the count. With reference 0, threshold 50 and limit 5,
// the fifth sample of 60 in a row sets the latch but still outputs 0, and the sixth outputs 60.
void LtmSwInterfaceImp::LevelFilt() {
  const int32_t x = filt_.als_transformed_history.newest();
  if ((tune_.als_tf_mode & 4) == 0 || filt_.level_latched) {
    filt_.level_out = x;
    return;
  }
  const int64_t excursion = std::abs(int64_t{x} - filt_.level_ref);
  if (excursion > tune_.level_threshold) {
    ++filt_.level_count;
  } else if (filt_.level_count > 0) {
    --filt_.level_count;
  }
  if (filt_.level_count >= tune_.level_count_limit) {
    filt_.level_recorded = filt_.level_ref;
    filt_.level_latched = true;
    filt_.level_count = 0;
  }
  filt_.level_out = filt_.level_ref;
}

// Tests the same mode bit as NonLinearTransform, so that a value is expanded only if it was
// compressed. If the two tests differed, the strength table would be read with a lux on the wrong
// scale.
void LtmSwInterfaceImp::NonLinearInvTransform() {
  float v = static_cast<float>(filt_.level_out);
  if ((tune_.als_tf_mode & 2) != 0) v = std::pow(v, tune_.gamma);
  filt_.als_final = TruncToI32(v);
}

void LtmSwInterfaceImp::AlsContStrengthFilt() {
  filt_.als_cont_str =
      user_.als_to_cont_str_enable
          ? Clamp(LinearLUTIntp(ambient_light_to_contrast_strength_table_, filt_.als_final), 0,
                  kStrengthMax)
          : kStrengthMax;
}

// The sample is limited to the panel's range before it enters the history. The convergence flag is
// set last because RunBlPath changes both the scale and the target it compares.
int LtmSwInterfaceImp::SetBl(const LtmPayload& in) {
  const uint64_t* value = Usable<uint64_t>(in);
  if (value == nullptr) return -EINVAL;
  int32_t bl = static_cast<int32_t>(static_cast<uint32_t>(*value));
  MIVO_LOGV(&log_level_, "incoming backlight value %d", bl);
  filt_.bl_history.Push(Clamp(bl, 0, max_panel_bl_));
  RunBlPath();
  UpdateAlphaTarget();
  filt_.bl_scale_converged =
      filt_.bl_scale_history.newest() == static_cast<int32_t>(filt_.target_bl_scale);
  return 0;
}

void LtmSwInterfaceImp::RunBlPath() {
  DeltaFiltBl();
  BlPowerReductionVal();
  BlScaleTempFilt(tune_.bl_thresh_level);
  BlContStrengthFilt();
}

void LtmSwInterfaceImp::DeltaFiltBl() {
  filt_.bl_history.newest() =
      StepToward(filt_.bl_history.previous(), filt_.bl_history.newest(), max_panel_bl_);
}

// Turns the table's reduced backlight into a scale where 1024 means unchanged. A backlight of 128
// with a row value of 109 gives 109 * 1024 / 128 = 872. Backlight 0 keeps 1024, which avoids the
// division, and the final clamp keeps the scale from brightening the panel.
void LtmSwInterfaceImp::BlPowerReductionVal() {
  const int32_t bl = filt_.bl_history.newest();
  int32_t scale = kScaleOne;
  if (user_.bl_reduction_enable && bl >= 1) {
    const int32_t r = Clamp(LookupLastRowClamped(backlight_reduction_table_, bl), 0, max_panel_bl_);
    scale = TruncToI32(static_cast<float>(r) * 1024.0f / static_cast<float>(bl));
  }
  filt_.target_bl_scale = static_cast<uint32_t>(Clamp(scale, 0, kScaleOne));
  filt_.bl_scale_valid = user_.bl_reduction_enable;
}

// Pushes the target so that previous() is the scale applied last, then overwrites it with the
// stepped value. The newest entry is therefore the applied scale, which the convergence tests
// compare with the target. From 1024 toward 872 with step 8 it becomes 1016, and a backlight of
// 128 is output as 127.
void LtmSwInterfaceImp::BlScaleTempFilt(uint32_t step) {
  filt_.bl_scale_history.Push(static_cast<int32_t>(filt_.target_bl_scale));
  const int32_t scale =
      Clamp(StepToward(filt_.bl_scale_history.previous(), filt_.bl_scale_history.newest(), step), 0,
            kScaleOne);
  filt_.bl_scale_history.newest() = scale;
  const float out =
      static_cast<float>(scale) * static_cast<float>(filt_.bl_history.newest()) * (1.0f / 1024.0f);
  filt_.out_backlight = Clamp(TruncToI32(out), 0, max_panel_bl_);
  filt_.bl_scale = static_cast<uint64_t>(scale);
  MIVO_LOGV(&log_level_, "output backlight value %d", filt_.out_backlight);
}

// The backlight strength follows the scaled backlight, not the requested one.
void LtmSwInterfaceImp::BlContStrengthFilt() {
  filt_.bl_cont_str =
      user_.bl_to_cont_str_enable
          ? Clamp(LinearLUTIntp(backlight_to_contrast_strength_table_, filt_.out_backlight), 0,
                  kStrengthMax)
          : kStrengthMax;
}

// A strength of 256 stands for 1.0, so dividing the product by 65536 leaves the result on the same
// scale: 128 * 256 * 256 gives 128. A user strength above 256 can make up for a weak ambient one,
// but the target stops at 256. In OffPending the target is 0, which fades the effect out.
void LtmSwInterfaceImp::AlphaTargetVal() {
  if (InState(kLtmSwStateOffPending)) {
    filt_.alpha_target = 0;
  } else {
    const uint64_t p = uint64_t{filt_.als_cont_str} * filt_.bl_cont_str * user_.user_str;
    filt_.alpha_target = static_cast<uint32_t>(std::min<uint64_t>(p / 65536, kAlphaMax));
  }
  MIVO_LOGV(&log_level_, "target alpha value %d", filt_.alpha_target);
}

// The distance is measured from the alpha now applied, not from the previous target, so it stays
// nonzero until the steps have arrived.
void LtmSwInterfaceImp::AlphaDeltaCheck() {
  filt_.alpha_target_history.Push(static_cast<int32_t>(filt_.alpha_target));
  filt_.alpha_delta = static_cast<int32_t>(filt_.alpha_target) - filt_.alpha_history.newest();
  filt_.alpha_changed = filt_.alpha_delta != 0;
}

void LtmSwInterfaceImp::UpdateAlphaTarget() {
  AlphaTargetVal();
  AlphaDeltaCheck();
  filt_.alpha_converged = !filt_.alpha_changed;
}

// The mode is stored before the repeat test, so a changed mode takes effect even with the same
// strength. Mode 0 only stores the two fixed strengths and leaves the alpha target alone.
int LtmSwInterfaceImp::SetUserControlValue(const LtmPayload& in) {
  const LtmUserCtrlInfo* info = Usable<LtmUserCtrlInfo>(in);
  if (info == nullptr) return -EINVAL;
  user_.user_ctrl_mode = info->mode;
  if (info->mode == 0) {
    user_in_str_ = info->in;
    user_out_str_ = info->out;
    return 0;
  }
  if (info->in == user_.user_history.newest()) return 0;
  // The history keeps the raw value while user_str is capped: 600 is stored as 600 and used as
  // 511, so a second 600 is still recognised as a repeat.
  user_.user_history.Push(info->in);
  user_.user_str = std::min(info->in, kUserStrengthMax);
  if (tune_.str_mode != 0) {
    UpdateAlphaTarget();
  } else {
    filt_.alpha_converged = false;  // a Converged state returns to Converging
  }
  return 0;
}

// Recomputes both paths from the samples held, with the values held now.
int LtmSwInterfaceImp::SetUserMode(const LtmPayload& in) {
  uint32_t count = 0;
  const std::string* mode = Usable<std::string>(in, nullptr, &count);
  if (mode == nullptr) {
    MIVO_LOGE("failed to GetPayload, array_size %u", count);
    return -EINVAL;
  }
  int ret = RunAlsPath();
  if (ret != 0) return ret;
  RunBlPath();
  UpdateAlphaTarget();
  filt_.bl_scale_converged =
      filt_.bl_scale_history.newest() == static_cast<int32_t>(filt_.target_bl_scale);
  MIVO_LOGV(&log_level_, "re-calculate alpha and bl scale conv val done with new mode %s",
            mode->c_str());
  return 0;
}
