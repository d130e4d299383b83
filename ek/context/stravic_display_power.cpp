// Switching Ek on and off in auto, manual and calibration mode, and the two
// subjects the context registers with.

#include <cerrno>

#include "ek/context/stravic_display.h"

#define MIVO_LOG_CLASS "StravicDisplay"

// The subject keys the registration by observer_name_, which DeRegisterAls uses to end it.
// als_registered_ records only a success, so a failed attempt leaves it false and
// KeepLightObserved tries again on a later frame.
int StravicDisplay::RegisterAls() {
  int ret = als_subject_->Register(observer_name_, this);
  als_registered_ = ret == 0;
  return ret;
}

// The subject forgets the name even when switching the sensor off fails.
int StravicDisplay::DeRegisterAls() {
  als_registered_ = false;
  return als_subject_->DeRegister(observer_name_);
}

// Decides whether light should be observed right now. Suspend overrides everything, calibration
// needs light in any strength mode, and an Ek that is on needs it unless the feature is in manual
// mode. Off and a pending smooth off both give false.
bool StravicDisplay::NeedsLight() {
  if (suspended_) return false;
  if (state_ == kEkContextCalibration) return true;
  return state_ == kEkContextOn && FeatureMode() != kEkManualStrengthMode;
}

// A registration that failed on a resume is tried again with the frames that follow,
// so auto mode does not wait for light that can never come.
void StravicDisplay::KeepLightObserved() {
  // This runs on a frame tick, so the flag is tested first and an existing registration costs no
  // further call.
  if (als_registered_ || !NeedsLight()) return;
  if (RegisterAls() != 0) MIVO_LOGV(log_level_, "failed to register with sensor subject");
}

// Partial update is the host's again whenever Ek ends up off, however it got there.
void StravicDisplay::ReleasePuWhenOff() {
  // The state is tested rather than a result code: a power off that failed leaves state_ as it
  // was, and partial update then stays registered.
  if (state_ == kEkContextOff) DeRegisterPu();
}

int StravicDisplay::RegisterPu() { return pu_subject_->Register(observer_name_, nullptr); }

int StravicDisplay::DeRegisterPu() { return pu_subject_->DeRegister(observer_name_); }

// Switches to auto mode from off, or from a pending smooth off, which this cancels by setting the
// state back to on. Calibration and manual mode are refused with -EINVAL, and auto mode that is
// already on answers 0 without touching the feature. A failing step returns its own error and
// leaves state_ unchanged.
int StravicDisplay::EkOn() {
  const EkContextState state = state_;
  if (state == kEkContextCalibration) {
    MIVO_LOGE("EK calibration mode in progress %d", state);
    return -EINVAL;
  }
  if (state == kEkContextOn) {
    if (FeatureMode() == kEkManualStrengthMode) {
      MIVO_LOGE("EK is ON in manual mode, cannot switch to auto mode");
      return -EINVAL;
    }
    MIVO_LOGI(log_level_, "EK already in ON state %d split display bit %d", state, 0);
    return 0;
  }
  // Light is observed before the feature starts, so a failed registration returns with nothing to
  // switch off again.
  int ret = RegisterAls();
  if (ret != 0) {
    MIVO_LOGE("failed to register with Sensor Subject");
    return ret;
  }
  ret = feature_->On();
  if (ret != 0) {
    MIVO_LOGE("EK enable failed ret %d", ret);
    DeRegisterAls();
    return ret;
  }
  uint32_t mode = kEkAutoStrengthMode;
  ret = feature_->SetParams(kEkMode, &mode);
  if (ret != 0) {
    MIVO_LOGE("failed to set EK mode %d", mode);
    feature_->Off();
    // Coming from a pending off, state_ is still kEkContextOffPending here, so the registration is
    // left for the EkPowerOff that ends the smooth off.
    if (state == kEkContextOff) DeRegisterAls();
    return ret;
  }
  state_ = kEkContextOn;
  RefreshScreen();
  return 0;
}

// Starts manual mode, and only from off: unlike EkOn it refuses a pending smooth off. No light
// sensor is registered, because manual strength does not follow the light; NeedsLight and
// EkPowerOff rely on the same rule.
int StravicDisplay::EkManualOn() {
  const EkContextState state = state_;
  if (state == kEkContextCalibration || state == kEkContextOffPending) {
    MIVO_LOGE("Cannot turn on EK manual mode in state %d", state);
    return -EINVAL;
  }
  if (state == kEkContextOn) {
    const uint32_t mode = FeatureMode();
    if (mode == kEkManualStrengthMode) {
      MIVO_LOGI(log_level_, "EK already in ON state with manual mode");
      return 0;
    }
    MIVO_LOGE("EK already ON in mode %d, cannot switch to manual mode", mode);
    return -EINVAL;
  }
  int ret = feature_->On();
  if (ret != 0) {
    MIVO_LOGE("EK enable failed ret %d", ret);
    return ret;
  }
  uint32_t mode = kEkManualStrengthMode;
  ret = feature_->SetParams(kEkMode, &mode);
  if (ret != 0) {
    MIVO_LOGE("failed to set EK mode %d", mode);
    feature_->Off();
    return ret;
  }
  state_ = kEkContextOn;
  RefreshScreen();
  return 0;
}

