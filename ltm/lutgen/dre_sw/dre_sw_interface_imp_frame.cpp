// The tone-mapping ratio of the DRE software control: ambient light sets its
// target, the backlight's nits bound it, and each frame moves the applied ratio one
// step toward the bounded target and turns it into the generator's alpha and a
// backlight scale.

#include <algorithm>
#include <cerrno>
#include <string>

#include "debug_handler.h"
#include "ltm/lutgen/dre_sw/dre_sw_interface_imp.h"

#define MIVO_LOG_CLASS "DreSwInterfaceImp"

namespace {

// Brackets one frame's work on the host's trace hook.
class FrameTrace {
 public:
  // The destructor ends the trace, so each return from the traced function closes it, the early
  // error returns included.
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
  // Only the low 32 bits count, read as signed: 0xFFFFFFFF becomes -1, which the clamp below turns
  // into 0 lux.
  int32_t lux = static_cast<int32_t>(static_cast<uint32_t>(*value.data));
  MIVO_LOGV(&log_level_, "incoming ALS value %d", lux);
  lux = std::clamp(lux, 0, dre::sw::kMaxLux);
  // The comparison is with the last accepted reading, not the last received one, so a slow drift
  // adds up until it passes the threshold.
  const int32_t last_lux = ctl_.als_history[1];
  const float ratio = dre::sw::AlsChangeRatio(lux, last_lux, ctl_.als_offset);
  // With offset 50 and threshold 1.2, after 100 lux a reading of 120 gives 170/150 = 1.13 and is
  // ignored, while 130 gives 180/150 = 1.2 and is taken. A last value of 0 accepts any reading,
  // which lets the first one in.
  if (ratio >= ctl_.als_ratio_thres || last_lux == 0) {
    als_ratio_valid_ = true;
    ctl_.als_history = {last_lux, lux};
    // The order matters: the target feeds the limit, and the limited ratio feeds the delta.
    MapAlsToTmRatio();
    LimitTmRatio();
    TmRatioDeltaToTarget();
  } else {
    als_ratio_valid_ = false;
  }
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
  ctl_.backlight =
      static_cast<uint32_t>(std::clamp(backlight, 0, static_cast<int32_t>(max_panel_bl_)));
  // A new backlight moves only the nits limit; the ambient target stays, so MapAlsToTmRatio is not
  // needed here.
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
  // Everything is rebuilt from the stored light and backlight; the mode text is only checked and
  // logged.
  MapAlsToTmRatio();
  MapBrightnessToNitsRatio();
  LimitTmRatio();
  TmRatioDeltaToTarget();
  MIVO_LOGV(&log_level_, "re-calculate tm ratio conv done with new mode %s", mode.data->c_str());
  return 0;
}

void DreSwInterfaceImp::MapAlsToTmRatio() {
  if (InState(kLtmSwStateOffPending)) {
    ctl_.target_tm_ratio = dre::sw::kTmRatioUnity;
  } else {
    const uint32_t boost =
        LinearLutIntp(als_to_boost_table_, static_cast<uint32_t>(ctl_.als_history[1]));
    ctl_.target_tm_ratio = dre::sw::TargetRatioFromBoost(boost);
  }
  MIVO_LOGV(&log_level_, "unconstrained target tm ratio %d", ctl_.target_tm_ratio);
}

// The lower of the two wins: a target of 512 under a limit of 384 gives 384. The limit starts at
// kTmRatioMax, so it does not bind before a backlight has been set.
void DreSwInterfaceImp::LimitTmRatio() {
  ctl_.constrained_tm_ratio = std::min(ctl_.target_tm_ratio, ctl_.nits_ratio_limit);
  MIVO_LOGV(&log_level_, "constrained target tm ratio %d", ctl_.constrained_tm_ratio);
}

// Measured against the ratio last applied. That is 0 before the first frame, so the control cannot
// count as converged until a frame has applied a ratio.
void DreSwInterfaceImp::TmRatioDeltaToTarget() {
  ctl_.tm_ratio_delta = dre::sw::RatioDelta(ctl_.constrained_tm_ratio, ctl_.tm_ratio_history[1]);
  ctl_.tm_converged = ctl_.tm_ratio_delta == 0;
}

// RatioStep advances the accumulator in step_state, so this may run only once a frame; an extra
// call would use up part of a later step.
int DreSwInterfaceImp::TmRatioStepSize() {
  const dre::sw::StepConfig config{ctl_.tm_ratio_step_size, ctl_.tm_ratio_max_frame_conv,
                                   ctl_.tm_ratio_step_n_phase};
  return static_cast<int>(dre::sw::RatioStep(&ctl_.step_state, config,
                                             InState(kLtmSwStateOffPending), ctl_.tm_ratio_delta));
}

// Moves the applied ratio but leaves tm_ratio_delta as it was, so the delta is stale until
// TmRatioDeltaToTarget runs again.
void DreSwInterfaceImp::TmRatioTempFilt(int step) {
  const int32_t prev = ctl_.tm_ratio_history[1];
  ctl_.tm_ratio_history = {
      prev, dre::sw::RatioAfterStep(prev, ctl_.tm_ratio_delta, static_cast<uint32_t>(step))};
  MIVO_LOGV(&log_level_, "final tm ratio %d", ctl_.tm_ratio_history[1]);
}

// The two alphas add up to 256: a ratio of 320 gives alpha 64 and in_alpha 192.
void DreSwInterfaceImp::ConvertTmRatioToAlpha() {
  ctl_.alpha = dre::sw::RatioToAlpha(ctl_.tm_ratio_history[1]);
  ctl_.in_alpha = dre::sw::kTmRatioUnity - ctl_.alpha;
  ctl_.alpha_valid = true;
  MIVO_LOGV(&log_level_, "alpha val %lu", static_cast<unsigned long>(ctl_.alpha));
}

// The limit is the largest ratio at which the raised nits stay within the panel's.
void DreSwInterfaceImp::MapBrightnessToNitsRatio() {
  // The three values are refreshed together because MapNitsToBrightnessScale reuses them on later
  // frames without asking again.
  ctl_.cur_nits = BacklightNits(ctl_.backlight);
  max_nits_ = BacklightNits(max_panel_bl_);
  min_nits_ = BacklightNits(0);
  ctl_.nits_ratio_limit = dre::sw::NitsRatioLimit(ctl_.cur_nits, min_nits_, max_nits_);
  MIVO_LOGV(&log_level_, "nits ratio limit %d", ctl_.nits_ratio_limit);
}

// With the default tables, a panel maximum of 255, backlight 128 and ratio 384, the nits rise from
// 128 to 192. They map back to level 192, and the scale is 192 * 1024 / 128 = 1536, or 1.5 in Q10.
void DreSwInterfaceImp::MapNitsToBrightnessScale() {
  const double nits =
      dre::sw::NitsAtRatio(ctl_.cur_nits, min_nits_, max_nits_, ctl_.tm_ratio_history[1]);
  uint32_t backlight = 0;
  if (!MapNitsToBacklight(nits, &backlight)) {
    backlight = LinearLutIntp(nits_to_bl_table_, dre::sw::NitsToKey(nits));
  }
  ctl_.bl_scale = dre::sw::BacklightScale(backlight, ctl_.backlight);
  ctl_.bl_scale_valid = true;
  MIVO_LOGV(&log_level_, "output backlight scale %lu", static_cast<unsigned long>(ctl_.bl_scale));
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
      *alpha = ctl_.alpha;
      ret = ltm_lut_gen_->SetParameter(kLtmAlpha, payload);
      if (ret != 0) MIVO_LOGE("failed to set alpha to LutGen, ret %d", ret);
    }
  }
  LtmPayload payload;
  bool* converge = nullptr;
  int ret = payload.CreatePayload(converge);
  if (ret != 0) {
    MIVO_LOGE("failed to create payload for alpha converge, ret %d", ret);
    return;
  }
  *converge = ctl_.tm_converged;
  ret = ltm_lut_gen_->SetParameter(kLtmAlphaConverge, payload);
  if (ret != 0) MIVO_LOGE("failed to set alpha converge to LutGen, ret %d", ret);
}

