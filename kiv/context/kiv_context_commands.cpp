// Commands from the ring and events from the poll, on KIV_THREAD.

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <iterator>

#include "kiv/context/kiv_context.h"
#include "mivo_result.h"

#define MIVO_LOG_CLASS "KivContext"

namespace {

constexpr const char* kFailed = "failed";

// The feature a command names.
KivFeatures FeatureOf(uint32_t cmd) {
  switch (cmd) {
    case kTezOnCmd:
    case kTezOffCmd:
    case kTezGetStatusCmd:
    case kTezSupportCmd:
      return kTez;
    case kNuroOnCmd:
    case kNuroOffCmd:
    case kNuroGetStatusCmd:
    case kNuroSupportCmd:
      return kNuro;
    default:
      // Every command not listed above lands here, so callers must pass only commands that belong
      // to a feature.
      return kRilo;
  }
}

const char* QualityText(uint32_t quality) {
  switch (quality) {
    case kRiloLow:
      return "Low";
    case kRiloMedium:
      return "Medium";
    case kRiloHigh:
      return "High";
    case kRiloAuto:
      return "Auto";
    default:
      // Null marks a level without a text; GetRiloQuality turns it into a failed answer.
      return nullptr;
  }
}

}  // namespace

// Queue events drain the ring; the others are turned into a payload of their own, so that driver
// events and commands without a table row share ProcessKivEvents. The poll sees the return value,
// which is how -ESHUTDOWN reaches the thread loop.
int KivContext::Notify(const MivoEventRespPayload& event) {
  MivoQueuePayload payload = MivoMakePayload(kMivoMsgNone, 0, display_type_);
  switch (event.type) {
    case kEventRespQueue:
      return ProcessKivMsg();
    case kEventRespSuspend:
      payload.cmd = kSuspendEvent;
      break;
    case kEventRespResume:
      payload.cmd = kResumeEvent;
      break;
    case kEventRespHistogram:
      payload.cmd = kHistogramEvent;
      // The value becomes the blob id that RunKivAlgorithm reads the histogram with. It is copied
      // bytewise, so the source needs no alignment, and it stays 0 when the event carries no data.
      if (event.data != nullptr) memcpy(&payload.value, event.data, sizeof(payload.value));
      break;
    case kEventRespBackLight:
      payload.cmd = kBackLightEvent;
      break;
    default:
      MIVO_LOGE("Invalid event type %d", event.type);
      return -EINVAL;
  }
  return ProcessKivEvents(payload);
}

// Empties the ring in one go, since several commands may be waiting behind one poll event. A
// failing command is logged and the next one is still taken; only a failed read, an empty ring or
// -ESHUTDOWN ends the loop. What is queued behind an exit command stays there for the destructor.
int KivContext::ProcessKivMsg() {
  for (;;) {
    MivoQueuePayload payload{};
    bool empty = true;
    int ret = Read(payload, empty);
    if (ret != 0) {
      MIVO_LOGE("Read from queue failed ret %d", ret);
      return ret;
    }
    if (empty) return 0;
    bool handled = true;
    ret = ProcessKivCommands(payload, handled);
    // A light source error is posted to the ring but has no row in the command table, so it is
    // handled as an event.
    if (ret == 0 && !handled) ret = ProcessKivEvents(payload);
    // The reply descriptor is this command's own duplicate.
    MivoReleasePayload(payload);
    if (ret == -ESHUTDOWN) {
      MIVO_LOGI(log_level_, "Shutdown event recieved quit %d", ret);
      return ret;
    }
    if (ret != 0)
      MIVO_LOGE("Process event %s ret %d", MivoConvertCommand(static_cast<MivoMsg>(payload.cmd)),
                ret);
  }
}

