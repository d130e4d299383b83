// The tone-mapping ratio of the DRE software control: ambient light sets its
// target, the backlight's nits bound it, and each frame moves the applied ratio one
// step toward the bounded target and turns it into the generator's alpha and a
// backlight scale.

#include <algorithm>
#include <cerrno>
#include <string>

#include "debug_handler.h"
#include "dre_sw_interface_imp.h"

// Turns ambient light and backlight into a tone-mapping ratio and applies it gradually, frame by
// frame. The setters refresh the target or the nits limit, then take the smaller of the two and
// its distance from the applied ratio. ProcessLutGen moves the ratio one step, derives the
// backlight scale and alpha from it, hands alpha to the generator, runs it and completes the
// output. The second entry of tm_ratio_history_ is the applied ratio on which all of this rests.
// After any change of target or limit, LimitTmRatio must run before TmRatioDeltaToTarget.
#define MIVO_LOG_CLASS "DreSwInterfaceImp"

namespace {

// Brackets one frame's work on the host's trace hook.
class FrameTrace {
 public:
  // The destructor ends the trace, so early returns of the traced function are covered as well.
  explicit FrameTrace(const char* function) {
    if (display::DebugHandler::debug_handler_ != nullptr) {
      display::DebugHandler::debug_handler_->BeginTrace("DreSwInterfaceImp", function, "");
    }
  }
  ~FrameTrace() {
    if (display::DebugHandler::debug_handler_ != nullptr) {
      display::DebugHandler::debug_handler_->EndTrace();
    }
  }
  // A copy would end the same trace a second time.
  FrameTrace(const FrameTrace&) = delete;
  FrameTrace& operator=(const FrameTrace&) = delete;
};

}  // namespace

int DreSwInterfaceImp::SetAls(const LtmPayload& in) {
  auto value = ViewOf<uint64_t>(in);
  if (!value.ok()) {
    MIVO_LOGE("Failed to get payload, ret %d, array_size %u, als_in %p", value.ret, value.count,
              static_cast<void*>(value.data));
    return -EINVAL;
  }
  // Only the low 32 bits count, read as signed; a value with the top bit set becomes negative and
  // is clamped to 0 below.
  int32_t lux = static_cast<int32_t>(static_cast<uint32_t>(*value.data));
  MIVO_LOGV(&log_level_, "incoming ALS value %d", lux);
  lux = std::clamp(lux, 0, dre::sw::kMaxLux);
  // The comparison is with the last accepted reading, not the last received, so slow drift adds
  // up. With a threshold of 1.2, an offset of 0 and 100 lux accepted, 110 is ignored, but a
  // following 121 gives 1.21 and is taken.
  const int32_t last_lux = als_history_[1];
  const float ratio = dre::sw::AlsChangeRatio(lux, last_lux, als_offset_);
  // A stored 0 means there is no reading to compare with, so the new one is taken whatever its
  // ratio.
  if (ratio >= als_ratio_thres_ || last_lux == 0) {
    als_ratio_valid_ = true;
    als_history_ = {last_lux, lux};
    MapAlsToTmRatio();
    LimitTmRatio();
    TmRatioDeltaToTarget();
  } else {
    als_ratio_valid_ = false;
  }
  // Kept for GetAls even when the reading was too close to the accepted one to change the target.
  last_als_ = static_cast<uint64_t>(lux);
  return 0;
}

int DreSwInterfaceImp::SetBl(const LtmPayload& in) {
  auto value = ViewOf<uint64_t>(in);
  if (!value.ok()) {
    MIVO_LOGE("Failed to get payload, ret %d, array_size %u, bl_in %p", value.ret, value.count,
              static_cast<void*>(value.data));
    return -EINVAL;
  }
  const int32_t backlight = static_cast<int32_t>(static_cast<uint32_t>(*value.data));
  MIVO_LOGV(&log_level_, "incoming backlight value %d", backlight);
  // The clamp keeps the backlight inside the range that the nits lookups cover, and turns a
  // negative value into 0.
  backlight_ = static_cast<uint32_t>(std::clamp(backlight, 0, static_cast<int32_t>(max_panel_bl_)));
  MapBrightnessToNitsRatio();
  LimitTmRatio();
  TmRatioDeltaToTarget();
  return 0;
}

