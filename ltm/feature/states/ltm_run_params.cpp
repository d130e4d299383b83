// The set hooks of the Run state.

#include <cerrno>

#include "ltm/feature/states/ltm_run.h"

#define MIVO_LOG_CLASS "LtmFeatureState"

namespace ltmfeature {

// Does what has to happen before the running control sees the parameter: checks it, stores it in
// the feature, or switches controls. It can also set a skip bit, which keeps the parameter from
// the control while PostSetParam still handles it.
int LtmRun::PreSetParam(LtmSwParams id, const LtmPayload& payload, Rollbacks*,
                        bool* clear_received) {
  *clear_received = false;
  int ret = 0;
  bool handled = false;
  switch (id) {
    case kLtmAlsControl:
      return PreAls(payload);
    case kLtmUserControl:
      ret = feature_->UserControlCheck(payload, kLtmUserAlphaMode);
      if (ret != 0) {
        MIVO_LOGE("LTM user control check failed ret %d", ret);
        // The caller gets -EINVAL whatever the check returned; the original code is only in the
        // log.
        return -EINVAL;
      }
      return 0;
    case kLtmUserMode:
      ret = feature_->SetUserMode(payload);
      if (ret != 0) {
        MIVO_LOGE("Failed to set user mode");
        return ret;
      }
      // The stored lux is matched against the regions again under the new mode. Outside both
      // regions FollowRegion changes nothing and returns 0, so handled is not looked at here.
      return FollowRegion(&handled);
    case kLtmRoi:
      ret = feature_->SetRoiConfig(payload);
      if (ret != 0) MIVO_LOGE("set roi config failed ret %d", ret);
      return ret;
    default:
      return 0;
  }
}

int LtmRun::PreAls(const LtmPayload& payload) {
  auto* value = payload.As<uint64_t>();
  if (value == nullptr) {
    MIVO_LOGE("failed to get payload ret %d", -EINVAL);
    return -EINVAL;
  }
  new_lux_ = *value;
  // A lux of 0 is kept from the running control and switches nothing here; PostAls clears the bit
  // when it succeeds.
  if (new_lux_ == 0) {
    skip_mask_.set(kLtmAlsControl);
    return 0;
  }
  // The DRE range is asked first, so it would win for a value in both. A value in neither needs
  // nothing here: PostAls stops the control on entry to the gap.
  if (feature_->AlsInDreRange(new_lux_)) return PreSetRunDre();
  if (feature_->AlsInVisibilityRange(new_lux_)) return PreSetRunVisibility();
  return 0;
}

int LtmRun::PreSetRunDre() {
  // LastLux is still the previous value, as PostAls stores the new one later. With an end point of
  // 200, a previous lux of 250 and a new one of 100, DRE was on its way out, so if its algorithm
  // is still on it is told to switch on again.
  const bool was_stopping = feature_->LastLux() >= feature_->DreLuxEndPoint();
  return PreSetRun(FeatureVisibility, FeatureDre, was_stopping);
}

int LtmRun::PreSetRunVisibility() {
  // The mirror case: with a start point of 100, a previous lux of 80 and a new one inside the
  // visibility range, visibility was being stopped and is switched on again if it has not yet
  // faded out.
  const bool was_stopping = feature_->LastLux() <= feature_->LuxStartPoint();
  return PreSetRun(FeatureDre, FeatureVisibility, was_stopping);
}

// The value moved into `restart`'s region: a running `stop` is switched off (the
// value does not reach it); a `restart` that was being stopped is switched on again.
int LtmRun::PreSetRun(LtmFeatureType stop, LtmFeatureType restart, bool restart_needed) {
  std::array<bool, 2> on{};
  int ret = AlgoOn(&on);
  if (ret != 0) return ret;
  if (on[stop]) {
    MIVO_LOGV(log_level_, "LtmRun::turn off %s", LtmFeatureStateOps::GetFeatureName(stop));
    ret = BaseSetEmpty(kLtmOff);
    if (ret != 0) {
      if (stop == FeatureVisibility)
        MIVO_LOGE("Failed to turn off visibility feature, ret %d", ret);
      else
        MIVO_LOGE("Failed to turn off DRE feature, ret %d", ret);
      return ret;
    }
    skip_mask_.set(kLtmAlsControl);
    return 0;
  }
  // A control that is fully off is not started here; that is left to FollowLux on a converged
  // frame. One that was not being stopped needs no second kLtmOn.
  if (!on[restart] || !restart_needed) return 0;
  // The bit is lifted for this one call, since it would hold the command back. It is set again
  // before the result is tested, so that a failure does not leave kLtmOn open for later sets.
  skip_mask_.reset(kLtmOn);
  MIVO_LOGV(log_level_, "LtmRun::turn on %s", LtmFeatureStateOps::GetFeatureName(restart));
  ret = BaseSetEmpty(kLtmOn);
  skip_mask_.set(kLtmOn);
  if (ret != 0) {
    if (restart == FeatureDre)
      MIVO_LOGE("turn on DRE failed ret %d", ret);
    else
      MIVO_LOGE("turn on visibility failed ret %d", ret);
    return ret;
  }
  ret = feature_->UpdateBackLight();
  if (ret != 0) MIVO_LOGE("failed to update backlight ret %d", ret);
  return ret;
}

// The control of the stored lux's region is switched on, or the other one stopped.
int LtmRun::FollowRegion(bool* handled) {
  std::array<bool, 2> on{};
  int ret = AlgoOn(&on);
  if (ret != 0) return ret;
  const uint64_t lux = feature_->LastLux();
  LtmFeatureType target;
  if (feature_->AlsInDreRange(lux)) {
    target = FeatureDre;
  } else if (feature_->AlsInVisibilityRange(lux)) {
    target = FeatureVisibility;
  } else {
    *handled = false;
    return 0;
  }
  *handled = true;
  const LtmFeatureType other = target == FeatureDre ? FeatureVisibility : FeatureDre;
  // With the other control off, the target goes through TurnOnFeature even if it is already on,
  // which sends it configuration, lux and gamma afresh. With the other one on, this call only
  // stops it, and a later converged frame starts the target.
  if (!on[other]) {
    ret = TurnOnFeature(target);
    if (ret != 0)
      MIVO_LOGE("LtmRun::failed to turn on %s, ret %d", LtmFeatureStateOps::GetFeatureName(target),
                ret);
    return ret;
  }
  ret = TurnOffFeature();
  if (ret != 0) MIVO_LOGE("failed to turn off feature, ret %d", ret);
  return ret;
}

int LtmRun::PostSetParam(LtmSwParams id, const LtmPayload& payload, Rollbacks*,
                         bool* clear_received) {
  int ret = 0;
  switch (id) {
    case kLtmAlsControl:
      ret = PostAls(payload);
      break;
    case kLtmOff:
      // The case breaks instead of returning, so RefreshStep can still ask for the frame on which
      // the fade-out proceeds in OffPending.
      feature_->EnterState(LtmStateId::kOffPending);
      *clear_received = true;
      MIVO_LOGV(log_level_, "state change from Run to OffPending");
      break;
    case kLtmSuspend:
      // Returns directly: after a suspend no further frame is asked for.
      return PostSuspend(clear_received);
    case kLtmQueueUva:
      ret = QueueBuffer(payload, "uva");
      break;
    case kLtmLuxStartPoint:
      ret = PostLuxStartPoint(payload);
      break;
    case kLtmSetHdrPresent:
      ret = PostHdrPresent();
      break;
    default:
      break;
  }
  if (ret != 0) return ret;
  return RefreshStep(id);
}

int LtmRun::PostAls(const LtmPayload& payload) {
  auto* value = payload.As<uint64_t>();
  if (value == nullptr) {
    MIVO_LOGE("failed to get als value ret %d", -EINVAL);
    return -EINVAL;
  }
  // The bit starts set, so a new lux normally asks for a frame; only the branch for a ratio that
  // is not valid may clear it.
  refresh_mask_.set(kLtmAlsControl);
  const uint64_t lux = *value;
  const uint64_t previous = feature_->LastLux();
  int ret = 0;
  // True only on the step into the gap, so the control is stopped once. A second value inside the
  // gap takes the other branch.
  if (feature_->AlsInGapRange(lux) && !feature_->AlsInGapRange(previous)) {
    ret = TurnOffFeature();
    if (ret != 0) {
      MIVO_LOGE("failed to turn off feature, ret %d", ret);
      return ret;
    }
  } else {
    bool valid = false;
    ret = feature_->GetAlsRatioValid(&valid);
    if (ret != 0) {
      MIVO_LOGE("Failed to GetAlsRatioValid ret %d", ret);
      return ret;
    }
    if (!valid) {
      std::array<bool, 2> on{};
      ret = AlgoOn(&on);
      if (ret != 0) return ret;
      // A frame is forced only if the lux leaves the region of the control that is on. With DRE on
      // and a start point of 100, a lux of 120 sets the bit and one of 80 clears it; RefreshStep
      // then asks for a frame only while the output has not converged.
      const bool leaving = (on[FeatureDre] && lux > feature_->LuxStartPoint()) ||
                           (on[FeatureVisibility] && lux < feature_->DreLuxEndPoint());
      refresh_mask_.set(kLtmAlsControl, leaving);
    }
  }
  // Reached on success only. After an error LastLux keeps the old value, so the next set compares
  // against the last one handled in full.
  skip_mask_.reset(kLtmAlsControl);
  feature_->SetLastLux(lux);
  return 0;
}

// A hardware that could not be switched off keeps the state in Run, and the caller
// learns it.
int LtmRun::PostSuspend(bool* clear_received) {
  // Results of the sensor and histogram switch-offs are logged and then overwritten; HwInit alone
  // decides whether the suspend goes through.
  int ret = feature_->AlsControl(false);
  if (ret != 0) MIVO_LOGE("disabling als failed ret = %d state %s\n", ret, state_name_.c_str());
  ret = feature_->HistogramControl(false);
  if (ret != 0) MIVO_LOGE("disabling histogram failed ret %d state %s", ret, state_name_.c_str());
  ret = feature_->HwInit(false);
  if (ret != 0) {
    MIVO_LOGE("disabling vlut failed ret %d state %s", ret, state_name_.c_str());
    return ret;
  }
  feature_->EnterState(LtmStateId::kSuspend);
  *clear_received = true;
  // Reset only once the state has changed: a refused HwInit returns above with lux and backlight
  // scale intact, as Run goes on using them.
  feature_->SetLastLux(0);
  feature_->SetLastBacklightScale(kFullBlScale);
  MIVO_LOGV(log_level_, "state change from Run to Suspend");
  return 0;
}

int LtmRun::PostLuxStartPoint(const LtmPayload& payload) {
  auto* value = payload.As<uint64_t>();
  if (value == nullptr) {
    MIVO_LOGE("failed to get payload ret %d", -EINVAL);
    return -EINVAL;
  }
  unsigned long start = *value;
  int ret = feature_->SetLuxStartPoint(start);
  if (ret != 0) {
    MIVO_LOGE("LTM set lux start point failed ret %d", ret);
    return ret;
  }
  bool handled = false;
  ret = FollowRegion(&handled);
  // Not handled means that the stored lux is outside both regions under the new start point, so
  // whichever control is still on is stopped below.
  if (ret != 0 || handled) return ret;
  ret = TurnOffFeature();
  if (ret != 0) MIVO_LOGE("failed to turn off feature, ret %d", ret);
  return ret;
}

int LtmRun::PostHdrPresent() {
  // Only the arrival of HDR acts here. When it goes away, FollowLux can start DRE again on a
  // converged frame in Run.
  if (!feature_->HdrPresent()) return 0;
  std::array<bool, 2> on{};
  int ret = AlgoOn(&on);
  if (ret != 0) return ret;
  if (!on[FeatureDre]) return 0;
  MIVO_LOGV(log_level_, "LtmRun::turn off %s, hdr_present_ %d", "FeatureDre", 1);
  LtmPayload empty;
  ret = feature_->Control(FeatureDre)->SetParameter(kLtmOff, empty);
  if (ret != 0) MIVO_LOGE("Failed to turn off DRE feature, ret %d", ret);
  return ret;
}

// A frame is asked for while the output has not converged, whatever the id; once it has, only the
// ids in refresh_mask_ ask for one.
int LtmRun::RefreshStep(LtmSwParams id) {
  bool converged = false;
  int ret = GetConverged(&converged);
  if (ret != 0) return ret;
  if (!converged || refresh_mask_.test(id)) feature_->TriggerUpdate();
  return 0;
}

}  // namespace ltmfeature