const KivContext::CommandRow* KivContext::FindCommand(uint32_t cmd) {
  static constexpr CommandRow kCommands[] = {
      {kRiloOnCmd, &KivContext::FeatureOn},
      {kTezOnCmd, &KivContext::FeatureOn},
      {kNuroOnCmd, &KivContext::FeatureOn},
      {kRiloOffCmd, &KivContext::FeatureOff},
      {kTezOffCmd, &KivContext::FeatureOff},
      {kNuroOffCmd, &KivContext::FeatureOff},
      {kAlsValueCmd, &KivContext::AmbientLight},
      {kRiloSetQualityCmd, &KivContext::SetRiloQuality},
      {kRiloGetStatusCmd, &KivContext::GetStatus},
      {kTezGetStatusCmd, &KivContext::GetStatus},
      {kNuroGetStatusCmd, &KivContext::GetStatus},
      {kRiloGetQualityCmd, &KivContext::GetRiloQuality},
      {kRiloGetScaleCmd, &KivContext::GetScale},
      {kRiloSupportCmd, &KivContext::Support},
      {kTezSupportCmd, &KivContext::Support},
      {kNuroSupportCmd, &KivContext::Support},
      {kNuroSetModeCmd, &KivContext::SetNuroMode},
      {kTezGetStrengthRangeCmd, &KivContext::GetTezRange},
      {kTezGetStrengthCmd, &KivContext::GetTezStrength},
      {kTezSetStrengthCmd, &KivContext::SetTezStrength},
      {kKivDebugHistCmd, &KivContext::DebugDump},
      {kKivDebugLutCmd, &KivContext::DebugDump},
      {kMivoRefreshOnCmd, &KivContext::RefreshControl},
      {kMivoRefreshOffCmd, &KivContext::RefreshControl},
      {kMivoOnCmd, &KivContext::ServiceOn},
      {kMivoOffCmd, &KivContext::ServiceOff},
      {kAlsSourceDeadEvent, &KivContext::ServiceOff},
      {kMivoExitCmd, &KivContext::Exit},
  };
  // A command listed twice stops the build, so the lookup cannot depend on the order of the rows.
  static_assert(MivoRowsDistinct(kCommands), "one row a command");
  return MivoFindRow(kCommands, static_cast<MivoMsg>(cmd));
}

int KivContext::ProcessKivCommands(MivoQueuePayload& payload, bool& handled) {
  handled = true;
  const auto cmd = static_cast<MivoMsg>(payload.cmd);
  // Light values are left out of this log line, as they come through the same ring as the
  // commands.
  if (cmd >= kRiloOnCmd && cmd <= kMivoHdrPresentCmd && cmd != kAlsValueCmd)
    MIVO_LOGI(log_level_, "command recieved %s, display %d", MivoConvertCommand(cmd),
              display_type_);
  // The enumerator order matters here: a command outside kRiloOnCmd to kAlsSourceDeadEvent never
  // reaches its handler, even if it has a row.
  const CommandRow* row =
      (cmd >= kRiloOnCmd && cmd <= kAlsSourceDeadEvent) ? FindCommand(cmd) : nullptr;
  if (row == nullptr) {
    handled = false;
    return 0;
  }
  int ret = (this->*row->handler)(payload);
  // Skipped on exit, because the shutdown writes are done by then and a retry could switch
  // histogram collection on again.
  if (ret != -ESHUTDOWN) RetryRefusedSteps();
  // An exit is an expected end, so it is logged as information rather than as an error.
  if (ret == -ESHUTDOWN)
    MIVO_LOGI(log_level_, "command %s failed, ret -ESHUTDOWN", MivoConvertCommand(cmd));
  else if (ret != 0)
    MIVO_LOGE("command %s failed %s", MivoConvertCommand(cmd), MivoStrError(-ret).text);
  return ret;
}

// The type behind data depends on param and is not checked here: a bool for the status, two
// uint32_t for the strength range, one uint32_t for quality, mode and strength. A mismatch would
// make the core read or write past the caller's variable.
int KivContext::FeatureProperty(bool set, KivFeatures feature, uint32_t param, void* data) {
  MivoKivFeatureProperty property{feature, param, data};
  return set ? core_->SetParams(kKivFeatureProperty, &property)
             : core_->GetParams(kKivFeatureProperty, &property);
}

// A failed on command leaves the feature off, also when it was running before and
// the failing step came before the core was asked (a later step's failure is undone
// inside the start already; a second switch-off finds it off).
int KivContext::FeatureOn(MivoQueuePayload& payload) {
  const KivFeatures f = FeatureOf(payload.cmd);
  int ret = StartKivFeature(f);
  // A feature that is not configured was never switched on, so there is nothing to undo. The
  // client still gets a negative answer, while the return value of 0 keeps it out of the error
  // log.
  if (ret != 0 && ret != kMivoNotConfigured) {
    uint32_t feature = f;
    core_->SetParams(kKivFeatureOff, &feature);
    FollowHistogramNeed();
  }
  Reply(ret == 0, payload.reply_fd);
  // The flag records what ServiceOn has to start again; a failed start leaves it as it was.
  if (ret == 0) enabled_[f] = true;
  return ret == kMivoNotConfigured ? 0 : ret;
}

