// The command table of the Ek context: what each command does, and its reply.

#include <cerrno>
#include <cstdio>
#include <string>

#include "ek/context/stravic_display.h"

#define MIVO_LOG_CLASS "StravicDisplay"

namespace {

constexpr size_t kQueryTextSize = 32;
// The feature's versions, answered as the hardware generation they stand for.
constexpr uint32_t kFeatureVersionEk3 = 1;
constexpr uint32_t kFeatureVersionEk4 = 2;

}  // namespace

int StravicDisplay::ProcessEkCommands(MivoQueuePayload& payload, bool& handled) {
  handled = true;
  const auto cmd = static_cast<MivoMsg>(payload.cmd);
  if (MivoIsCommand(cmd)) MIVO_LOGV(log_level_, "command recieved %s", MivoConvertCommand(cmd));
  int ret = 0;
  switch (cmd) {
    case kEkVersionCmd:
      return EkGetVersion(payload);
    case kEkStatusCmd:
      return EkGetStatus(payload);
    case kEkGetStravicnessCmd:
      return EkGetValue(payload, kEkStravicness, 0);
    case kEkGetStrengthLimitCmd:
      return EkGetValue(payload, kEkStrengthLimit, 0);
    case kEkGetAlsThresholdCmd:
      return EkGetValue(payload, kEkAlsThreshold, 0);
    case kEkQueryConfigCmd:
      return EkGetConfigStatus(payload);
    case kEkOnCmd:
      ret = RunEkOn(payload);
      break;
    case kEkOffCmd:
      ret = RunEkOff();
      break;
    case kAlsValueCmd:
      ret = RunAlsValue(payload);
      break;
    case kEkCalibOnCmd:
      ret = RunCalibOn();
      break;
    case kEkCalibOffCmd:
      ret = RunCalibOff();
      break;
    case kEkAfCmd:
      ret = RunOnlyWhenOn(kEkAntiFlicker, payload.value, false);
      break;
    case kEkInitCmd:
      ret = RunTextCommand(payload, kEkInit);
      break;
    case kEkCfgCmd:
      ret = RunTextCommand(payload, kEkConfig);
      break;
    case kEkUpdateCfgCmd:
      ret = RunTextCommand(payload, kEkUpdateConfig);
      break;
    case kEkCalibBlCmd:
      ret = RunSetU64(kEkCalibBackLight, payload.value);
      break;
    case kEkSetStravicnessCmd:
      ret = RunSet(kEkStravicness, &payload.value);
      break;
    case kEkSetStrengthLimitCmd:
      ret = RunSet(kEkStrengthLimit, &payload.value);
      break;
    case kEkStrengthCmd:
      ret = RunManualStrength(payload);
      break;
    case kEkRefreshScreenCmd:
      ret = RunRefreshScreen();
      break;
    case kEkSetRoiCmd:
      ret = RunRoi(payload);
      break;
    case kEkSetAlsThresholdCmd:
      ret = RunOnlyWhenOn(kEkAlsThreshold, payload.value, true);
      break;
    case kEkSupportCmd:
      return 0;  // the server answers it
    case kMivoDebugCmd:
      MivoLog::ek_debug_level = payload.value;
      return 0;
    case kAlsSourceErrorEvent:
      return RunSensorError();
    case kMivoRefreshOnCmd:
    case kMivoRefreshOffCmd:
      refresh_allowed_ = cmd == kMivoRefreshOnCmd;
      return 0;
    case kMivoOnCmd:
      RunServiceSwitch(kEkSelectSdr, payload.value);
      return 0;
    case kMivoOffCmd:
      RunServiceSwitch(kEkSelectHdr, payload.value);
      return 0;
    case kAlsSourceDeadEvent:
      return RunSensorDead();
    default:
      handled = false;
      return 0;
  }
  if (payload.reply_fd >= 0) Reply(ret == 0, payload.reply_fd);
  if (ret != 0) MIVO_LOGE("command failed %s ret %d", MivoConvertCommand(cmd), ret);
  return ret;
}

// ---- Rows ----------------------------------------------------------------------------

int StravicDisplay::RunEkOn(MivoQueuePayload& payload) {
  const auto* values = static_cast<const uint32_t*>(payload.data);
  if (values == nullptr) {
    MIVO_LOGE("Invalid payload kEkOnCmd");
    return -EINVAL;
  }
  int ret = RegisterPu();
  if (ret == 0) ret = values[0] == kEkManualStrengthMode ? EkManualOn() : EkOn();
  // Partial update stays off while Ek runs, whatever this command did.
  if (ret != 0 && state_ == kEkContextOff) DeRegisterPu();
  return ret;
}

int StravicDisplay::RunEkOff() {
  int ret = FeatureMode() == kEkManualStrengthMode ? EkManualOff() : EkOff();
  ReleasePuWhenOff();
  return ret;
}

int StravicDisplay::RunCalibOn() {
  int ret = RegisterPu();
  if (ret == 0) ret = EkCalibOn();
  if (ret != 0 && state_ == kEkContextOff) DeRegisterPu();
  return ret;
}

