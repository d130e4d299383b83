/*
 * Takes the feature from idle to InputPending on kLtmOn or to Manual on kLtmManualOn. The work is
 * split between two hooks: PreSetParam sets up the hardware and, for kLtmOn, loads the configured
 * lux points and the panel's backlight limit; PostSetParam then takes partial update and, for
 * kLtmOn, the ambient light sensor before it changes state. Each resource taken pushes its own
 * undo onto the rollbacks, so a later failure can give back exactly what was taken.
 */
#include "ltm/feature/states/ltm_off.h"

#include <cerrno>

#define MIVO_LOG_CLASS "LtmFeatureState"

namespace ltmfeature {

LtmOff::LtmOff(LtmFeatureStateOps* feature) : LtmFeatureStateBase(feature) {
  if (feature == nullptr) return;
  state_name_ = "LtmOff";
  event_level_ = 0;
  AddMasks({0, 1}, {1, 12, 13, 23}, {7, 8, 10, 12, 13, 14, 15, 20, 23, 38, 42, 44, 45, 46}, {},
           {0});
}

int LtmOff::SetParameter(LtmSwParams id, const LtmPayload& payload) {
  if (feature_ == nullptr) {
    MIVO_LOGE("invalid obj param %p state %s", static_cast<void*>(feature_), state_name_.c_str());
    return -EINVAL;
  }
  return RunSetProtocol(id, payload, ProtocolLines::kOff);
}

// The hardware set up here is switched off again when a later step of the same
// call fails, Post included.
int LtmOff::PreSetParam(LtmSwParams id, const LtmPayload& payload, Rollbacks* rollbacks,
                        bool* clear_received) {
  *clear_received = false;
  if (id == kLtmOff) {
    *clear_received = true;
    // No transition is made, as the state is already Off; the result of the call is that of giving
    // back whatever is still held.
    return feature_->ReleaseHeld();
  }
  if (id == kLtmUserMode) return SetUserModeNow(payload);
  if (id != kLtmOn && id != kLtmManualOn) return 0;
  int ret = feature_->HwInit(true);
  if (ret != 0) {
    MIVO_LOGE("failed to init the HW");
    return ret;
  }
  // Pushed only once HwInit has succeeded: a refused init has nothing to undo, while a failure in
  // PrepareOn below does.
  rollbacks->push_back(SwitchOffLater(&LtmFeatureStateOps::HwInit));
  if (id == kLtmManualOn) return 0;
  return PrepareOn();
}

int LtmOff::PrepareOn() {
  LtmPayload payload;
  LtmSwConfig* config = nullptr;
  int ret = payload.CreatePayload(config);
  if (ret != 0) {
    MIVO_LOGE("CreatePayload failed ret %d", ret);
    return ret;
  }
  ret = feature_->GetSwConfig(kLtmSwConfig, &payload);
  if (ret != 0) {
    MIVO_LOGE("GetSwConfig failed ret %d", ret);
    return ret;
  }
  feature_->SetLuxStartPoint(config->lux_start_point);
  // With DRE disabled in the configuration the stored end point is left as it is.
  if (config->dre_config.dre_enable != 0)
    feature_->SetDreLuxEndPoint(config->dre_config.lux_end_point);
  unsigned int level = 0;
  ret = feature_->GetMaxBackLight(&level);
  if (ret != 0) {
    MIVO_LOGE("failed to get max panel BackLight ret %d", ret);
    return ret;
  }
  ret = feature_->SetMaxBackLight(level);
  if (ret != 0) MIVO_LOGE("failed to set max panel backlight ret %d", ret);
  return ret;
}

// A failed transition forgets the switch-on it received, so that no later set in
// this state replays it.
int LtmOff::PostSetParam(LtmSwParams id, const LtmPayload& payload, Rollbacks* rollbacks,
                         bool* clear_received) {
  if (id == kLtmQueueUva) return QueueBuffer(payload, "uva");
  // Both tests read the received record, not id. If both switch-ons are recorded, kLtmOn wins and
  // the way leads to InputPending.
  const bool on = received_mask_.test(kLtmOn);
  if (!on && !received_mask_.test(kLtmManualOn)) return 0;
  int ret = feature_->PuControl(true);
  if (ret != 0) {
    MIVO_LOGE("failed to disable PU state %s", state_name_.c_str());
    *clear_received = true;
    return ret;
  }
  rollbacks->push_back(SwitchOffLater(&LtmFeatureStateOps::PuControl));
  if (!on) {
    feature_->EnterState(LtmStateId::kManual);
    MIVO_LOGV(log_level_, "state change from Off to Manual");
    *clear_received = true;
    return 0;
  }
  ret = feature_->AlsControl(true);
  if (ret != 0) {
    MIVO_LOGE("failed to enable ALS sensor state %s", state_name_.c_str());
    MIVO_LOGE("state transition to inputpending failed state %s", state_name_.c_str());
    *clear_received = true;
    return ret;
  }
  rollbacks->push_back(SwitchOffLater(&LtmFeatureStateOps::AlsControl));
  // Entered after the last step that can fail, so a refused sensor leaves the state at Off with
  // PuControl and HwInit still to be rolled back.
  feature_->EnterState(LtmStateId::kInputPending);
  *clear_received = true;
  MIVO_LOGV(log_level_, "state change from Off to InputPending");
  return 0;
}

}  // namespace ltmfeature
