#include "ltm/client/mivo_ltm_client_imp.h"

#include <mivo_platform/log_sink.h>
#include <pthread.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <iterator>
#include <utility>

#include "mivo_dispatch_rows.h"
#include "mivo_factory_intf.h"
#include "mivo_signal_block.h"
#include "mivo_unique_fd.h"

#define MIVO_LOG_CLASS "MivoLtmClientImp"

namespace {

// Row i serves command i: a command finds its row by index, with no search.
template <typename Row, size_t N>
constexpr bool RowsInCommandOrder(const Row (&rows)[N]) {
  for (size_t i = 0; i < N; ++i)
    if (static_cast<size_t>(rows[i].key) != i) return false;
  return true;
}

}  // namespace

MivoLtmClientImp::~MivoLtmClientImp() {
  Stop();
  evt_log_.clear();
  off_events.clear();
  auto_events.clear();
  manual_events.clear();
  // The feature's light observer posts into the queue: it goes before the queue.
  if (feature_) feature_->DeInit();
  event_intf_.reset();
  DropQueued();
  feature_.reset();
  factory_.reset();
}

int MivoLtmClientImp::Init(const DisplayInfo& info) {
  return Init(info, MivoFactoryIntf::MivoCreateFactory());
}

// Runs before the client is handed out, so nothing posts to it meanwhile. The client's
// own mutex stays free: the feature holds its lock while it registers with the light
// sensor, whose notifications come through Post, so holding it here across the
// feature's Init would close a cycle of locks.
int MivoLtmClientImp::Init(const DisplayInfo& info, std::shared_ptr<MivoFactoryIntf> factory) {
  MivoLockGuard lock(init_mutex_);
  log_level_ = &MivoLog::ltm_debug_level;
  if (initialized_.load()) {
    MIVO_LOGE("MivoLtmClientImp already initialized");
    return -EALREADY;
  }
  if (!factory) {
    MIVO_LOGE("MivoFactoryIntf creation failed");
    return -ENOMEM;
  }
  int ret = InitLocked(info, std::move(factory));
  if (ret != 0) {
    // Nothing runs yet: undo in the reverse order of taking.
    if (event_intf_) event_intf_.reset();
    if (feature_) {
      feature_->DeInit();
      feature_.reset();
    }
    factory_.reset();
  }
  return ret;
}

int MivoLtmClientImp::InitLocked(const DisplayInfo& info,
                                 std::shared_ptr<MivoFactoryIntf> factory) {
  factory_ = std::move(factory);
  feature_ = factory_->GetLtmFeatureInterface(this, info.display_type);
  if (!feature_) {
    MIVO_LOGI(log_level_, "GetLtmFeatureInterface failed");
    return -ENOMEM;
  }
  int ret = feature_->Init();
  if (ret != 0) {
    MIVO_LOGI(log_level_, "LTM feature init failed %d", ret);
    return ret;
  }
  if ((ret = ReadEventLists()) != 0) return ret;
  if ((ret = queue_.Init()) != 0) {
    MIVO_LOGE("queue init failed %d", ret);
    return ret;
  }
  auto poll = factory_->GetLtmEventInterface(this, info.display_type);
  event_intf_.reset(dynamic_cast<MivoLtmEventIntf*>(poll.get()));
  if (!event_intf_) {
    MIVO_LOGE("GetLtmEventInterface failed");
    return -ENOMEM;
  }
  static_cast<void>(poll.release());  // event_intf_ owns it now
  LtmPayload list_payload;
  std::vector<MivoLtmEventRequest>* list = nullptr;
  list_payload.CreatePayload(list);
  if ((ret = feature_->GetParameter(kLtmEventList, &list_payload)) != 0) {
    MIVO_LOGE("get kLtmEventList failed %d", ret);
    return ret;
  }
  if ((ret = event_intf_->Init(queue_.GetReadFd(), *list)) != 0) {
    MIVO_LOGE("event_intf init failed %d", ret);
    return ret;
  }
  frame_rate_ = info.host_value1;
  if ((ret = StartThread()) != 0) return ret;
  initialized_.store(true);
  return 0;
}

int MivoLtmClientImp::ReadEventLists() {
  LtmPayload payload;
  LtmEventsLevel* levels = nullptr;
  int ret = payload.CreatePayload(levels);
  if (ret != 0) {
    MIVO_LOGE("events_payload creation failed %d", ret);
    return ret;
  }
  if ((ret = feature_->GetParameter(kLtmEventType, &payload)) != 0) {
    MIVO_LOGE("get kLtmEventType failed %d", ret);
    return ret;
  }
  if (levels->off_list.empty() || levels->auto_list.empty() || levels->manual_list.empty()) {
    MIVO_LOGE("invalid off_events size %zd auto_events size %zd manual_events size %zd",
              levels->off_list.size(), levels->auto_list.size(), levels->manual_list.size());
    return -EINVAL;
  }
  off_events = levels->off_list;
  auto_events = levels->auto_list;
  manual_events = levels->manual_list;
  return 0;
}