int KivContext::FeatureOff(MivoQueuePayload& payload) {
  const KivFeatures f = FeatureOf(payload.cmd);
  int ret = StopKivFeature(f);
  Reply(ret == 0, payload.reply_fd);
  // After a real failure the flag stays set and ServiceOn would start the feature again. A feature
  // that is not configured loses its flag, although the client was told the command failed.
  if (ret != 0 && ret != kMivoNotConfigured) return ret;
  enabled_[f] = false;
  return 0;
}

int KivContext::AmbientLight(MivoQueuePayload& payload) {
  // The comparison is with the last accepted value, not the last reading, so a slow drift adds up:
  // from 1000 lux, 1040 and 1074 are dropped and 1075 is taken. The first reading always passes,
  // as kNoLux lies near 2^32 and a reading from Notify is at most 2^31 - 1.
  if (!LuxThresholdCheck(ambient_light_, payload.value)) return 0;
  ambient_light_ = payload.value;
  int ret = core_->SetParams(kKivAmbientLightLevel, &ambient_light_);
  if (ret != 0) MIVO_LOGE("failed to pass lux value to kiv feature interface, ret %d", ret);
  bool needed = false;
  ret = core_->GetParams(kKivNeedsHistogram, &needed);
  // New light may call for a new curve, and the core computes one only from a histogram, so
  // collection is started when the core asks for it.
  if (ret == 0 && needed) return CtrlHistogram(true);
  return ret;
}

int KivContext::SetRiloQuality(MivoQueuePayload& payload) {
  uint32_t quality = payload.value;
  int ret = FeatureProperty(true, kRilo, kRiloQualityLevel, &quality);
  Reply(ret == 0, payload.reply_fd);
  return ret;
}

int KivContext::GetRiloQuality(MivoQueuePayload& payload) {
  uint32_t quality = kRiloHigh;
  int ret = FeatureProperty(false, kRilo, kRiloQualityLevel, &quality);
  if (ret != 0) {
    Reply(kFailed, payload.reply_fd);
    return ret;
  }
  const char* text = QualityText(quality);
  Reply(text != nullptr ? text : kFailed, payload.reply_fd);
  // An unknown level counts as an error although the query itself succeeded.
  return text != nullptr ? 0 : -EINVAL;
}

int KivContext::GetStatus(MivoQueuePayload& payload) {
  bool running = false;
  int ret = FeatureProperty(false, FeatureOf(payload.cmd), kKivFeatureStatus, &running);
  Reply(ret != 0 ? kFailed : (running ? "running" : "stopped"), payload.reply_fd);
  return ret;
}

int KivContext::GetScale(MivoQueuePayload& payload) { return GetBackLightScale(payload); }

int KivContext::Support(MivoQueuePayload& payload) {
  bool running = false;
  int ret = FeatureProperty(false, FeatureOf(payload.cmd), kKivFeatureStatus, &running);
  // Support is read off the status query: only kMivoNotConfigured means no. A query that fails for
  // another reason still answers yes, and the command itself reports success.
  Reply(ret != kMivoNotConfigured, payload.reply_fd);
  return 0;
}

int KivContext::SetNuroMode(MivoQueuePayload& payload) {
  uint32_t mode = payload.value;
  int ret = FeatureProperty(true, kNuro, kNuroMode, &mode);
  Reply(ret == 0, payload.reply_fd);
  return ret;
}

int KivContext::GetTezRange(MivoQueuePayload& payload) {
  uint32_t range[2] = {0, 0};
  int ret = FeatureProperty(false, kTez, kTezStrengthRange, range);
  if (ret != 0) {
    Reply(kFailed, payload.reply_fd);
    return ret;
  }
  char text[32];
  // A range of 0 and 255 gives "range:0:255". The longest text is 6 + 11 + 1 + 11 characters plus
  // the terminator, 30 bytes, which fits.
  snprintf(text, sizeof(text), "range:%d:%d", range[0], range[1]);
  Reply(text, payload.reply_fd);
  return 0;
}