// The mode's own configuration arrives separately; here only the targets follow.
int DreSwInterfaceImp::SetUserMode(const LtmPayload& in) {
  auto mode = ViewOf<std::string>(in);
  if (!mode.ok()) {
    MIVO_LOGE("failed to GetPayload, ret %d, array_size %u, mode %p", mode.ret, mode.count,
              static_cast<void*>(mode.data));
    return -EINVAL;
  }
  // Both inputs are mapped again from the stored light and backlight, since the tables behind them
  // may differ in the new mode.
  MapAlsToTmRatio();
  MapBrightnessToNitsRatio();
  LimitTmRatio();
  TmRatioDeltaToTarget();
  MIVO_LOGV(&log_level_, "re-calculate tm ratio conv done with new mode %s", mode.data->c_str());
  return 0;
}

void DreSwInterfaceImp::MapAlsToTmRatio() {
  if (InState(kLtmSwStateOffPending)) {
    target_tm_ratio_ = dre::sw::kTmRatioUnity;
  } else {
    // A boost of 64 gives a target of 320, a ratio of 1.25. A failed lookup reads as a negative
    // boost and so gives 256, no boost at all.
    const uint32_t boost =
        LinearLutIntp(als_to_boost_table_, static_cast<uint32_t>(als_history_[1]));
    target_tm_ratio_ = dre::sw::TargetRatioFromBoost(boost);
  }
  MIVO_LOGV(&log_level_, "unconstrained target tm ratio %d", target_tm_ratio_);
}

void DreSwInterfaceImp::LimitTmRatio() {
  // With nits of 2 at minimum, 202 now and 302 at most, the limit is 300 / 200 * 256 = 384; a
  // target of 448 is cut to 384, while one of 320 stays.
  constrained_tm_ratio_ = std::min(target_tm_ratio_, nits_ratio_limit_);
  MIVO_LOGV(&log_level_, "constrained target tm ratio %d", constrained_tm_ratio_);
}

void DreSwInterfaceImp::TmRatioDeltaToTarget() {
  // Positive when the ratio has to rise. Before any ratio was applied the history holds 0, which
  // differs from a target of 256 or more, so the first frame takes a step.
  tm_ratio_delta_ = dre::sw::RatioDelta(constrained_tm_ratio_, tm_ratio_history_[1]);
  tm_converged_ = tm_ratio_delta_ == 0;
}

// Advances the accumulator in step_state_, so each call counts as one frame; ProcessLutGen makes
// exactly one.
int DreSwInterfaceImp::TmRatioStepSize() {
  const dre::sw::StepConfig config{tm_ratio_step_size_, tm_ratio_max_frame_conv_,
                                   tm_ratio_step_n_phase_};
  return static_cast<int>(
      dre::sw::RatioStep(&step_state_, config, InState(kLtmSwStateOffPending), tm_ratio_delta_));
}

// Relies on a delta taken against the current history entry. Delta and tm_converged_ are not
// refreshed here, so the frame whose step lands on the target still reports unconverged and the
// next one reports convergence.
void DreSwInterfaceImp::TmRatioTempFilt(int step) {
  const int32_t prev = tm_ratio_history_[1];
  tm_ratio_history_ = {prev,
                       dre::sw::RatioAfterStep(prev, tm_ratio_delta_, static_cast<uint32_t>(step))};
  MIVO_LOGV(&log_level_, "final tm ratio %d", tm_ratio_history_[1]);
}

void DreSwInterfaceImp::ConvertTmRatioToAlpha() {
  alpha_ = dre::sw::RatioToAlpha(tm_ratio_history_[1]);
  // The complement of alpha: a ratio of 320 gives alpha 64 and in_alpha_ 192. It cannot wrap, as
  // alpha is at most 256.
  in_alpha_ = dre::sw::kTmRatioUnity - alpha_;
  alpha_valid_ = true;
  MIVO_LOGV(&log_level_, "alpha val %lu", static_cast<unsigned long>(alpha_));
}

// The limit is the largest ratio at which the raised nits stay within the panel's.
void DreSwInterfaceImp::MapBrightnessToNitsRatio() {
  // These three values are kept, because MapNitsToBrightnessScale uses them again on every frame.
  cur_nits_ = BacklightNits(backlight_);
  max_nits_ = BacklightNits(max_panel_bl_);
  min_nits_ = BacklightNits(0);
  nits_ratio_limit_ = dre::sw::NitsRatioLimit(cur_nits_, min_nits_, max_nits_);
  MIVO_LOGV(&log_level_, "nits ratio limit %d", nits_ratio_limit_);
}

