/*
 * Carries a switched-off feature through its fade-out to Off, or back on when kLtmOn arrives
 * first. ProcessOps applies the control's curves until a frame converges and then stops for the
 * histogram-off event; kLtmHistOff completes the move to Off. ProcessOps, kLtmOn and kLtmHistOff
 * all decide by AlgoOn's flag for the running feature, which tells whether the fade-out is still
 * under way. kLtmSuspend skips the wait and goes to Off directly.
 */
#include "ltm/feature/states/ltm_off_pending.h"

#include <cerrno>

#define MIVO_LOG_CLASS "LtmFeatureState"

namespace ltmfeature {

LtmOffPending::LtmOffPending(LtmFeatureStateOps* feature) : LtmFeatureStateBase(feature) {
  if (feature == nullptr) return;
  state_name_ = "LtmOffPending";
  event_level_ = 1;
  AddMasks({0, 1, 16}, {7, 8, 10, 12, 13, 14, 20, 46}, {7, 8, 10, 13, 20, 28}, {0}, {});
}

int LtmOffPending::SetParameter(LtmSwParams id, const LtmPayload& payload) {
  return RunSetProtocol(id, payload);
}

// The fade-out's first converged frame switches the hardware off; frames that still
// come are answered as converged with nothing valid. While histograms are still on
// (the control was off before the fade-out began, or the switch-off was refused),
// such a frame switches them off: the histogram-off event could not come otherwise.
int LtmOffPending::ProcessOps(LtmSwOps op, const LtmPayload& in, LtmPayload* out) {
  std::array<bool, 2> on{};
  int ret = AlgoOn(&on);
  if (ret != 0) return ret;
  if (!on[feature_->RunningFeature()]) {
    LtmOutput* output = OutputOf(out);
    if (output == nullptr) {
      MIVO_LOGE("failed to get payload, ret %d", -EINVAL);
      return -EINVAL;
    }
    MarkNothingValid(output);
    MIVO_LOGV(log_level_, "Ignore cmd %d in state %s waiting for hist-off event", op,
              state_name_.c_str());
    if (feature_->HistogramOn()) {
      ret = StopForHistOff();
      if (ret != 0) return ret;
    }
    // This is the answer when all went well; a refused StopForHistOff returns its own code above,
    // and while HistogramOn stays true a later frame tries again.
    return -ESHUTDOWN;
  }
  ret = BaseProcessOps(op, in, out);
  if (ret != 0) return ret;
  LtmOutput* output = OutputOf(out);
  if (output == nullptr) return -EINVAL;
  // For frames whose converged flag reads 0, 0, 1, the first two have their curves applied here;
  // the third goes on to StopForHistOff and ends with -ESHUTDOWN.
  if (!output->converged) return ApplyCurves(*output);
  ret = StopForHistOff();
  return ret != 0 ? ret : -ESHUTDOWN;
}

int LtmOffPending::PreSetParam(LtmSwParams id, const LtmPayload&, Rollbacks*, bool*) {
  if (id != kLtmOn) return 0;
  std::array<bool, 2> on{};
  int ret = AlgoOn(&on);
  if (ret != 0) return ret;
  // A control whose algorithm is already off must not get this kLtmOn: OnAgain goes through
  // InputPending instead, and clears the bit when it gets there.
  if (!on[feature_->RunningFeature()]) skip_mask_.set(kLtmOn);
  return 0;
}

int LtmOffPending::PostSetParam(LtmSwParams id, const LtmPayload& payload, Rollbacks* rollbacks,
                                bool* clear_received) {
  int ret = 0;
  switch (id) {
    case kLtmOn:
      return OnAgain(rollbacks, clear_received);
    case kLtmSuspend:
      *clear_received = true;
      return SuspendToOff();
    case kLtmQueueUva:
      return QueueBuffer(payload, "payload");
    case kLtmLuxStartPoint: {
      auto* lux = payload.As<uint64_t>();
      if (lux == nullptr) {
        MIVO_LOGE("failed to get payload ret %d", -EINVAL);
        return -EINVAL;
      }
      unsigned long start = *lux;
      ret = feature_->SetLuxStartPoint(start);
      if (ret != 0) MIVO_LOGE("Set lux start point failed ret %d", ret);
      return ret;
    }
    case kLtmHistOff:
      return HistOff(clear_received);
    case kLtmUserMode: {
      auto* mode = payload.As<std::string>();
      if (mode == nullptr) {
        MIVO_LOGE("failed to get payload ret %d", -EINVAL);
        return -EINVAL;
      }
      // An unknown name is refused now: Run could never apply it.
      ret = feature_->CheckUserMode(payload);
      if (ret != 0) return ret;
      // Only the name is kept here; LtmRun::ProcessOps applies it ahead of a frame's own work once
      // the feature is back in Run.
      feature_->SetPendingUserMode(*mode);
      MIVO_LOGV(log_level_, "cache mode name %s state %s", mode->c_str(), state_name_.c_str());
      return 0;
    }
    case kLtmRoi:
      ret = feature_->SetRoiConfig(payload);
      if (ret != 0) MIVO_LOGE("set roi config failed ret %d", ret);
      return ret;
    default:
      return 0;
  }
}

int LtmOffPending::OnAgain(Rollbacks* rollbacks, bool* clear_received) {
  std::array<bool, 2> on{};
  int ret = AlgoOn(&on);
  if (ret != 0) return ret;
  // A control that is still fading can carry on in Run, with no new sensor or hardware step. The
  // exception is DRE while HDR is present, which Run would switch off again: with DRE running, its
  // flag on and HdrPresent true, the condition is false and the way leads through InputPending.
  if (on[feature_->RunningFeature()] && !(feature_->HdrPresent() && on[FeatureDre])) {
    feature_->EnterState(LtmStateId::kRun);
    MIVO_LOGV(log_level_, "state change from OffPending to Run");
    *clear_received = true;
    ret = feature_->UpdateBackLight();
    if (ret != 0) MIVO_LOGE("failed to update BackLight ret %d", ret);
    return ret;
  }
  ret = feature_->AlsControl(true);
  if (ret != 0) {
    MIVO_LOGE("failed to enable ALS sensor ret %d state %s", ret, state_name_.c_str());
    return ret;
  }
  rollbacks->push_back(SwitchOffLater(&LtmFeatureStateOps::AlsControl));
  feature_->EnterState(LtmStateId::kInputPending);
  skip_mask_.reset(kLtmOn);
  MIVO_LOGV(log_level_, "state change from OffPending to InputPending");
  *clear_received = true;
  return 0;
}

// Leaves without waiting for convergence or the histogram-off event. The control is told to stop
// first, then sensor, partial update, histograms and hardware follow; their results do not hold up
// the change of state, and the call returns 0.
int LtmOffPending::SuspendToOff() {
  BaseSetEmpty(kLtmOff);
  feature_->AlsControl(false);
  feature_->PuControl(false);
  feature_->HistogramControl(false);
  feature_->HwInit(false);
  feature_->EnterState(LtmStateId::kOff);
  OffReset();
  MIVO_LOGV(log_level_, "state change from OffPending to Off");
  feature_->TriggerUpdate();
  return 0;
}

// The same full reset as every other way into Off, the DRE lux end point included.
int LtmOffPending::HistOff(bool* clear_received) {
  std::array<bool, 2> on{};
  int ret = AlgoOn(&on);
  if (ret != 0) return ret;
  // An event that comes while the running control is still on changes nothing: the fade-out goes
  // on and the state stays OffPending.
  if (on[feature_->RunningFeature()]) return 0;
  // Visibility is the running feature after this, even when it was DRE that faded out. The flag
  // test above has to come first, since it asks about the control that was fading.
  feature_->SetRunningFeature(FeatureVisibility);
  feature_->PuControl(false);
  // OffReset tries a refused give-back once more and returns what stays refused.
  ret = OffReset();
  *clear_received = true;
  MIVO_LOGV(log_level_, "hist off done transition to off state");
  // The move to Off happens even when OffReset returned an error; the caller still gets that error
  // from the return below.
  feature_->EnterState(LtmStateId::kOff);
  feature_->TriggerUpdate();
  return ret;
}

}  // namespace ltmfeature
