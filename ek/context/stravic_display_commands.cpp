// The command table of the Ek context: what each command does, and its reply.

#include <cerrno>
#include <cstdio>
#include <string>

#include "ek/context/stravic_display.h"
#include "mivo_dispatch_rows.h"

#define MIVO_LOG_CLASS "StravicDisplay"

namespace {

// Room for the longest answer built here, the status text: two numbers of up to 11 characters, a
// semicolon and the terminator make 24.
constexpr size_t kQueryTextSize = 32;
// The feature's versions, answered as the hardware generation they stand for.
constexpr uint32_t kFeatureVersionEk3 = 1;
constexpr uint32_t kFeatureVersionEk4 = 2;

}  // namespace

const StravicDisplay::EkCommandRow* StravicDisplay::FindEkCommand(MivoMsg cmd) {
  // The lambdas capture nothing, so they convert to the plain function pointers of the rows.
  // Written inside a member function, they may call the private methods. A kByRow query has to
  // answer the client itself, because ProcessEkCommands returns right after it.
  static constexpr EkCommandRow kEkCommands[] = {
      {kEkVersionCmd, EkReply::kByRow,
       [](StravicDisplay& d, MivoQueuePayload& p) { return d.EkGetVersion(p); }},
      {kEkStatusCmd, EkReply::kByRow,
       [](StravicDisplay& d, MivoQueuePayload& p) { return d.EkGetStatus(p); }},
      {kEkGetStravicnessCmd, EkReply::kByRow,
       [](StravicDisplay& d, MivoQueuePayload& p) { return d.EkGetValue(p, kEkStravicness, 0); }},
      {kEkGetStrengthLimitCmd, EkReply::kByRow,
       [](StravicDisplay& d, MivoQueuePayload& p) { return d.EkGetValue(p, kEkStrengthLimit, 0); }},
      {kEkGetAlsThresholdCmd, EkReply::kByRow,
       [](StravicDisplay& d, MivoQueuePayload& p) { return d.EkGetValue(p, kEkAlsThreshold, 0); }},
      {kEkQueryConfigCmd, EkReply::kByRow,
       [](StravicDisplay& d, MivoQueuePayload& p) { return d.EkGetConfigStatus(p); }},
      {kEkOnCmd, EkReply::kAfterRun,
       [](StravicDisplay& d, MivoQueuePayload& p) { return d.RunEkOn(p); }},
      {kEkOffCmd, EkReply::kAfterRun,
       [](StravicDisplay& d, MivoQueuePayload&) { return d.RunEkOff(); }},
      {kAlsValueCmd, EkReply::kAfterRun,
       [](StravicDisplay& d, MivoQueuePayload& p) { return d.RunAlsValue(p); }},
      {kEkCalibOnCmd, EkReply::kAfterRun,
       [](StravicDisplay& d, MivoQueuePayload&) { return d.RunCalibOn(); }},
      {kEkCalibOffCmd, EkReply::kAfterRun,
       [](StravicDisplay& d, MivoQueuePayload&) { return d.RunCalibOff(); }},
      {kEkAfCmd, EkReply::kAfterRun,
       [](StravicDisplay& d, MivoQueuePayload& p) {
         // false: a cancelled change is reported to the client as a failure, unlike the
         // ambient-light threshold further down, which passes true.
         return d.RunOnlyWhenOn(kEkAntiFlicker, p.value, false);
       }},
      {kEkInitCmd, EkReply::kAfterRun,
       [](StravicDisplay& d, MivoQueuePayload& p) { return d.RunTextCommand(p, kEkInit); }},
      {kEkCfgCmd, EkReply::kAfterRun,
       [](StravicDisplay& d, MivoQueuePayload& p) { return d.RunTextCommand(p, kEkConfig); }},
      {kEkUpdateCfgCmd, EkReply::kAfterRun,
       [](StravicDisplay& d, MivoQueuePayload& p) { return d.RunTextCommand(p, kEkUpdateConfig); }},
      {kEkCalibBlCmd, EkReply::kAfterRun,
       [](StravicDisplay& d, MivoQueuePayload& p) {
         return d.RunSetU64(kEkCalibBackLight, p.value);
       }},
      {kEkSetStravicnessCmd, EkReply::kAfterRun,
       [](StravicDisplay& d, MivoQueuePayload& p) { return d.RunSet(kEkStravicness, &p.value); }},
      {kEkSetStrengthLimitCmd, EkReply::kAfterRun,
       [](StravicDisplay& d, MivoQueuePayload& p) { return d.RunSet(kEkStrengthLimit, &p.value); }},
      {kEkStrengthCmd, EkReply::kAfterRun,
       [](StravicDisplay& d, MivoQueuePayload& p) { return d.RunManualStrength(p); }},
      {kEkRefreshScreenCmd, EkReply::kAfterRun,
       [](StravicDisplay& d, MivoQueuePayload&) { return d.RunRefreshScreen(); }},
      {kEkSetRoiCmd, EkReply::kAfterRun,
       [](StravicDisplay& d, MivoQueuePayload& p) { return d.RunRoi(p); }},
      {kEkSetAlsThresholdCmd, EkReply::kAfterRun,
       [](StravicDisplay& d, MivoQueuePayload& p) {
         return d.RunOnlyWhenOn(kEkAlsThreshold, p.value, true);
       }},
      {kEkSupportCmd, EkReply::kByRow,
       [](StravicDisplay&, MivoQueuePayload&) { return 0; }},  // the server answers it
      {kMivoDebugCmd, EkReply::kByRow,
       [](StravicDisplay&, MivoQueuePayload& p) {
         // log_level_ points at this very variable, so the new level holds from the next log line
         // on.
         MivoLog::ek_debug_level = p.value;
         return 0;
       }},
      {kAlsSourceErrorEvent, EkReply::kByRow,
       [](StravicDisplay& d, MivoQueuePayload&) { return d.RunSensorError(); }},
      {kMivoRefreshOnCmd, EkReply::kByRow,
       [](StravicDisplay& d, MivoQueuePayload&) {
         // Only remembers the permission; no refresh is started by this row.
         d.refresh_allowed_ = true;
         return 0;
       }},
      {kMivoRefreshOffCmd, EkReply::kByRow,
       [](StravicDisplay& d, MivoQueuePayload&) {
         d.refresh_allowed_ = false;
         return 0;
       }},
      {kMivoOnCmd, EkReply::kByRow,
       [](StravicDisplay& d, MivoQueuePayload& p) {
         // The result is not passed on: the row returns 0 even if the feature refuses the switch.
         d.RunServiceSwitch(kEkSelectSdr, p.value);
         return 0;
       }},
      {kMivoOffCmd, EkReply::kByRow,
       [](StravicDisplay& d, MivoQueuePayload& p) {
         d.RunServiceSwitch(kEkSelectHdr, p.value);
         return 0;
       }},
      {kAlsSourceDeadEvent, EkReply::kByRow,
       [](StravicDisplay& d, MivoQueuePayload&) { return d.RunSensorDead(); }},
  };
  // A message listed twice stops the build here, so the order of the rows does not decide which of
  // them runs.
  static_assert(MivoRowsDistinct(kEkCommands), "one row a command");
  return MivoFindRow(kEkCommands, cmd);
}

