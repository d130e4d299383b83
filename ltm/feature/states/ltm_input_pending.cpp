/*
 * Bridges the time between switch-on and processing frames, until a light value, a new lux start
 * point or the end of HDR content has led to a started control. SetParameter hands each command to
 * the base class's set protocol; PreSetParam does the work that can fail, PostSetParam clears skip
 * bits and changes state. The light path runs through PreLux, SelectControl and TurnOnFeature to
 * ToRun. Steps that switch something on append their undo to rollbacks, so an error part-way can
 * be unwound.
 */
#include "ltm/feature/states/ltm_input_pending.h"

#include <cerrno>

#define MIVO_LOG_CLASS "LtmFeatureState"

namespace ltmfeature {

// With a null feature nothing is set here: name, event level and masks stay as the base class left
// them.
LtmInputPending::LtmInputPending(LtmFeatureStateOps* feature) : LtmFeatureStateBase(feature) {
  if (feature == nullptr) return;
  state_name_ = "LtmInputPending";
  event_level_ = 0;
  AddMasks({0, 1, 16}, {1, 7, 8, 10, 12, 13, 14, 15, 32, 46}, {14, 15, 20, 28}, {}, {0});
}

int LtmInputPending::SetParameter(LtmSwParams id, const LtmPayload& payload) {
  return RunSetProtocol(id, payload);
}

int LtmInputPending::PreSetParam(LtmSwParams id, const LtmPayload& payload, Rollbacks* rollbacks,
                                 bool* clear_received) {
  *clear_received = false;
  int ret = 0;
  switch (id) {
    case kLtmAlsControl:
    case kLtmLuxStartPoint:
      return PreLux(id, payload, rollbacks);
    case kLtmUserControl:
      // The record is only checked, not stored, and a failure of any kind is reported as -EINVAL.
      ret = feature_->UserControlCheck(payload, kLtmUserAlphaMode);
      if (ret != 0) {
        MIVO_LOGE("LTM user control check failed ret %d", ret);
        return -EINVAL;
      }
      return 0;
    case kLtmOff:
      return PreOff(rollbacks);
    case kLtmSuspend:
      return PreSuspend(clear_received);
    case kLtmUserMode:
      ret = feature_->SetUserMode(payload);
      if (ret != 0) MIVO_LOGE("Failed to set user mode");
      return ret;
    case kLtmRoi:
      ret = feature_->SetRoiConfig(payload);
      if (ret != 0) MIVO_LOGE("set roi config failed ret %d", ret);
      return ret;
    case kLtmSetHdrPresent:
      return PreHdrPresent(payload, rollbacks);
    default:
      return 0;
  }
}

// Only kLtmAlsControl changes the last light value; kLtmLuxStartPoint moves the limit, and the
// light already known is then judged against it. Algorithm states and payload are checked first,
// so an error there leaves both values untouched.
int LtmInputPending::PreLux(LtmSwParams id, const LtmPayload& payload, Rollbacks* rollbacks) {
  std::array<bool, 2> on{};
  int ret = AlgoOn(&on);
  if (ret != 0) return ret;
  auto* value = payload.As<uint64_t>();
  if (value == nullptr) {
    MIVO_LOGE("failed to get payload %d", -EINVAL);
    return -EINVAL;
  }
  if (id == kLtmLuxStartPoint) {
    unsigned long lux = *value;
    ret = feature_->SetLuxStartPoint(lux);
    if (ret != 0) {
      MIVO_LOGE("LTM set lux start point failed ret %d", ret);
      return ret;
    }
  } else {
    feature_->SetLastLux(*value);
  }
  const uint64_t lux = feature_->LastLux();
  if (feature_->AlsInGapRange(lux)) {
    MIVO_LOGV(log_level_,
              "als value %ld is in the gap: dre end point %ld, visibility low limit %ld",
              static_cast<long>(lux), static_cast<long>(feature_->DreLuxEndPoint()),
              static_cast<long>(feature_->LuxStartPoint()));
    // In the gap no control is started or stopped, so light hovering between the two limits does
    // not switch them back and forth. The skip bit lasts for this command only: PostSetParam
    // clears it.
    skip_mask_.set(kLtmAlsControl);
    return 0;
  }
  MIVO_LOGV(log_level_, "als value %ld, dre_als_end_point_ %ld, als_low_limit_ %ld hdr_present %d",
            static_cast<long>(lux), static_cast<long>(feature_->DreLuxEndPoint()),
            static_cast<long>(feature_->LuxStartPoint()), feature_->HdrPresent() ? 1 : 0);
  ret = SelectControl(on, rollbacks);
  // A light command brings its value along; after a new start point the stored value has to be
  // sent on.
  if (ret != 0 || id != kLtmLuxStartPoint) return ret;
  ret = UpdateAls();
  if (ret != 0) MIVO_LOGE("Failed to update ALS, ret %d", ret);
  return ret;
}

// Stops the other control before starting the wanted one. PreLux has ruled out the gap, so light
// outside the DRE range means visibility. Example: light enters the DRE range with visibility on,
// DRE off and no HDR; visibility is stopped, then TurnOnFeature gets algo_running false and starts
// DRE.
int LtmInputPending::SelectControl(const std::array<bool, 2>& on, Rollbacks* rollbacks) {
  int ret = 0;
  if (feature_->AlsInDreRange(feature_->LastLux())) {
    if (on[FeatureVisibility]) {
      ret = TurnOffFeature(FeatureVisibility);
      if (ret != 0) {
        MIVO_LOGE("Failed to set turn off visibility feature, ret %d", ret);
        return ret;
      }
    }
    // DRE is not started over HDR content. The state stays here until HDR ends or the light leaves
    // this range.
    if (feature_->HdrPresent()) {
      skip_mask_.set(kLtmAlsControl);
      return 0;
    }
    ret = TurnOnFeature(FeatureDre, rollbacks, on[FeatureDre]);
    if (ret != 0) MIVO_LOGE("Failed to turn on DRE feature, ret %d", ret);
    return ret;
  }
  if (on[FeatureDre]) {
    ret = TurnOffFeature(FeatureDre);
    if (ret != 0) {
      MIVO_LOGE("Failed to turn off DRE feature, ret %d", ret);
      return ret;
    }
  }
  ret = TurnOnFeature(FeatureVisibility, rollbacks, on[FeatureVisibility]);
  if (ret != 0) MIVO_LOGE("Failed to turn on visibility feature, ret %d", ret);
  return ret;
}

int LtmInputPending::PreOff(Rollbacks* rollbacks) {
  // The results of these three switches are not looked at, so a failing one does not hold up the
  // Off. PuControl takes a disable flag: false allows partial update again.
  feature_->AlsControl(false);
  feature_->PuControl(false);
  feature_->HwInit(false);
  std::array<bool, 2> on{};
  int ret = AlgoOn(&on);
  if (ret != 0) return ret;
  if (on[feature_->RunningFeature()]) {
    // A control that is still on is stopped with kLtmSuspend. The skip bit is cleared for this
    // command only: the undo step sets it again on failure, PostSetParam on success.
    skip_mask_.reset(kLtmSuspend);
    rollbacks->push_back(SetSkipLater(kLtmSuspend));
    return BaseSetEmpty(kLtmSuspend);
  }
  skip_mask_.set(kLtmOff);
  rollbacks->push_back(ClearSkipLater(kLtmOff));
  return 0;
}

// Suspend is entered here already, in the pre step. Light and backlight scale go back to 0 and
// full scale, so values from before the pause do not carry over.
int LtmInputPending::PreSuspend(bool* clear_received) {
  feature_->AlsControl(false);
  feature_->EnterState(LtmStateId::kSuspend);
  *clear_received = true;
  feature_->SetLastLux(0);
  feature_->SetLastBacklightScale(kFullBlScale);
  MIVO_LOGV(log_level_, "state change from InputPending to Suspend");
  return 0;
}

int LtmInputPending::PreHdrPresent(const LtmPayload& payload, Rollbacks* rollbacks) {
  // The size must be exactly that of a bool before the pointer is read. A payload turned away here
  // leaves the stored HDR flag as it was.
  if (payload.size != sizeof(bool) || payload.data == nullptr) {
    const int ret = payload.size != sizeof(bool) ? -EINVAL : 0;
    MIVO_LOGE("Get payload failed cmd %d ret %d state %s, hdr_present %p", kLtmSetHdrPresent, ret,
              state_name_.c_str(), payload.data);
    return ret;
  }
  // The host's word is kept even when DRE cannot be started now: the next light
  // value tries again instead of waiting for HDR content that already ended.
  feature_->SetHdrPresent(*static_cast<const bool*>(payload.data));
  // Example: light in the DRE range arrives during HDR, so its value is kept but nothing starts.
  // When false arrives here, DRE is started, UpdateAls gives it the kept value and PostSetParam
  // goes to Run.
  if (feature_->HdrPresent() || !feature_->AlsInDreRange(feature_->LastLux())) return 0;
  std::array<bool, 2> on{};
  int ret = AlgoOn(&on);
  if (ret != 0) return ret;
  ret = TurnOnFeature(FeatureDre, rollbacks, on[FeatureDre]);
  if (ret != 0) {
    MIVO_LOGE("Failed to turn on DRE feature when HDR ends, ret %d", ret);
    return ret;
  }
  ret = UpdateAls();
  if (ret != 0) MIVO_LOGE("Failed to update ALS, ret %d", ret);
  return ret;
}

int LtmInputPending::PostSetParam(LtmSwParams id, const LtmPayload& payload, Rollbacks*,
                                  bool* clear_received) {
  const uint64_t lux = feature_->LastLux();
  switch (id) {
    case kLtmAlsControl:
    case kLtmLuxStartPoint:
      // Matches the cases in which SelectControl starts a control; light in the DRE range during
      // HDR does not lead to Run.
      if ((feature_->AlsInDreRange(lux) && !feature_->HdrPresent()) ||
          feature_->AlsInVisibilityRange(lux))
        ToRun(clear_received);
      skip_mask_.reset(kLtmAlsControl);
      return 0;
    case kLtmOff:
      skip_mask_.reset(kLtmOff);
      // Sets the bit that PreOff clears when it suspends a running control.
      skip_mask_.set(kLtmSuspend);
      feature_->EnterState(LtmStateId::kOff);
      OffReset();
      *clear_received = true;
      MIVO_LOGV(log_level_, "state change from InputPending to Off");
      return 0;
    case kLtmSuspend:
      feature_->EnterState(LtmStateId::kSuspend);
      *clear_received = true;
      MIVO_LOGV(log_level_, "state change from InputPending to Suspend");
      return 0;
    case kLtmSetHdrPresent:
      if (!feature_->HdrPresent() && feature_->AlsInDreRange(lux)) ToRun(clear_received);
      return 0;
    case kLtmQueueUva:
      // A frame that left Run for this state still hands its buffer back.
      return QueueBuffer(payload, "uva");
    default:
      return 0;
  }
}

void LtmInputPending::ToRun(bool* clear_received) {
  // Run becomes current before the update is requested, so the frame that follows meets Run and
  // not this state.
  feature_->EnterState(LtmStateId::kRun);
  *clear_received = true;
  MIVO_LOGV(log_level_, "state change from InputPending to Run");
  feature_->TriggerUpdate();
}

// Every failure after running_feature_ changed puts the old one back.
int LtmInputPending::TurnOnFeature(LtmFeatureType type, Rollbacks* rollbacks, bool algo_running) {
  MIVO_LOGV(log_level_, "LtmInputPending::turn on %s, algo_running %d",
            LtmFeatureStateOps::GetFeatureName(type), algo_running ? 1 : 0);
  // Each switch adds its undo step only after it has succeeded: a failed HwInit leaves nothing to
  // undo, a failed HistogramControl leaves just HwInit to switch off.
  int ret = feature_->HwInit(true);
  if (ret != 0) {
    MIVO_LOGE("failed to enable HwInit ret %d", ret);
    return ret;
  }
  rollbacks->push_back(SwitchOffLater(&LtmFeatureStateOps::HwInit));
  ret = feature_->ConfigureUnsharpGain(type);
  if (ret != 0) {
    MIVO_LOGE("Failed to configure unsharp gain ret %d", ret);
    return ret;
  }
  ret = feature_->HistogramControl(true);
  if (ret != 0) {
    MIVO_LOGE("failed to enable histogram ret %d", ret);
    return ret;
  }
  rollbacks->push_back(SwitchOffLater(&LtmFeatureStateOps::HistogramControl));
  // A control this call switched on is stopped again when a later step fails: it
  // would run unseen beside the running control named after the restore.
  if (!algo_running) {
    // Added before StartControl, because kLtmOn may succeed and the configuration after it fail. A
    // control that was already on gets no such step and keeps running.
    rollbacks->push_back([this, type]()
                             MIVO_NO_THREAD_SAFETY_ANALYSIS { return StopControlNow(type); });
  }
  ret = StartControl(type, algo_running);
  if (ret != 0) return ret;
  // The running feature changes only after StartControl has succeeded, so a failure up to here has
  // no old value to restore.
  const LtmFeatureType old = feature_->RunningFeature();
  feature_->SetRunningFeature(type);
  ret = feature_->UpdateBackLight();
  if (ret != 0) {
    MIVO_LOGE("LtmInputPending::failed to update BackLight ret %d", ret);
    feature_->SetRunningFeature(old);
    return ret;
  }
  ret = SendGamma(type);
  if (ret != 0) feature_->SetRunningFeature(old);
  return ret;
}

// kLtmOn goes only to a control that is off. The configuration is sent either way, so a control
// that was already on gets the current one too.
int LtmInputPending::StartControl(LtmFeatureType type, bool algo_running) {
  LtmSwIntf* control = feature_->Control(type);
  int ret = 0;
  if (!algo_running) {
    LtmPayload empty;
    ret = control->SetParameter(kLtmOn, empty);
    if (ret != 0) {
      MIVO_LOGE("LtmInputPending::failed to set KLtmOn cmd ret %d", ret);
      return ret;
    }
  }
  LtmPayload payload;
  LtmSwConfig* config = nullptr;
  ret = payload.CreatePayload(config);
  if (ret != 0) {
    MIVO_LOGE("LtmInputPending::payload create failed ret %d", ret);
    return ret;
  }
  ret = feature_->GetSwConfig(kLtmSwConfig, &payload);
  if (ret != 0) {
    MIVO_LOGE("LtmInputPending::GetSwConfig failed ret %d", ret);
    return ret;
  }
  ret = control->SetParameter(kLtmSwConfig, payload);
  if (ret != 0) {
    MIVO_LOGE("LtmInputPending::SetParameter failed ret %d", ret);
    return ret;
  }
  // Marked by hand, since the configuration is sent from inside another command and did not arrive
  // as one.
  received_mask_.set(kLtmSwConfig);
  return 0;
}

int LtmInputPending::SendGamma(LtmFeatureType type) {
  LtmPayload payload;
  int ret = FillPayload(&payload, feature_->GammaTransfer());
  if (ret != 0) {
    MIVO_LOGE("LtmInputPending::failed to create payload for gamma, ret %d", ret);
    return ret;
  }
  ret = feature_->Control(type)->SetParameter(kGammaTransfer, payload);
  if (ret != 0) {
    MIVO_LOGE("LtmInputPending::failed to set kGammaTransfer, ret %d", ret);
    return ret;
  }
  MIVO_LOGV(log_level_, "LtmInputPending::kGammaTransfer successful, gamma %d",
            feature_->GammaTransfer());
  return 0;
}

int LtmInputPending::TurnOffFeature(LtmFeatureType type) {
  MIVO_LOGV(log_level_, "LtmInputPending::turn off %s", LtmFeatureStateOps::GetFeatureName(type));
  return StopControlNow(type);
}

// Sends the stored light value through the base class as if it had just arrived. Call it after
// TurnOnFeature, which sets the running feature.
int LtmInputPending::UpdateAls() {
  LtmPayload payload;
  int ret = FillPayload(&payload, feature_->LastLux());
  if (ret != 0) {
    MIVO_LOGE("failed to create payload ret %d", ret);
    return ret;
  }
  ret = BaseSetParameter(kLtmAlsControl, payload);
  if (ret != 0) {
    MIVO_LOGE("failed to set kLtmAlsControl cmd ret %d", ret);
    return ret;
  }
  MIVO_LOGV(log_level_, "Update als %lu to %s, state is %s",
            static_cast<unsigned long>(feature_->LastLux()),
            LtmFeatureStateOps::GetFeatureName(feature_->RunningFeature()), state_name_.c_str());
  return 0;
}

}  // namespace ltmfeature