int KivContext::GetTezStrength(MivoQueuePayload& payload) {
  uint32_t strength = 0;
  int ret = FeatureProperty(false, kTez, kTezStrength, &strength);
  if (ret != 0) {
    Reply(kFailed, payload.reply_fd);
    return ret;
  }
  char text[32];
  snprintf(text, sizeof(text), "strength:%d", strength);
  Reply(text, payload.reply_fd);
  return 0;
}

int KivContext::SetTezStrength(MivoQueuePayload& payload) {
  uint32_t strength = payload.value;
  int ret = FeatureProperty(true, kTez, kTezStrength, &strength);
  // Asks for a new frame so that the strength shows on a still picture as well.
  if (ret == 0) RefreshScreen();
  Reply(ret == 0, payload.reply_fd);
  return ret;
}

// Serves both dump commands; any nonzero value switches the dump on. The histogram is then printed
// for each frame read and the LUT after each accepted write, until a zero comes.
int KivContext::DebugDump(MivoQueuePayload& payload) {
  (payload.cmd == kKivDebugHistCmd ? hist_dump_ : lut_dump_) = payload.value != 0;
  return 0;
}

int KivContext::RefreshControl(MivoQueuePayload& payload) {
  refresh_allowed_ = payload.cmd == kMivoRefreshOnCmd;
  return 0;
}

// Starts what the clients had enabled; one failure does not keep the next feature from its turn,
// and ret holds the last result.
int KivContext::ServiceOn(MivoQueuePayload&) {
  int ret = 0;
  for (KivFeatures f : {kRilo, kTez, kNuro})
    if (enabled_[f]) ret = StartKivFeature(f);
  // Does nothing while a feature is on. If none came up, it gives back the LUT, the observers and
  // the histogram collection.
  KivFeatureOffNotify();
  return ret;
}

// Also the sensor service's death: the features stop, their enabled flags stay, so
// "mivo:on" starts them again.
int KivContext::ServiceOff(MivoQueuePayload&) {
  int ret = 0;
  for (KivFeatures f : {kRilo, kTez, kNuro})
    if (enabled_[f]) ret = StopKivFeature(f);
  return ret;
}

int KivContext::Exit(MivoQueuePayload&) {
  // The last writes are made here, while the driver is still open and on the thread that uses it.
  // They set shut_down_, so the destructor does not repeat them.
  KivShutdown();
  return -ESHUTDOWN;
}

int KivContext::ProcessKivEvents(MivoQueuePayload& payload) {
  const auto cmd = static_cast<MivoMsg>(payload.cmd);
  MIVO_LOGV(log_level_, "event recieved %s, display %d", MivoConvertCommand(cmd), display_type_);
  int ret = 0;
  switch (cmd) {
    case kAlsSourceErrorEvent:
      // Only the observer goes; the features keep running with the last accepted light value. A
      // later feature start, backlight event or resume registers it again if light is needed.
      DeRegisterLightObserver("failed to deregister als client");
      break;
    case kBackLightEvent:
      if (suspended_) {
        MIVO_LOGI(log_level_, "kBackLightEvent in suspend state return");
        return 0;
      }
      ret = HandleBLNotify();
      break;
    case kSuspendEvent:
      if (suspended_) {
        MIVO_LOGI(log_level_, "Already in suspend state return");
        return 0;
      }
      // Set before the work and kept if Suspend fails, so frames are dropped from here on and the
      // next resume event is still acted upon.
      suspended_ = true;
      ret = Suspend();
      break;
    case kResumeEvent:
      if (!suspended_) {
        MIVO_LOGI(log_level_, "in resume state return");
        return 0;
      }
      // Cleared first for the same reason: after a failed Resume, backlight and histogram events
      // are processed again.
      suspended_ = false;
      ret = Resume();
      break;
    case kHistogramEvent:
      if (suspended_) {
        MIVO_LOGI(log_level_, "kHistogramEvent in suspend state return");
        return 0;
      }
      ret = RunKivAlgorithm(payload);
      break;
    // Anything else from the ring is ignored without a reply and counts as success.
    default:
      break;
  }
  // Runs after a failed event too, but not for the events that returned early above.
  RetryRefusedSteps();
  if (ret != 0) MIVO_LOGE("Event %s failed %d", MivoConvertCommand(cmd), ret);
  MIVO_LOGV(log_level_, "event processed %s ret %d", MivoConvertCommand(cmd), ret);
  return ret;
}