int StravicDisplay::ProcessEkCommands(MivoQueuePayload& payload, bool& handled) {
  const auto cmd = static_cast<MivoMsg>(payload.cmd);
  if (MivoIsCommand(cmd)) MIVO_LOGV(log_level_, "command recieved %s", MivoConvertCommand(cmd));
  const EkCommandRow* row = FindEkCommand(cmd);
  // Tells a message without a row from a row that returned 0. Both give 0 here, but only the first
  // is then offered to ProcessEkEvents.
  handled = row != nullptr;
  if (row == nullptr) return 0;
  const int ret = row->run(*this, payload);
  if (row->reply == EkReply::kByRow) return ret;
  // The client learns only success or failure, not the error number, which goes to the log and the
  // caller. A negative descriptor means that nobody waits for an answer.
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
  // Partial update is dealt with before Ek is turned on; if that fails, Ek is not touched. The
  // first word of the data selects manual strength, and any other value takes the automatic path.
  int ret = RegisterPu();
  if (ret == 0) ret = values[0] == kEkManualStrengthMode ? EkManualOn() : EkOn();
  // Partial update stays off while Ek runs, whatever this command did.
  if (ret != 0 && state_ == kEkContextOff) DeRegisterPu();
  return ret;
}

int StravicDisplay::RunEkOff() {
  // The mode is asked first because it decides which way of turning off applies. The result is
  // kept, so that ReleasePuWhenOff runs after a failure as well without hiding it.
  int ret = FeatureMode() == kEkManualStrengthMode ? EkManualOff() : EkOff();
  ReleasePuWhenOff();
  return ret;
}

int StravicDisplay::RunCalibOn() {
  int ret = RegisterPu();
  if (ret == 0) ret = EkCalibOn();
  // The state decides, not the failure alone: if Ek was already on when this command failed, it
  // keeps running and still needs the registration.
  if (ret != 0 && state_ == kEkContextOff) DeRegisterPu();
  return ret;
}

int StravicDisplay::RunCalibOff() {
  int ret = EkCalibOff();
  ReleasePuWhenOff();
  return ret;
}

int StravicDisplay::RunAlsValue(MivoQueuePayload& payload) {
  // A reading can still be waiting in the ring when Ek has gone off. It is dropped as a success,
  // since it is no fault of the sender.
  if (state_ != kEkContextOn && state_ != kEkContextCalibration) return 0;
  int ret = feature_->SetParams(kEkAls, &payload.value);
  if (ret == 0) RefreshScreen();
  // A cancelled reading counts as handled: the screen is not refreshed and no failure is logged.
  return ret == -ECANCELED ? 0 : ret;
}