int MivoLtmClientImp::StartThread() {
  try {
    thread_ = MivoStartThread(thread_handler, this);
  } catch (const std::system_error& e) {
    MIVO_LOGE("failed to start LTM thread: %s", e.what());
    return -EAGAIN;
  }
  MivoLockGuard lock(thread_mutex_);
  while (!thread_running_) MivoWait(thread_cv_, thread_mutex_);
  return 0;
}

int MivoLtmClientImp::Post(const Command& cmd) {
  MivoLockGuard lock(client_mutex_);
  if (!initialized_.load()) return -EINVAL;
  if (thread_ended_) {
    if (!ended_logged_) MIVO_LOGE("LTM thread has ended: commands are refused");
    ended_logged_ = true;
    return -EPIPE;
  }
  return queue_.Post(cmd);
}

int MivoLtmClientImp::Notify(const MivoEventRespPayload& event) {
  EventHandler handler = FindEventHandler(event.type);
  if (handler == nullptr) return -EINVAL;
  return (this->*handler)(event);
}

// Stops "LTM_THREAD" for good. The flag is set first, then a wake record goes into
// the queue pipe: a wait in progress ends on it, and one that starts later sees it at
// once, so the stop is never lost while the handlers run.
void MivoLtmClientImp::Stop() {
  {
    MivoLockGuard lock(client_mutex_);
    if (!initialized_.exchange(false)) return;
    stop_.store(true, std::memory_order_release);
    Command wake;
    wake.cmd = LTM::kLtmCmdMax;
    // A full queue already holds wake bytes; a thread that has ended needs none (and
    // its queue may be what broke).
    if (!thread_ended_) queue_.Post(wake);
  }
  thread_.join();
}

// Each record still queued is answered "Failure"; later posts are refused.
void MivoLtmClientImp::EndThread() {
  MivoLockGuard lock(client_mutex_);
  thread_ended_ = true;
  for (Command& record : queue_.TakeAll()) ReplyAndClose(record, "Failure");
}

// Records left behind get no reply; each still owns its reply descriptor. They are
// taken without the pipe, which may be what broke.
void MivoLtmClientImp::DropQueued() {
  for (Command& record : queue_.TakeAll()) MivoUniqueFd dropped(std::exchange(record.resp_fd, -1));
}