// The frame converges only when the ratio has reached its target too.
void DreSwInterfaceImp::CollectOutput(LtmOutput* output) {
  // The generator's flag can only be lowered here, not raised, so converged_ needs both the
  // generator and the ratio to have settled.
  if (!ctl_.tm_converged) output->converged = 0;
  converged_ = output->converged != 0;
  output->backlight_scale_valid = ctl_.bl_scale_valid;
  output->backlight_scale = ctl_.bl_scale;
  output->in_alpha_valid = ctl_.alpha_valid;
  output->in_alpha = ctl_.in_alpha;
  output->out_alpha_valid = 0;
}

int DreSwInterfaceImp::ProcessLutGen(const LtmPayload& in, LtmPayload* out) {
  FrameTrace trace("ProcessLutGen");
  if (out == nullptr) {
    MIVO_LOGE("Invalid output nullptr");
    return -EINVAL;
  }
  // Checked before any control state changes, so a refused frame does not move the ratio.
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
    ctl_.target_tm_ratio = dre::sw::kTmRatioUnity;
    LimitTmRatio();
    // With the last reading back at 0, SetAls takes the next one however small the change.
    ctl_.als_history = {0, 0};
  }
  // The previous frame's step and the branch above both leave the delta out of date. The converged
  // flag set here describes the ratio before this frame's step: the frame that lands on the target
  // still reports unconverged, and the next one reports convergence.
  TmRatioDeltaToTarget();
  const int step = TmRatioStepSize();
  if (!ctl_.tm_converged) TmRatioTempFilt(step);
  // This and the alpha both read the ratio just filtered, so they must follow TmRatioTempFilt.
  MapNitsToBrightnessScale();
  ConvertTmRatioToAlpha();
  // The alpha has to reach the generator before ProcessOps, or this frame's tables would be built
  // with the previous one.
  if (ctl_.alpha_valid) SendAlphaToLutGen();
  const int ret = ltm_lut_gen_->ProcessOps(kLtmProcessHist, in, out);
  CollectOutput(output.data);
  return ret;
}