void DreSwInterfaceImp::MapNitsToBrightnessScale() {
  const double nits = dre::sw::NitsAtRatio(cur_nits_, min_nits_, max_nits_, tm_ratio_history_[1]);
  uint32_t backlight = 0;
  // A result of -1 means that no calibrated mapping was available, and the table answers instead.
  if (MapNitsToBacklight(nits, &backlight) == -1) {
    backlight = LinearLutIntp(nits_to_bl_table_, dre::sw::NitsToKey(nits));
  }
  // Relative to the incoming backlight: 150 mapped from a current 100 gives 150 * 1024 / 100 =
  // 1536, a scale of 1.5.
  bl_scale_ = dre::sw::BacklightScale(backlight, backlight_);
  bl_scale_valid_ = true;
  MIVO_LOGV(&log_level_, "output backlight scale %lu", static_cast<unsigned long>(bl_scale_));
}

// A payload that cannot be made or is refused costs this frame its alpha only.
void DreSwInterfaceImp::SendAlphaToLutGen() {
  {
    LtmPayload payload;
    unsigned long* alpha = nullptr;
    int ret = payload.CreatePayload(alpha);
    if (ret != 0) {
      MIVO_LOGE("failed to create payload, ret %d", ret);
    } else {
      *alpha = alpha_;
      ret = ltm_lut_gen_->SetParameter(kLtmAlpha, payload);
      if (ret != 0) MIVO_LOGE("failed to set alpha to LutGen, ret %d", ret);
    }
  }
  // The convergence flag travels in its own payload and is sent even if alpha was not.
  LtmPayload payload;
  bool* converge = nullptr;
  int ret = payload.CreatePayload(converge);
  if (ret != 0) {
    MIVO_LOGE("failed to create payload for alpha converge, ret %d", ret);
    return;
  }
  *converge = tm_converged_;
  ret = ltm_lut_gen_->SetParameter(kLtmAlphaConverge, payload);
  if (ret != 0) MIVO_LOGE("failed to set alpha converge to LutGen, ret %d", ret);
}

// The frame converges only when the ratio has reached its target too.
void DreSwInterfaceImp::CollectOutput(LtmOutput* output) {
  // Runs after the generator has written its own flag and can only clear it, never set it.
  if (!tm_converged_) output->converged = 0;
  converged_ = output->converged != 0;
  output->backlight_scale_valid = bl_scale_valid_;
  output->backlight_scale = bl_scale_;
  output->in_alpha_valid = alpha_valid_;
  output->in_alpha = in_alpha_;
  output->out_alpha_valid = 0;
}

int DreSwInterfaceImp::ProcessLutGen(const LtmPayload& in, LtmPayload* out) {
  FrameTrace trace("ProcessLutGen");
  if (out == nullptr) {
    MIVO_LOGE("Invalid output nullptr");
    return -EINVAL;
  }
  auto output = ViewOf<LtmOutput>(*out);
  if (!output.ok()) {
    MIVO_LOGE("Failed to get payload, ret %d, sz %u, dre_output %p", output.ret, output.count,
              static_cast<void*>(output.data));
    return -EINVAL;
  }
  if (InState(kLtmSwStateOffPending)) {
    // Fading out: back to the neutral ratio, applied every frame.
    output.data->needs_apply = 1;
    output.data->pcc_valid = 1;
    target_tm_ratio_ = dre::sw::kTmRatioUnity;
    LimitTmRatio();
    // Forgetting the light history makes the next reading count as a first one, accepted without
    // the ratio test.
    als_history_ = {0, 0};
  }
  // Taken afresh each frame: the previous frame moved the ratio, and the branch above may have
  // changed the target.
  TmRatioDeltaToTarget();
  const int step = TmRatioStepSize();
  if (!tm_converged_) TmRatioTempFilt(step);
  // Done for a settled ratio too, since the backlight it is relative to may have changed. Scale
  // and alpha both read the ratio after the step, so they describe the same frame.
  MapNitsToBrightnessScale();
  ConvertTmRatioToAlpha();
  if (alpha_valid_) SendAlphaToLutGen();
  // The generator runs after alpha was sent, so it works with this frame's value; the output is
  // completed even if it fails.
  const int ret = ltm_lut_gen_->ProcessOps(kLtmProcessHist, in, out);
  CollectOutput(output.data);
  return ret;
}