int StravicDisplay::RunTextCommand(MivoQueuePayload& payload, MivoEkParamType param) {
  // Only the presence of the data is checked here. The pointer handed on still belongs to the
  // payload, which ProcessEntry releases after the command.
  if (payload.data == nullptr) return -EINVAL;
  return RunSet(param, payload.data.Get());
}

int StravicDisplay::RunManualStrength(MivoQueuePayload& payload) {
  if (payload.data == nullptr) {
    MIVO_LOGE("Invalid payload kEkStrengthCmd");
    return -EINVAL;
  }
  // Calibration does not count as on here, so a strength sent during it is refused.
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
  // value is this call's own copy, so its address is good only until the return. RunSet has
  // refreshed nothing when the result is -ECANCELED, even where that is then turned into 0.
  int ret = RunSet(param, &value);
  return cancel_is_ok && ret == -ECANCELED ? 0 : ret;
}

int StravicDisplay::RunSet(MivoEkParamType param, void* value) {
  int ret = feature_->SetParams(param, value);
  // The screen is refreshed only after the feature took the value; a refused or cancelled change
  // leaves the picture alone.
  if (ret == 0) RefreshScreen();
  return ret;
}

// The feature takes backlight values as u64; the command carries a u32.
int StravicDisplay::RunSetU64(MivoEkParamType param, uint32_t value) {
  // The feature reads eight bytes through the pointer. The address of the 32-bit value would make
  // it read four bytes beyond, so the value is widened in a variable of its own.
  uint64_t wide = value;
  return RunSet(param, &wide);
}

int StravicDisplay::RunRefreshScreen() {
  // Outside manual strength mode the request is passed over, and the client is still told that it
  // succeeded.
  if (state_ == kEkContextOn && FeatureMode() == kEkManualStrengthMode) RefreshScreen();
  return 0;
}

int StravicDisplay::RunSensorError() {
  MIVO_LOGE("Fatal error with sensor quit mivo");
  // The observer is removed before the owner is told to exit, and the exit message carries this
  // display's type. A dead source, in RunSensorDead, powers Ek off instead and sends no exit.
  DeRegisterAls();
  if (notify_ != nullptr) notify_->Notify(MivoMakePayload(kMivoExitCmd, display_type_));
  DeRegisterPu();
  return 0;
}

int StravicDisplay::RunSensorDead() {
  // The observer goes in whatever state the context is; only the power-off below depends on Ek
  // being on or calibrating.
  DeRegisterAls();
  if (state_ != kEkContextOn && state_ != kEkContextCalibration) return 0;
  int ret = EkPowerOff();
  ReleasePuWhenOff();
  return ret;
}

void StravicDisplay::RunServiceSwitch(MivoEkParamType param, uint32_t value) {
  // The choice reaches the feature in any state, but the screen is refreshed only while Ek is on.
  if (feature_->SetParams(param, &value) == 0 && state_ == kEkContextOn) RefreshScreen();
}

// ---- Queries -------------------------------------------------------------------------

void StravicDisplay::ReplyText(const char* text, int fd) {
  if (fd >= 0) Reply(text, fd);
}

uint32_t StravicDisplay::FeatureMode() {
  // The preset is what callers get if the feature writes nothing, and RunEkOff then takes the
  // automatic path.
  uint32_t mode = kEkAutoStrengthMode;
  feature_->GetParams(kEkMode, &mode);
  return mode;
}

int StravicDisplay::EkGetVersion(MivoQueuePayload& payload) {
  // The preset matches neither known version, so a feature that writes nothing gives an empty
  // text. Version 1 is answered as "EK3" and version 2 as "EK4".
  uint32_t version = 3;
  feature_->GetParams(kEkVersion, &version);
  char text[kQueryTextSize] = "";
  if (version == kFeatureVersionEk3 || version == kFeatureVersionEk4)
    snprintf(text, sizeof(text), "EK%d", version == kFeatureVersionEk3 ? 3 : 4);
  ReplyText(text, payload.reply_fd);
  return 0;
}

int StravicDisplay::EkGetStatus(MivoQueuePayload& payload) {
  // Copied once, so that the test and the text speak of the same state. Off is answered as "0;-1",
  // because the mode is asked only while Ek is on or calibrating.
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
  // The client receives the preset if the feature leaves the value alone; its result is not looked
  // at.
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
  // Whatever is neither SDR nor HDR is answered as "NULL config", including the preset the feature
  // left untouched.
  const char* text = type == kEkSdrConfig   ? "SDR config"
                     : type == kEkHdrConfig ? "HDR config"
                                            : "NULL config";
  ReplyText(text, payload.reply_fd);
  return 0;
}
