/*
 * Starts, runs and ends the worker thread that does the context's work. InitContext builds the
 * feature, the ring and the event poll, and creates the thread last, once all it uses is in place.
 * The thread then alternates between telling the poll which events to wait for and letting it
 * process one, which comes back through Notify. A ring event drains the queued entries, while
 * display events are handled directly; light readings are posted to the ring first. The destructor
 * has to stop and join the thread before it releases the objects both sides share.
 */
#include "ek/context/stravic_display.h"

#include <sys/prctl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

#include "mivo_signal_block.h"

#define MIVO_LOG_CLASS "StravicDisplay"

StravicDisplay::StravicDisplay() { log_level_ = &MivoLog::ek_debug_level; }

StravicDisplay::~StravicDisplay() {
  MIVO_LOGI(log_level_, "AL context destructor");
  if (als_subject_) DeRegisterAls();
  if (thread_created_) {
    // The thread uses the poll, the feature and the subjects without a lock, so it must have ended
    // before any of them is released below.
    StopThread();
    pthread_join(thread_, nullptr);
    thread_created_ = false;
    // The thread may have registered again before it took the exit command.
    if (als_subject_) DeRegisterAls();
  }
  if (poll_) poll_->Deinit();
  if (feature_) feature_->Off();
  pthread_mutex_destroy(&init_mutex_);
  // With the thread joined, whatever is left in the ring has no reader any more.
  DrainRing();
  poll_.reset();
  feature_.reset();
  als_subject_.reset();
  pu_subject_.reset();
  refresher_.reset();
  factory_.reset();
  MivoFactoryIntf::DestroyFactory();
}

// The owner posts the exit command first, but a post into a full ring is refused and
// that stop would be lost: post it again until the ring takes it or the thread is gone.
void StravicDisplay::StopThread() {
  // Only -EINVAL is tried again, at steps of one millisecond; any other result ends the loop, as
  // does a thread that has cleared thread_running_.
  const MivoQueuePayload exit_cmd = MivoMakePayload(kMivoExitCmd);
  while (Post(exit_cmd) == -EINVAL && thread_running_.load()) usleep(1000);
}

// Entries nobody will run: their blocks are freed and their reply descriptors closed.
void StravicDisplay::DrainRing() {
  // The destructor also runs on a context whose start failed or was never asked for, and then
  // there may be no ring to read.
  if (!QueueInitialized()) return;
  for (;;) {
    MivoQueuePayload payload{};
    bool empty = true;
    if (Read(payload, empty) != 0 || empty) return;
    MivoReleasePayload(payload);
  }
}

// ---- Start -------------------------------------------------------------------------

int StravicDisplay::InitContext(const MivoInitFeature& init) {
  // Two callers at once are put in sequence: if the first succeeds, the second finds factory_ set
  // and gets -EINVAL.
  pthread_mutex_lock(&init_mutex_);
  int ret = InitLocked(init);
  pthread_mutex_unlock(&init_mutex_);
  return ret;
}

int StravicDisplay::InitLocked(const MivoInitFeature& init) {
  // factory_ doubles as the mark of a started context. UndoInit clears it, so a failed start is
  // not taken for a running one.
  if (factory_) {
    MIVO_LOGE("context has been already initialized");
    return -EINVAL;
  }
  if (init.notify == nullptr) {
    MIVO_LOGE("Invalid init configuration input, server_handler %p",
              static_cast<void*>(init.notify));
    return -EINVAL;
  }
  notify_ = init.notify;
  display_type_ = init.display_type;
  panel_name_ = init.panel_name;
  MIVO_LOGI(log_level_, "display_type %d, panel_name %s", display_type_, panel_name_.c_str());
  factory_ = MivoFactoryIntf::MivoCreateFactory();
  if (!factory_) {
    MIVO_LOGE("failed to get factory interface");
    return -ENOMEM;
  }
  int ret = StartFeatureAndPoll(init);
  if (ret != 0) UndoInit();
  return ret;
}

