// Ambient-light, backlight, user-control and user-mode samples: the filters that
// turn them into the three strengths, the alpha target and the backlight-scale
// target.

#include <sys/types.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <limits>
#include <string>

#include "ltm_sw_interface_imp.h"
#include "ltm_table_lookup.h"

// Turns ambient-light, backlight and user samples into the targets that the per-frame code steps
// toward. SetAls and SetBl push a sample, run its chain of filters and refresh the alpha target;
// SetUserMode runs both chains again on the samples already held. The stages pass their results
// through member fields, so each relies on the one before it having run. The three strengths meet
// in AlphaTargetVal, and the convergence flags say whether the applied alpha and scale have
// reached their targets.
#define MIVO_LOG_CLASS "LtmSwInterfaceImp"

namespace {

constexpr int32_t kMaxLux = 100000;
constexpr int32_t kAlphaMax = 256;
constexpr int32_t kStrengthMax = 256;
constexpr uint32_t kUserStrengthMax = 511;
constexpr int32_t kScaleOne = 1024;

// The bounds are applied in 64 bits, before the cast, so an out-of-range value saturates instead
// of wrapping.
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

int32_t RowValue(uint32_t y) {
  return static_cast<int32_t>(std::min<uint32_t>(y, std::numeric_limits<int32_t>::max()));
}

}  // namespace

// A failed lookup is returned as a negative number in place of a value, so each caller has to
// bring the result into its own range. The strength filters clamp it to 0.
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

// Small changes are ignored so that flicker in the light does not move the tone curve. The bias
// softens the test in the dark: with the default 50, a change from 2 to 8 lux is 58/52 = 1.12,
// below the default threshold of 1.2, although the raw ratio is 4.
int LtmSwInterfaceImp::SetAls(const LtmPayload& in) {
  const uint64_t* value = Usable<uint64_t>(in);
  if (value == nullptr) return -EINVAL;
  int32_t lux = static_cast<int32_t>(static_cast<uint32_t>(*value));
  MIVO_LOGV(&log_level_, "incoming ALS value %d", lux);
  lux = Clamp(lux, 0, kMaxLux);
  const int64_t a = int64_t{lux} + als_bias_level_;
  const int64_t b = int64_t{als_history_.newest()} + als_bias_level_;
  const float ratio = static_cast<float>(std::max(a, b)) / static_cast<float>(std::min(a, b));
  // The comparison uses the last accepted lux, so a slow drift adds up until it passes the
  // threshold. Zero is exempt, which is why the first sample after ResetFilterState gets through.
  if (ratio < als_thresh_level_ && als_history_.newest() != 0) {
    als_ratio_valid_ = false;
    last_als_ = static_cast<uint64_t>(lux);
    return 0;
  }
  als_ratio_valid_ = true;
  als_history_.Push(lux);
  // When the path fails, the new lux is already in the history, but the alpha target and last_als_
  // keep their earlier values.
  int ret = RunAlsPath();
  if (ret != 0) return ret;
  UpdateAlphaTarget();
  last_als_ = static_cast<uint64_t>(lux);
  return 0;
}

// The strength is written only by the last stage, so an error on gamma_ or max_lux_ leaves the
// previous strength in force. max_lux_ acts only as a gate here; no stage computes with it.
int LtmSwInterfaceImp::RunAlsPath() {
  DeltaFiltAls();
  RecursiveAlsFilt();
  if (gamma_ == 0.0f) return -EINVAL;
  NonLinearTransform();
  LevelFilt();
  if (max_lux_ == 0) return -EINVAL;
  NonLinearInvTransform();
  AlsContStrengthFilt();
  return 0;
}

void LtmSwInterfaceImp::DeltaFiltAls() {
  // The history starts at 0 and receives lux no larger than kMaxLux, so this limit never holds a
  // change back.
  als_history_.newest() = StepToward(als_history_.previous(), als_history_.newest(), kMaxLux);
}

// The output depends on its own previous value, so each run moves it, even one that SetUserMode
// starts with an unchanged lux. At the fixed weight of 0.975 a run covers 2.5 percent of the
// remaining distance.
void LtmSwInterfaceImp::RecursiveAlsFilt() {
  als_window_.Push(als_history_.newest());
  const float newest = static_cast<float>(als_window_.newest());
  if ((als_tf_mode_ & 1) == 0) {
    als_filtered_ = newest;
    return;
  }
  const float w = AlsFilterWeight();
  als_filtered_ = w * als_filtered_ + (1.0f - w) * newest;
}