// The handler of each command, and who answers it when the handler succeeds.
const MivoLtmClientImp::CmdRow* MivoLtmClientImp::FindCmdRow(uint32_t cmd) {
  static constexpr CmdRow kCmdRows[] = {
      {LTM::kLtmCmdOn, &MivoLtmClientImp::ProcessOnCommand, CmdReply::kSuccess},
      {LTM::kLtmCmdManualOn, &MivoLtmClientImp::ProcessManualOnCommand, CmdReply::kSuccess},
      {LTM::kLtmCmdOff, &MivoLtmClientImp::ProcessOffCommand, CmdReply::kSuccess},
      {LTM::kLtmCmdAls, &MivoLtmClientImp::ProcessAlsCommand, CmdReply::kSuccess},
      {LTM::kLtmCmdBl, &MivoLtmClientImp::ProcessBlCommand, CmdReply::kSuccess},
      {LTM::kLtmCmdUserAlpha, &MivoLtmClientImp::ProcessUserAlphaCommand, CmdReply::kSuccess},
      {LTM::kLtmCmdStatus, &MivoLtmClientImp::ProcessStatusCommand, CmdReply::kByHandler},
      {LTM::kLtmCmdRoi, &MivoLtmClientImp::ProcessRoiCommand, CmdReply::kSuccess},
      {LTM::kLtmCmdLutLog, &MivoLtmClientImp::ProcessLutLogCommand, CmdReply::kSuccess},
      {LTM::kLtmCmdVersion, &MivoLtmClientImp::ProcessVersionCommand, CmdReply::kByHandler},
      {LTM::kLtmCmdLuxStartPoint, &MivoLtmClientImp::ProcessLuxStartPointCommand,
       CmdReply::kSuccess},
      {LTM::kLtmCmdGetLuxStartPoint, &MivoLtmClientImp::ProcessGetLuxStartPointCommand,
       CmdReply::kByHandler},
      {LTM::kLtmCmdConstantAls, &MivoLtmClientImp::ProcessConstantAlsCommand, CmdReply::kSuccess},
      {LTM::kLtmCmdGetConstantAls, &MivoLtmClientImp::ProcessGetConstantAlsCommand,
       CmdReply::kByHandler},
      {LTM::kLtmCmdUserMode, &MivoLtmClientImp::ProcessUserModeCommand, CmdReply::kSuccess},
      {LTM::kLtmCmdGetUserMode, &MivoLtmClientImp::ProcessGetUserModeCommand, CmdReply::kByHandler},
      {LTM::kLtmCmdEvtLogger, &MivoLtmClientImp::ProcessEvtLoggerCommand, CmdReply::kSuccess},
      {LTM::kLtmCmdGetRuntimeResult, &MivoLtmClientImp::ProcessGetRuntimeResultCommand,
       CmdReply::kByHandler},
      {LTM::kLtmCmdRuntimeParameter, &MivoLtmClientImp::ProcessRuntimeParameterCommand,
       CmdReply::kSuccess},
      {LTM::kLtmCmdGetSupportedFeatures, &MivoLtmClientImp::ProcessGetSupportedFeaturesCommand,
       CmdReply::kByHandler},
      {LTM::kLtmCmdSetFrameRate, &MivoLtmClientImp::ProcessSetFrameRateCommand, CmdReply::kSuccess},
      {LTM::kLtmCmdGetFrameRate, &MivoLtmClientImp::ProcessGetFrameRateCommand,
       CmdReply::kByHandler},
      {LTM::kLtmCmdBlToNits, &MivoLtmClientImp::ProcessBlToNitsCommand, CmdReply::kByHandler},
      {LTM::kLtmCmdNitsToBl, &MivoLtmClientImp::ProcessNitsToBlCommand, CmdReply::kByHandler},
      {LTM::kLtmCmdSkipSaturation, &MivoLtmClientImp::ProcessSkipSaturationCommand,
       CmdReply::kSuccess},
      {LTM::kLtmCmdUserFrameRate, &MivoLtmClientImp::ProcessUserFrameRateCommand,
       CmdReply::kSuccess},
      {LTM::kLtmCmdGetUserFrameRate, &MivoLtmClientImp::ProcessGetUserFrameRateCommand,
       CmdReply::kByHandler},
      {LTM::kLtmCmdUnsharpGainLtm, &MivoLtmClientImp::ProcessUnsharpGainLtmCommand,
       CmdReply::kSuccess},
      {LTM::kLtmCmdUnsharpGainDre, &MivoLtmClientImp::ProcessUnsharpGainDreCommand,
       CmdReply::kSuccess},
      {LTM::kLtmCmdSatGain, &MivoLtmClientImp::ProcessSatGainCommand, CmdReply::kSuccess},
      {LTM::kLtmCmdSuspend, &MivoLtmClientImp::ProcessSuspendCommand, CmdReply::kSuccess},
      {LTM::kLtmCmdResume, &MivoLtmClientImp::ProcessResumeCommand, CmdReply::kSuccess},
      {LTM::kLtmCmdHistogram, &MivoLtmClientImp::ProcessHistogramCommand, CmdReply::kSuccess},
      {LTM::kLtmCmdHistogramOff, &MivoLtmClientImp::ProcessHistogramOffCommand, CmdReply::kSuccess},
      {LTM::kLtmCmdGammaTransfer, &MivoLtmClientImp::ProcessGammaTransferCommand,
       CmdReply::kSuccess},
      {LTM::kLtmCmdHdrPresent, &MivoLtmClientImp::ProcessHdrPresentCommand, CmdReply::kSuccess},
  };
  static_assert(MivoRowsCover<LTM::kLtmCmdOn, LTM::kLtmCmdHdrPresent>(kCmdRows),
                "one row a command");
  static_assert(RowsInCommandOrder(kCmdRows), "rows in the order of the commands");
  return cmd < std::size(kCmdRows) ? &kCmdRows[cmd] : nullptr;
}

// Vsync and attenuated backlight events have no handler here.
MivoLtmClientImp::EventHandler MivoLtmClientImp::FindEventHandler(uint32_t type) {
  static constexpr MivoDispatchRow<MivoEventRespType, EventHandler> kEventRows[] = {
      {kEventRespQueue, &MivoLtmClientImp::HandleQueueMsg},
      {kEventRespSuspend, &MivoLtmClientImp::HandlePowerOff},
      {kEventRespResume, &MivoLtmClientImp::HandlePowerOn},
      {kEventRespHistogram, &MivoLtmClientImp::HandleHistogram},
      {kEventRespBackLight, &MivoLtmClientImp::HandleBackLight},
      {kEventRespWbPb, &MivoLtmClientImp::HandleWbPb},
      {kEventRespHistOff, &MivoLtmClientImp::HandleHistOff},
  };
  static_assert(MivoRowsDistinct(kEventRows), "one row an event");
  return MivoFindHandler(kEventRows, static_cast<MivoEventRespType>(type));
}

// Never blocks and never raises SIGPIPE: a client that does not read loses the
// reply. The descriptor's own flags stay untouched, since it shares them with the
// server's descriptor it was duplicated from.
int MivoLtmClientImp::Reply(const char* text, int fd) {
  if (text == nullptr) {
    MIVO_LOGE("Invalid input buf");
    return -EINVAL;
  }
  MIVO_LOGV(log_level_, "before reply value %s\n", text);
  ssize_t n = send(fd, text, strlen(text), MSG_NOSIGNAL | MSG_DONTWAIT);
  if (n < 1) {
    int err = errno;
    MIVO_LOGI(log_level_, "Couldn't reply to client %d, ret %s", fd, MivoStrError(err).text);
  }
  MIVO_LOGV(log_level_, "after reply\n");
  return 0;
}