int StravicDisplay::StartFeatureAndPoll(const MivoInitFeature& init) {
  // The two subjects and the refresher stay in locals until the poll is ready, so an early return
  // drops them by itself. feature_ and poll_ are members from the start and are left to UndoInit.
  auto als = factory_->GetAlsSubjectInterface();
  if (!als) {
    MIVO_LOGE("failed to get the Lux Observer Interface");
    return -EINVAL;
  }
  auto pu = factory_->GetPuSubjectInterface(init.display_type);
  if (!pu) {
    MIVO_LOGE("failed to get the pu subject ret %d", -EINVAL);
    return -EINVAL;
  }
  auto refresher = factory_->GetScreenRefreshInterface(kMivoDisplayPrimary);
  if (!refresher) {
    MIVO_LOGE("failed to get the refresh interface ret %d", -EINVAL);
    return -EINVAL;
  }
  feature_ = factory_->GetEkFeatureInterface(kMivoDisplayPrimary);
  if (!feature_) {
    MIVO_LOGE("failed to get the EK interface");
    return -ENOMEM;
  }
  // This failure is logged and the start goes on, whereas a refused panel name ends it.
  int ret = feature_->SetParams(kEkDisableProps, nullptr);
  if (ret != 0) MIVO_LOGE("failed to disable EK properties ret %d", ret);
  ret = feature_->SetParams(kEkPanelName, &panel_name_);
  if (ret != 0) {
    MIVO_LOGE("failed to set panel name param to EK, ret %d", ret);
    return ret;
  }
  // The ring must exist before the poll is set up, because the poll is given its read handle to
  // wait on.
  ret = SetUpQueue();
  if (ret != 0) {
    MIVO_LOGE("failed to setup the queue ret %d", ret);
    return ret;
  }
  poll_ = factory_->GetEkEventInterface(this, kMivoDisplayPrimary);
  if (!poll_) {
    MIVO_LOGE("failed to get the poller interface");
    return -ENOMEM;
  }
  std::vector<MivoEkEventRequest> events;
  // The feature names the events it wants, and the poll is initialized with that list.
  feature_->GetParams(kEkEventList, &events);
  ret = poll_->Init(GetReadHandle(), events);
  if (ret != 0) {
    MIVO_LOGE("failed to initialize the poll intf ret %d", ret);
    return ret;
  }
  // The thread uses them from its first command on.
  als_subject_ = std::move(als);
  pu_subject_ = std::move(pu);
  refresher_ = std::move(refresher);
  MIVO_LOGI(log_level_, "create EK thread");
  return CreateEkThread();
}

void StravicDisplay::UndoInit() {
  // No thread exists here: creating it is the last step of the start, and a failure there leaves
  // none behind. The members can therefore be released without a stop or a join.
  if (poll_) poll_->Deinit();
  poll_.reset();
  factory_.reset();
  feature_.reset();
  als_subject_.reset();
  pu_subject_.reset();
  refresher_.reset();
  MivoFactoryIntf::DestroyFactory();
}

int StravicDisplay::CreateEkThread() {
  MIVO_LOGI(log_level_, "Create AL thread");
  if (thread_created_) {
    MIVO_LOGE("AL thread is already created");
    return -EINVAL;
  }
  // Set before the thread exists, because a thread that ends at once could clear the flag before
  // pthread_create returns. Setting it afterwards would then leave it true for good, and
  // StopThread could wait on a thread that is gone.
  thread_running_ = true;
  int ret = 0;
  {
    MivoSignalBlock block;  // the thread inherits every signal blocked
    ret = pthread_create(&thread_, nullptr, &StravicDisplay::EkThread, this);
  }
  if (ret != 0) {
    thread_running_ = false;
    MIVO_LOGE("failed to create thread ret %d", ret);
  } else {
    thread_created_ = true;
  }
  MIVO_LOGI(log_level_, "Create AL thread done ret %d", ret);
  // pthread_create returns a positive error number instead of setting errno, so the sign is turned
  // to match the other results here: 11 becomes -11, and 0 stays 0.
  return -ret;
}

void* StravicDisplay::EkThread(void* self) {
  static_cast<StravicDisplay*>(self)->ProcessEkThread();
  return nullptr;
}

// ---- AL_THREAD -----------------------------------------------------------------------

int StravicDisplay::ProcessEkThread() {
  MIVO_LOGI(log_level_, "AL thread execution started");
  prctl(PR_SET_NAME, "AL_THREAD", 0, 0, 0);
  int ret = 0;
  for (;;) {
    // Asked anew before each wait, since the event just handled may have changed the state or what
    // the feature wants to hear of.
    ret = UpdatePollNotification();
    if (ret != 0) {
      MIVO_LOGE("UpdatePollNotification failed ret %d", ret);
      break;
    }
    ret = poll_->ProcessNextEvent();
    // A signal that cut the wait short leaves nothing to handle.
    if (ret == -EINTR) continue;
    if (ret != 0) MIVO_LOGE("ProcessNextEvent failed ret %d", ret);
    // One malformed event from the display driver was read and dropped; Ek goes on.
    if (ret != 0 && ret != -EBADMSG) break;
  }
  MIVO_LOGI(log_level_, "AL thread execution stopped");
  EndThread();
  // From here on StopThread gives up on a full ring, which nobody would empty any more.
  thread_running_ = false;
  return ret;
}