// The noisier the window, the heavier the smoothing. The weight stays within
// 0..1 whatever the table holds, so the filter cannot diverge.
float LtmSwInterfaceImp::AlsFilterWeight() {
  if (als_tf_wt_mode_ != 1) return als_fixed_weight_;
  int64_t sum = 0;
  for (int32_t e : als_window_.v) sum += e;
  const float mean = static_cast<float>(sum) / 3.0f;
  float squares = 0.0f;
  for (int32_t e : als_window_.v) {
    const float d = static_cast<float>(e) - mean;
    squares += d * d;
  }
  const float sd = std::sqrt(squares / 2.0f);
  const int32_t lookup =
      LookupLastRowClamped(als_weight_table_, static_cast<int32_t>(TruncToU32(sd)));
  const float w = static_cast<float>(static_cast<uint32_t>(lookup)) / 100.0f;
  return std::min(std::max(w, 0.0f), 1.0f);
}

// Relies on RunAlsPath having refused a gamma of 0. Without bit 1 the value is only truncated to
// an integer and stored.
void LtmSwInterfaceImp::NonLinearTransform() {
  float v = als_filtered_;
  if ((als_tf_mode_ & 2) != 0) v = std::pow(v, 1.0f / gamma_);
  als_transformed_history_.Push(TruncToI32(v));
}

// While the latch is open the output stays at level_ref_, whatever the light does. Once
// level_count_ reaches its limit the latch closes, and from the next run on samples pass straight
// through until ResetFilterState opens it again.
void LtmSwInterfaceImp::LevelFilt() {
  const int32_t x = als_transformed_history_.newest();
  if ((als_tf_mode_ & 4) == 0 || level_latched_) {
    level_out_ = x;
    return;
  }
  const int64_t excursion = std::abs(int64_t{x} - level_ref_);
  // Counting down rather than clearing lets a single near sample delay the latch without
  // discarding the evidence so far: far, far, near, far leaves the count at 2.
  if (excursion > level_threshold_) {
    ++level_count_;
  } else if (level_count_ > 0) {
    --level_count_;
  }
  if (level_count_ >= level_count_limit_) {
    level_recorded_ = level_ref_;
    level_latched_ = true;
    level_count_ = 0;
  }
  level_out_ = level_ref_;
}

// Undoes the compression, because the ambient strength table is indexed in lux.
void LtmSwInterfaceImp::NonLinearInvTransform() {
  float v = static_cast<float>(level_out_);
  if ((als_tf_mode_ & 2) != 0) v = std::pow(v, gamma_);
  als_final_ = TruncToI32(v);
}

// Switched off, the strength is the full 256, which is neutral in the alpha product. Switched on,
// the default table gives 128 at 1000 lux.
void LtmSwInterfaceImp::AlsContStrengthFilt() {
  als_cont_str_ = als_to_cont_str_enable_
                      ? Clamp(LinearLUTIntp(ambient_light_to_contrast_strength_table_,
                                            als_final_),
                              0, kStrengthMax)
                      : kStrengthMax;
}

// Every valid sample runs the path; there is no ratio test as in SetAls. A repeated backlight
// value therefore still moves the scale one step closer to its target.
int LtmSwInterfaceImp::SetBl(const LtmPayload& in) {
  const uint64_t* value = Usable<uint64_t>(in);
  if (value == nullptr) return -EINVAL;
  int32_t bl = static_cast<int32_t>(static_cast<uint32_t>(*value));
  MIVO_LOGV(&log_level_, "incoming backlight value %d", bl);
  bl_history_.Push(Clamp(bl, 0, max_panel_bl_));
  RunBlPath();
  UpdateAlphaTarget();
  bl_scale_converged_ = bl_scale_history_.newest() == static_cast<int32_t>(target_bl_scale_);
  return 0;
}

// BlPowerReductionVal sets the target, BlScaleTempFilt steps toward it and computes
// out_backlight_, and BlContStrengthFilt reads that result. Another order would use values from
// the previous sample.
void LtmSwInterfaceImp::RunBlPath() {
  DeltaFiltBl();
  BlPowerReductionVal();
  BlScaleTempFilt(bl_thresh_level_);
  BlContStrengthFilt();
}

void LtmSwInterfaceImp::DeltaFiltBl() {
  bl_history_.newest() =
      StepToward(bl_history_.previous(), bl_history_.newest(), max_panel_bl_);
}