int StravicDisplay::RunCalibOff() {
  int ret = EkCalibOff();
  ReleasePuWhenOff();
  return ret;
}

int StravicDisplay::RunAlsValue(MivoQueuePayload& payload) {
  if (state_ != kEkContextOn && state_ != kEkContextCalibration) return 0;
  int ret = feature_->SetParams(kEkAls, &payload.value);
  if (ret == 0) RefreshScreen();
  return ret == -ECANCELED ? 0 : ret;
}

int StravicDisplay::RunTextCommand(MivoQueuePayload& payload, MivoEkParamType param) {
  if (payload.data == nullptr) return -EINVAL;
  return RunSet(param, payload.data.Get());
}

int StravicDisplay::RunManualStrength(MivoQueuePayload& payload) {
  if (payload.data == nullptr) {
    MIVO_LOGE("Invalid payload kEkStrengthCmd");
    return -EINVAL;
  }
  if (state_ != kEkContextOn) {
    MIVO_LOGV(log_level_, "Invalid param kEkStrengthCmd in state %d", state_.load());
    return -EINVAL;
  }
  return RunSet(kEkManualStrength, payload.data.Get());
}

int StravicDisplay::RunRoi(MivoQueuePayload& payload) {
  if (payload.data == nullptr || state_ != kEkContextOn) return -EINVAL;
  return RunSet(kEkRoi, payload.data.Get());
}

int StravicDisplay::RunOnlyWhenOn(MivoEkParamType param, uint32_t value, bool cancel_is_ok) {
  if (state_ != kEkContextOn) return -EINVAL;
  int ret = RunSet(param, &value);
  return cancel_is_ok && ret == -ECANCELED ? 0 : ret;
}

int StravicDisplay::RunSet(MivoEkParamType param, void* value) {
  int ret = feature_->SetParams(param, value);
  if (ret == 0) RefreshScreen();
  return ret;
}

// The feature takes backlight values as u64; the command carries a u32.
int StravicDisplay::RunSetU64(MivoEkParamType param, uint32_t value) {
  uint64_t wide = value;
  return RunSet(param, &wide);
}

int StravicDisplay::RunRefreshScreen() {
  if (state_ == kEkContextOn && FeatureMode() == kEkManualStrengthMode) RefreshScreen();
  return 0;
}

int StravicDisplay::RunSensorError() {
  MIVO_LOGE("Fatal error with sensor quit mivo");
  DeRegisterAls();
  if (notify_ != nullptr) notify_->Notify(MivoMakePayload(kMivoExitCmd, display_type_));
  DeRegisterPu();
  return 0;
}

int StravicDisplay::RunSensorDead() {
  DeRegisterAls();
  if (state_ != kEkContextOn && state_ != kEkContextCalibration) return 0;
  int ret = EkPowerOff();
  ReleasePuWhenOff();
  return ret;
}

void StravicDisplay::RunServiceSwitch(MivoEkParamType param, uint32_t value) {
  if (feature_->SetParams(param, &value) == 0 && state_ == kEkContextOn) RefreshScreen();
}

// ---- Queries -------------------------------------------------------------------------

void StravicDisplay::ReplyText(const char* text, int fd) {
  if (fd >= 0) Reply(text, fd);
}

uint32_t StravicDisplay::FeatureMode() {
  uint32_t mode = kEkAutoStrengthMode;
  feature_->GetParams(kEkMode, &mode);
  return mode;
}

int StravicDisplay::EkGetVersion(MivoQueuePayload& payload) {
  uint32_t version = 3;
  feature_->GetParams(kEkVersion, &version);
  char text[kQueryTextSize] = "";
  if (version == kFeatureVersionEk3 || version == kFeatureVersionEk4)
    snprintf(text, sizeof(text), "EK%d", version == kFeatureVersionEk3 ? 3 : 4);
  ReplyText(text, payload.reply_fd);
  return 0;
}

int StravicDisplay::EkGetStatus(MivoQueuePayload& payload) {
  const EkContextState state = state_;
  int mode = -1;
  if (state == kEkContextOn || state == kEkContextCalibration)
    mode = static_cast<int>(FeatureMode());
  char text[kQueryTextSize];
  snprintf(text, sizeof(text), "%d;%d", state, mode);
  ReplyText(text, payload.reply_fd);
  return 0;
}

int StravicDisplay::EkGetValue(MivoQueuePayload& payload, MivoEkParamType param, uint32_t preset) {
  uint32_t value = preset;
  feature_->GetParams(param, &value);
  char text[kQueryTextSize];
  snprintf(text, sizeof(text), "%d", value);
  ReplyText(text, payload.reply_fd);
  return 0;
}

int StravicDisplay::EkGetConfigStatus(MivoQueuePayload& payload) {
  uint32_t type = kEkNullConfig;
  feature_->GetParams(kEkConfigType, &type);
  const char* text = type == kEkSdrConfig   ? "SDR config"
                     : type == kEkHdrConfig ? "HDR config"
                                            : "NULL config";
  ReplyText(text, payload.reply_fd);
  return 0;
}