int StravicDisplay::UpdatePollNotification() {
  // While the context is off the feature is not asked and the request stays 1. It also stays 1 if
  // the feature writes nothing.
  uint32_t count = 1;
  if (state_ != kEkContextOff) feature_->GetParams(kEkEnabledEvents, &count);
  MIVO_LOGV(log_level_, "Update count to %d", count);
  auto request = static_cast<MivoEkEventRequest>(count);
  int ret = poll_->EnableNotifications(request);
  if (ret != 0) MIVO_LOGE("Failed to enable notification ret %d", ret);
  return ret;
}

// Folds three cases into one number: 120 is posted as a light value of 120, -ENODEV as the death
// of the source, and any other negative number as a sensor error. Nothing is acted on here; the Ek
// thread does that when it reads the entry.
int StravicDisplay::Notify(const int& value) {
  MivoQueuePayload payload = MivoMakePayload(kAlsValueCmd);
  if (value == -ENODEV) {
    MIVO_LOGV(log_level_, "Sensor service death event received from AlsNative");
    payload.cmd = kAlsSourceDeadEvent;
  } else if (value >= 0) {
    payload.value = static_cast<uint32_t>(value);
  } else {
    payload.cmd = kAlsSourceErrorEvent;
  }
  return Post(payload);
}

namespace {

// The value lies where the display driver's event put it, at any address.
uint32_t EventValue(const void* data) {
  uint32_t value = 0;
  memcpy(&value, data, sizeof(value));
  return value;
}

}  // namespace

int StravicDisplay::Notify(const MivoEventRespPayload& event) {
  const void* data = event.data;
  // A placeholder: each case that goes on to ProcessEkEvents replaces it, and the others return.
  MivoQueuePayload payload = MivoMakePayload(kMivoMsgMax);
  switch (event.type) {
    case kEventRespQueue:
      // Returned as it is, so that -ESHUTDOWN can reach the thread's loop through the poll.
      return ProcessEkMsg();
    case kEventRespSuspend:
      payload.cmd = kSuspendEvent;
      break;
    case kEventRespResume:
      payload.cmd = kResumeEvent;
      break;
    case kEventRespBackLight:
      payload.cmd = kEkBlEvent;
      payload.value = data != nullptr ? EventValue(data) : 0;
      break;
    case kEventRespVsync:
      payload.cmd = kEkVsyncEvent;
      // Without data from the driver, the frame count is asked of the feature.
      if (data != nullptr)
        payload.value = EventValue(data);
      else
        feature_->GetParams(kEkFrameCount, &payload.value);
      break;
    case kEventRespAttBackLight:
      payload.cmd = kEkAttBlEvent;
      payload.value = data != nullptr ? EventValue(data) : 0;
      break;
    default:
      MIVO_LOGE("Invalid event type %d", event.type);
      // An unknown type is dropped with 0, since an error returned here could end the thread.
      return 0;
  }
  // As for the same event coming through the ring: a failure is logged and Ek goes
  // on; only the ring's results (the exit command) end the thread.
  int ret = ProcessEkEvents(payload);
  if (ret != 0)
    MIVO_LOGE("Process event %s ret %d", MivoConvertCommand(static_cast<MivoMsg>(payload.cmd)),
              ret);
  return 0;
}

int StravicDisplay::ProcessEkMsg() {
  // Reads until the ring is empty, so one wake-up serves all entries queued by then. A failed read
  // or -ESHUTDOWN ends the loop early; any other failure is logged and the next entry still runs.
  for (;;) {
    MivoQueuePayload payload{};
    bool empty = true;
    int ret = Read(payload, empty);
    if (ret != 0) {
      MIVO_LOGE("Read event failed ret %d", ret);
      return ret;
    }
    if (empty) {
      MIVO_LOGV(log_level_, "queue is empty");
      return 0;
    }
    // Taken before ProcessEntry, which releases the payload.
    const char* name = MivoConvertCommand(static_cast<MivoMsg>(payload.cmd));
    MIVO_LOGV(log_level_, "incoming msg %s from queue for processing", name);
    ret = ProcessEntry(payload);
    if (ret == -ESHUTDOWN) {
      MIVO_LOGI(log_level_, "Shutdown event recieved quit %d", ret);
      return ret;
    }
    if (ret != 0)
      MIVO_LOGE("Process event %s ret %d", name, ret);
    else
      MIVO_LOGV(log_level_, "processed successfully %s", name);
  }
}

int StravicDisplay::ProcessEntry(MivoQueuePayload& payload) {
  bool handled = true;
  int ret = ProcessEkCommands(payload, handled);
  // The events get their turn only when no command row matched. A command that ran and failed
  // keeps its own result.
  if (ret == 0 && !handled) ret = ProcessEkEvents(payload);
  // Released here once for commands and events alike, after both are done with the data, so the
  // handlers may use its pointer but must not keep it.
  MivoReleasePayload(payload);
  return ret;
}
