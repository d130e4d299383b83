/*
 * Drives the running control frame by frame and keeps it matched to the region of the stored lux.
 * ProcessOps applies a cached user mode, runs the control and then either applies its curves or,
 * on a converged frame, lets FollowLux compare the region with the algorithms that are on.
 * FollowLux takes at most one step per frame, so a change of control spans several: stop the old
 * one, let it fade, start the new one. A failed step changes no state and asks for another frame.
 */
#include "ltm/feature/states/ltm_run.h"

#include <cerrno>

#define MIVO_LOG_CLASS "LtmFeatureState"

namespace ltmfeature {

LtmRun::LtmRun(LtmFeatureStateOps* feature) : LtmFeatureStateBase(feature) {
  if (feature == nullptr) return;
  state_name_ = "LtmRun";
  event_level_ = 1;
  AddMasks({0, 1, 16}, {1, 7, 8, 10, 12, 13, 14, 15, 20, 32, 46}, {12, 20}, {0}, {});
  // A set of one of these ids asks for a new frame even when the output has converged; RefreshStep
  // reads the mask, and PostAls rewrites the kLtmAlsControl bit for each value it handles.
  for (uint32_t id : {8, 13, 25, 28, 29, 39, 46}) refresh_mask_.set(id);
}

int LtmRun::SetParameter(LtmSwParams id, const LtmPayload& payload) {
  return RunSetProtocol(id, payload);
}

// Per frame: one text test, the control's frame, one flag test; the region logic
// runs only on converged frames.
int LtmRun::ProcessOps(LtmSwOps op, const LtmPayload& in, LtmPayload* out) {
  if (!feature_->PendingUserMode().empty()) {
    int ret = ApplyPendingMode();
    if (ret != 0) return ret;
  }
  int ret = BaseProcessOps(op, in, out);
  // An error here may only mean that the control has faded out, so FrameWithoutControl decides
  // whether it is passed on.
  if (ret != 0) return FrameWithoutControl(ret, out);
  LtmOutput* output = OutputOf(out);
  if (output == nullptr) return -EINVAL;
  return output->converged ? ConvergedFrame() : ApplyCurves(*output);
}

// A running control that has faded out refuses frames. Such a frame counts as
// converged, so that the switch to the other control that failed on an earlier
// frame is tried again instead of every later frame failing.
int LtmRun::FrameWithoutControl(int refused, LtmPayload* out) {
  LtmOutput* output = OutputOf(out);
  // While the running control is on, the refusal is an error of its own and goes back unchanged.
  if (output == nullptr || RunningOn()) return refused;
  MarkNothingValid(output);
  return ConvergedFrame();
}

// A mode that cannot be applied is dropped: it would fail every frame.
int LtmRun::ApplyPendingMode() {
  LtmPayload payload;
  int ret = FillPayload(&payload, feature_->PendingUserMode());
  // Failing to build the payload says nothing against the mode, so the name stays cached for the
  // next frame, unlike after a refused SetUserMode.
  if (ret != 0) return ret;
  ret = feature_->SetUserMode(payload);
  if (ret != 0) {
    MIVO_LOGE("failed to set user mode");
    feature_->SetPendingUserMode(std::string());
    return ret;
  }
  ret = BaseSetParameter(kLtmUserMode, payload);
  if (ret != 0) MIVO_LOGE("failed to set kLtmUserMode");
  return ret;
}

// A switch that failed asks for another frame, which tries again.
int LtmRun::ConvergedFrame() {
  int ret = FollowLux();
  // -ESHUTDOWN is left out because it means that DisableHw has already entered InputPending and
  // triggered the update itself.
  if (ret != 0 && ret != -ESHUTDOWN) feature_->TriggerUpdate();
  return ret;
}

// Example: the stored lux is in the DRE range while visibility is on. The first converged frame
// turns visibility off and returns; once it has faded and both flags are false, a later converged
// frame reaches TurnOnFeature for DRE.
int LtmRun::FollowLux() {
  std::array<bool, 2> on{};
  int ret = AlgoOn(&on);
  if (ret != 0) return ret;
  const uint64_t lux = feature_->LastLux();
  const bool dre = feature_->AlsInDreRange(lux);
  const bool visibility = feature_->AlsInVisibilityRange(lux);
  if (dre && !on[FeatureDre]) {
    if (on[FeatureVisibility]) {
      ret = TurnOffFeature();
      if (ret != 0) MIVO_LOGE("LtmRun::failed to turn off %s, ret %d", "FeatureVisibility", ret);
      return ret;
    }
    if (!feature_->HdrPresent()) {
      ret = TurnOnFeature(FeatureDre);
      if (ret != 0) MIVO_LOGE("LtmRun::failed to turn on %s, ret %d", "FeatureDre", ret);
      return ret;
    }
    // There is no return here: with HDR present DRE may not start and nothing else is on, so
    // control falls through to DisableHw.
    MIVO_LOGV(log_level_, "hdr_present_ %d", feature_->HdrPresent() ? 1 : 0);
  } else if (visibility && !on[FeatureVisibility]) {
    if (on[FeatureDre]) {
      ret = TurnOffFeature();
      if (ret != 0) MIVO_LOGE("LtmRun::failed to turn off %s, ret %d", "FeatureDre", ret);
      return ret;
    }
    ret = TurnOnFeature(FeatureVisibility);
    if (ret != 0) MIVO_LOGE("LtmRun::failed to turn on %s, ret %d", "FeatureVisibility", ret);
    return ret;
  } else if (dre || visibility) {
    return 0;
  }
  // Reached when the lux lies in neither range, or in the DRE range with HDR present and no
  // control on.
  ret = DisableHw();
  if (ret != 0) {
    MIVO_LOGE("Failed to disable HW and move to InputPending");
    return ret;
  }
  return -ESHUTDOWN;
}

// Switches histograms off before the hardware and enters InputPending only when both have
// succeeded. A refusal therefore leaves the state in Run, and ConvergedFrame asks for a frame that
// tries again.
int LtmRun::DisableHw() {
  int ret = feature_->HistogramControl(false);
  if (ret != 0) {
    MIVO_LOGI(log_level_, "disabling histogram failed ret %d", ret);
    return ret;
  }
  ret = feature_->HwInit(false);
  if (ret != 0) {
    MIVO_LOGI(log_level_, "failed to set HwInit ret %d", ret);
    return ret;
  }
  feature_->EnterState(LtmStateId::kInputPending);
  MIVO_LOGV(log_level_, "state change from Run to InputPending");
  feature_->TriggerUpdate();
  return 0;
}

int LtmRun::TurnOffFeature() {
  std::array<bool, 2> on{};
  int ret = AlgoOn(&on);
  if (ret != 0) return ret;
  if (!on[FeatureVisibility] && !on[FeatureDre]) return 0;
  // The control to stop is picked by its flag, not by RunningFeature. Visibility is looked at
  // first; with neither flag set the function has already returned 0, so calling it with nothing
  // on does no harm.
  const LtmFeatureType stop = on[FeatureVisibility] ? FeatureVisibility : FeatureDre;
  const char* name = LtmFeatureStateOps::GetFeatureName(stop);
  MIVO_LOGV(log_level_, "LtmRun::turn off %s", name);
  LtmPayload empty;
  ret = feature_->Control(stop)->SetParameter(kLtmOff, empty);
  if (ret != 0) MIVO_LOGE("Failed to turn off %s, ret %d", name, ret);
  return ret;
}

// Any failure stops the new control again and puts the previous running control
// back, so that the next converged frame retries from where it was.
int LtmRun::TurnOnFeature(LtmFeatureType type) {
  MIVO_LOGV(log_level_, "LtmRun::turn on %s", LtmFeatureStateOps::GetFeatureName(type));
  const LtmFeatureType old = feature_->RunningFeature();
  feature_->SetRunningFeature(type);
  int ret = StartRunning(type);
  if (ret == 0) return 0;
  // The running feature is already the new type, so this asks whether the new control got as far
  // as being on. A failed gain setup comes before kLtmOn and leaves nothing to stop; a failed
  // configuration comes after it and does.
  if (RunningOn()) StopControlNow(type);
  feature_->SetRunningFeature(old);
  return ret;
}

// Brings a control up in a fixed order: unsharp gain, on, configuration, backlight, lux, gamma.
// The first error ends the sequence, and the undoing is left to TurnOnFeature. A received_mask_
// bit is set only after its own set has succeeded, so the record holds nothing the control
// refused.
int LtmRun::StartRunning(LtmFeatureType type) {
  const char* name = LtmFeatureStateOps::GetFeatureName(type);
  int ret = feature_->ConfigureUnsharpGain(type);
  if (ret != 0) {
    MIVO_LOGE("Failed to configure unsharp gain ret %d", ret);
    return ret;
  }
  LtmSwIntf* control = feature_->Control(type);
  LtmPayload empty;
  ret = control->SetParameter(kLtmOn, empty);
  if (ret != 0) {
    MIVO_LOGE("LtmRun::SetParameter kLtmOn failed for %s ret %d", name, ret);
    return ret;
  }
  received_mask_.set(kLtmOn);
  LtmPayload config_payload;
  LtmSwConfig* config = nullptr;
  ret = config_payload.CreatePayload(config);
  if (ret != 0) {
    MIVO_LOGE("payload create failed ret %d", ret);
    return ret;
  }
  ret = feature_->GetSwConfig(kLtmSwConfig, &config_payload);
  if (ret != 0) {
    MIVO_LOGE("LtmRun::GetSwConfig failed ret %d state %s", ret, state_name_.c_str());
    return ret;
  }
  ret = control->SetParameter(kLtmSwConfig, config_payload);
  if (ret != 0) {
    MIVO_LOGE("LtmRun::SetParameter kLtmSwConfig failed for %s ret %d", name, ret);
    return ret;
  }
  received_mask_.set(kLtmSwConfig);
  ret = feature_->UpdateBackLight();
  if (ret != 0) {
    MIVO_LOGE("LtmRun::failed to get BackLight ret %d", ret);
    return ret;
  }
  // The stored lux is sent along so that the control starts from the present light, without
  // waiting for the next sensor value.
  LtmPayload lux_payload;
  ret = FillPayload(&lux_payload, feature_->LastLux());
  if (ret != 0) {
    MIVO_LOGE("payload create failed ret %d", ret);
    return ret;
  }
  ret = BaseSetParameter(kLtmAlsControl, lux_payload);
  if (ret != 0) {
    MIVO_LOGE("LtmRun::SetParameter kLtmAlsControl failed for %s ret %d", name, ret);
    return ret;
  }
  received_mask_.set(kLtmAlsControl);
  LtmPayload gamma_payload;
  ret = FillPayload(&gamma_payload, feature_->GammaTransfer());
  if (ret != 0) {
    MIVO_LOGE("LtmRun::failed to create payload for gamma, ret %d", ret);
    return ret;
  }
  ret = BaseSetParameter(kGammaTransfer, gamma_payload);
  if (ret != 0) {
    MIVO_LOGE("LtmRun::failed to set kGammaTransfer, ret %d", ret);
    return ret;
  }
  MIVO_LOGV(log_level_, "LtmRun::set kGammaTransfer successful, gamma %d",
            feature_->GammaTransfer());
  return 0;
}

}  // namespace ltmfeature