// Works out the scale that brings the requested backlight down to the table's value. At 255 the
// default row gives 217 * 1024 / 255 = 871 after truncation. With reduction off the target is
// 1024, so the applied scale climbs back in steps, and bl_scale_valid_ turns false.
void LtmSwInterfaceImp::BlPowerReductionVal() {
  const int32_t bl = bl_history_.newest();
  int32_t scale = kScaleOne;
  if (bl_reduction_enable_ && bl >= 1) {
    const int32_t r = Clamp(LookupLastRowClamped(backlight_reduction_table_, bl), 0,
                            max_panel_bl_);
    scale = TruncToI32(static_cast<float>(r) * 1024.0f / static_cast<float>(bl));
  }
  target_bl_scale_ = static_cast<uint32_t>(Clamp(scale, 0, kScaleOne));
  bl_scale_valid_ = bl_reduction_enable_;
}

// The step is a parameter because samples pass bl_thresh_level_ while frames pass the size from
// StepSize. Each call pushes one history entry and leaves the applied scale, not the target, as
// the newest.
void LtmSwInterfaceImp::BlScaleTempFilt(uint32_t step) {
  bl_scale_history_.Push(static_cast<int32_t>(target_bl_scale_));
  const int32_t scale = Clamp(
      StepToward(bl_scale_history_.previous(), bl_scale_history_.newest(), step), 0, kScaleOne);
  bl_scale_history_.newest() = scale;
  const float out = static_cast<float>(scale) * static_cast<float>(bl_history_.newest()) *
                    (1.0f / 1024.0f);
  out_backlight_ = Clamp(TruncToI32(out), 0, max_panel_bl_);
  bl_scale_ = static_cast<uint64_t>(scale);
  MIVO_LOGV(&log_level_, "output backlight value %d", out_backlight_);
}

// The backlight strength follows the scaled backlight, not the requested one.
void LtmSwInterfaceImp::BlContStrengthFilt() {
  bl_cont_str_ =
      bl_to_cont_str_enable_
          ? Clamp(LinearLUTIntp(backlight_to_contrast_strength_table_, out_backlight_), 0,
                  kStrengthMax)
          : kStrengthMax;
}

// The product is formed in 64 bits, since 256 * 256 * 511 is scaled down only afterwards. That
// case gives 511 and is cut to 256, while an ambient strength of 64 with a user strength of 511
// gives 127.
void LtmSwInterfaceImp::AlphaTargetVal() {
  if (InState(kLtmSwStateOffPending)) {
    alpha_target_ = 0;
  } else {
    const uint64_t p = uint64_t{als_cont_str_} * bl_cont_str_ * user_str_;
    alpha_target_ = static_cast<uint32_t>(std::min<uint64_t>(p / 65536, kAlphaMax));
  }
  MIVO_LOGV(&log_level_, "target alpha value %d", alpha_target_);
}

// The delta is positive when alpha has to rise. AlphaTempFilt takes its direction from this sign
// and its end point from this size.
void LtmSwInterfaceImp::AlphaDeltaCheck() {
  alpha_target_history_.Push(static_cast<int32_t>(alpha_target_));
  alpha_delta_ = static_cast<int32_t>(alpha_target_) - alpha_history_.newest();
  alpha_changed_ = alpha_delta_ != 0;
}

// The flag is derived anew on each call, so a target that moves away from the applied alpha clears
// an earlier convergence.
void LtmSwInterfaceImp::UpdateAlphaTarget() {
  AlphaTargetVal();
  AlphaDeltaCheck();
  alpha_converged_ = !alpha_changed_;
}

// Mode 0 takes a fixed pair of strengths, which the frame code inverts and outputs without
// filtering. In other modes only a value that differs from the last one has an effect, and it is
// limited to 511.
int LtmSwInterfaceImp::SetUserControlValue(const LtmPayload& in) {
  const LtmUserCtrlInfo* info = Usable<LtmUserCtrlInfo>(in);
  if (info == nullptr) return -EINVAL;
  user_ctrl_mode_ = info->mode;
  if (info->mode == 0) {
    user_in_str_ = info->in;
    user_out_str_ = info->out;
    return 0;
  }
  if (info->in == user_history_.newest()) return 0;
  user_history_.Push(info->in);
  user_str_ = std::min(info->in, kUserStrengthMax);
  // With str_mode_ set, the target can be refreshed at once, since the user strength is one of its
  // three factors.
  if (str_mode_ != 0) {
    UpdateAlphaTarget();
  } else {
    alpha_converged_ = false;  // a Converged state returns to Converging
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
  bl_scale_converged_ = bl_scale_history_.newest() == static_cast<int32_t>(target_bl_scale_);
  MIVO_LOGV(&log_level_, "re-calculate alpha and bl scale conv val done with new mode %s",
            mode->c_str());
  return 0;
}
