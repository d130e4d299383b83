// Events of the Ek context: host commits, vsync, display power, backlight, the exit.

#include <cerrno>

#include "ek/context/stravic_display.h"

#define MIVO_LOG_CLASS "StravicDisplay"

int StravicDisplay::ProcessEkEvents(MivoQueuePayload& payload) {
  const auto cmd = static_cast<MivoMsg>(payload.cmd);
  const char* name = MivoConvertCommand(cmd);
  MIVO_LOGV(log_level_, "event recieved %s", name);
  int ret = 0;
  switch (cmd) {
    case kEkCommitCmd:
      ret = OnFrameTick(payload, true);
      break;
    case kEkVsyncEvent:
      ret = OnFrameTick(payload, false);
      break;
    case kMivoExitCmd:
      ret = OnShutdown();
      break;
    case kSuspendEvent:
      ret = OnSuspend();
      break;
    case kResumeEvent:
      ret = OnResume();
      break;
    case kEkBlEvent:
      ret = OnBackLight(payload.value);
      break;
    case kEkAttBlEvent:
      ret = OnAttBackLight(payload.value);
      break;
    default:
      break;
  }
  MIVO_LOGV(log_level_, "event processed %s ret %d", name, ret);
  return ret;
}

// A commit (counted by the feature) or a vsync (carrying its own count). Only a tick
// whose counter reset was taken, or that switched the hardware off, asks for a
// refresh: a refresh makes the host commit again, and a refresh on every commit would
// never end.
int StravicDisplay::OnFrameTick(MivoQueuePayload& payload, bool counted) {
  const EkContextState state = state_;
  if (state == kEkContextOff) return 0;
  KeepLightObserved();
  if (counted) feature_->GetParams(kEkCommit, &payload.value);
  uint32_t frame_count = 0;
  feature_->GetParams(kEkFrameCount, &frame_count);
  MIVO_LOGV(log_level_, "cnt = %d, payload.value = %d", frame_count, payload.value);
  if (payload.value != frame_count) return 0;
  if (!counted && state == kEkContextCalibration) return 0;
  bool refresh = false;
  if (counted) {
    bool flag = false;
    refresh = feature_->SetParams(kEkCommit, &flag) == 0;
  }
  int ret = 0;
  if (state == kEkContextOffPending) {
    ret = EkPowerOff();
    ReleasePuWhenOff();
    if (state_ == kEkContextOff) refresh = true;
  } else if (state != kEkContextCalibration) {
    if (feature_->SetParams(kEkCommitTick, nullptr) == 0) refresh = true;
  }
  if (refresh) RefreshScreen();
  return ret;
}

int StravicDisplay::OnShutdown() {
  int ret = feature_->Off();
  if (ret != 0) MIVO_LOGE("failed to disable EK ret %d", ret);
  DeRegisterAls();
  if (ret != 0) MIVO_LOGE("EkShutdown failed ret %d", ret);
  return -ESHUTDOWN;
}

int StravicDisplay::OnSuspend() {
  if (suspended_) {
    MIVO_LOGI(log_level_, "Already in suspend state");
    return 0;
  }
  suspended_ = true;
  DeRegisterAls();
  return 0;
}

int StravicDisplay::OnResume() {
  if (!suspended_) {
    MIVO_LOGI(log_level_, "Already in resume state");
    return 0;
  }
  suspended_ = false;
  // Only a mode that uses light observes it: off, manual and a smooth off need none.
  int ret = 0;
  if (NeedsLight()) {
    ret = RegisterAls();
    if (ret != 0) MIVO_LOGE("failed to register with sensor subject");
  }
  if (state_ != kEkContextOffPending) return ret;
  ret = PowerOffNow();
  // The smooth off ends here instead of on a tick: partial update comes back too.
  ReleasePuWhenOff();
  return ret;
}

int StravicDisplay::OnBackLight(uint32_t value) {
  if (suspended_ || state_ == kEkContextOffPending) {
    MIVO_LOGI(log_level_, "Device is in suspend/disabling state %d suspend %d", state_.load(),
              suspended_);
    return 0;
  }
  feature_->SetParams(kEkBackLight, &value);
  RefreshScreen();
  return 0;
}

int StravicDisplay::OnAttBackLight(uint32_t value) {
  MIVO_LOGV(log_level_, "received EK Attenuated BL value %d", value);
  if (suspended_) {
    MIVO_LOGI(log_level_, "EK state %d suspend %d", state_.load(), suspended_);
    return 0;
  }
  uint64_t scale = value;
  feature_->SetParams(kEkAttBackLight, &scale);
  RefreshScreen();
  return 0;
}