// Ends auto or manual mode, smoothly where refreshes are allowed. Being off or already fading
// counts as success, while calibration has to be ended through EkCalibOff.
int StravicDisplay::EkOff() {
  const EkContextState state = state_;
  if (state == kEkContextOff || state == kEkContextOffPending) {
    MIVO_LOGI(log_level_, "EK in off/Disabling state %d", state);
    return 0;
  }
  if (state == kEkContextCalibration) {
    MIVO_LOGE("EK calibration mode in progress %d", state);
    return -EINVAL;
  }
  // A smooth off fades over refreshed frames; without refreshes it cannot end.
  if (!refresh_allowed_) return PowerOffNow();
  int ret = feature_->SetParams(kEkSmoothOff, nullptr);
  if (ret == 0) {
    MIVO_LOGI(log_level_, "EK off initiated");
    // From here OnFrameTick finishes the job: once a tick's count equals the feature's frame
    // count, it calls EkPowerOff. The refresh that follows supplies the first of those frames.
    state_ = kEkContextOffPending;
    RefreshScreen();
    return 0;
  }
  // -EALREADY is not logged as an error, but like any other refusal of the smooth off it leads to
  // an immediate power off.
  if (ret != -EALREADY) MIVO_LOGE("EK smooth off failed ret %d", ret);
  return PowerOffNow();
}

// When Ek is on it goes off at once, with no fade, whatever the strength mode. For the other
// states EkOff supplies the answer: 0 when off or fading, -EINVAL in calibration.
int StravicDisplay::EkManualOff() {
  if (state_ == kEkContextOn) return PowerOffNow();
  return EkOff();
}

int StravicDisplay::PowerOffNow() {
  int ret = EkPowerOff();
  if (ret == 0)
    MIVO_LOGV(log_level_, "Ek poweroff returns %d", ret);
  else
    MIVO_LOGE("Ek poweroff failed ret %d", ret);
  // The refresh is requested after a failed power off as well.
  RefreshScreen();
  return ret;
}

// The state changes only after the feature has gone off, so a failure during a smooth off leaves
// it pending and a later matching tick tries again. A nonzero result can also come from the
// deregistration, with Ek already off, which is why callers look at state_ to learn whether Ek is
// off.
int StravicDisplay::EkPowerOff() {
  int ret = feature_->Off();
  if (ret != 0) {
    MIVO_LOGE("failed to disable EK %d", ret);
    return ret;
  }
  state_ = kEkContextOff;
  // EkManualOn registered no light observer, so manual mode has none to remove.
  if (FeatureMode() == kEkManualStrengthMode) return 0;
  return DeRegisterAls();
}

// Enters calibration from off or from a pending smooth off. Ek that is on must be switched off
// first, and a repeated call answers 0.
int StravicDisplay::EkCalibOn() {
  const EkContextState state = state_;
  if (state == kEkContextCalibration) {
    MIVO_LOGI(log_level_, "Already in EK calibration mode %d", state);
    return 0;
  }
  if (state == kEkContextOn) {
    MIVO_LOGE("EK state is on %d, cannot enable calibration mode", state);
    return -EINVAL;
  }
  int ret = RegisterAls();
  if (ret != 0) {
    MIVO_LOGE("failed to register with Sensor Subject");
    return ret;
  }
  bool on = true;
  ret = feature_->SetParams(kEkCalibMode, &on);
  // A failure from off undoes the registration made above. From a pending off it stays, because
  // the power off that ends the fade handles it.
  if (ret == 0)
    state_ = kEkContextCalibration;
  else if (state == kEkContextOff)
    DeRegisterAls();
  return ret;
}

// Leaves calibration. A pending smooth off passes both checks too and is ended here at once
// instead of on a tick.
int StravicDisplay::EkCalibOff() {
  const EkContextState state = state_;
  if (state == kEkContextOff) {
    MIVO_LOGI(log_level_, "EK calibration mode is already off %d", state);
    return 0;
  }
  if (state == kEkContextOn) {
    MIVO_LOGE("EK state is on %d, cannot turn off calibration mode", state);
    return -EINVAL;
  }
  // Calibration that could not be switched off goes on, with its light.
  int ret = feature_->Off();
  if (ret != 0) {
    MIVO_LOGE("failed to disable EK %d", ret);
    return ret;
  }
  // Ek counts as off even if the deregistration below fails; the result then reports only that
  // failure.
  state_ = kEkContextOff;
  return DeRegisterAls();
}
