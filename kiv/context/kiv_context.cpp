/*
 * Brings the adaptive backlight of one display up and down and runs its thread. InitContext takes
 * the display's objects from the factory, sizes the LUT and histogram buffers from the driver's
 * hardware info, sets up the command ring and starts the thread last, so that the thread finds
 * everything it uses in place. The thread arms the poll, then handles one event after another
 * until an exit command comes back as -ESHUTDOWN. Ambient light arrives on other threads and is
 * handed over as a posted command. Teardown joins the thread before it frees what the thread was
 * using.
 */
#include "kiv/context/kiv_context.h"

#include <sys/prctl.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cmath>
#include <new>

#include "kiv_driver_types.h"
#include "kiv_event_types.h"
#include "mivo_signal_block.h"

#define MIVO_LOG_CLASS "KivContext"

KivContext::KivContext() { log_level_ = &MivoLog::kiv_debug_level; }

KivContext::~KivContext() {
  MIVO_LOGI(log_level_, "KIV context destructor");
  // The thread is joined before the shutdown steps run here, so the two never reach
  // the driver at once, and the writes of the exit command are not repeated.
  StopThread();
  // Still false when the thread never started or its poll could not be set up; after a failed
  // start the driver and subjects are null, which KivShutdown checks. It has to run before the
  // buffers and the driver go, since it hands the driver a LUT that points into lut_buffer_.
  if (!shut_down_) KivShutdown();
  DropQueuedCommands();
  hist_buffer_.clear();
  lut_buffer_.clear();
  for (bool& e : enabled_) e = false;
  // Core, poll and driver go in the reverse of the order in which AcquireInterfaces obtained them.
  core_.reset();
  if (poll_) poll_->Deinit();
  poll_.reset();
  if (driver_) driver_->Close();
  driver_.reset();
  if (pu_subject_) pu_subject_->DeRegister(pu_observer_);
  pu_subject_.reset();
  if (als_subject_) als_subject_->DeRegister(light_observer_);
  als_subject_.reset();
  if (factory_) {
    // The context gives up its own reference before the factory is destroyed.
    factory_.reset();
    MivoFactoryIntf::DestroyFactory();
  }
}

const char* KivContext::ConvertFeatureName(KivFeatures feature) {
  switch (feature) {
    case kRilo:
      return "RILO";
    case kTez:
      return "TEZ";
    case kNuro:
      return "NURO";
    default:
      return "INVALID";
  }
}

bool KivContext::LuxThresholdCheck(uint32_t old_lux, uint32_t new_lux) {
  // The sum is made in double: in 32 bits kNoLux + 35 would wrap to 34 and look like darkness.
  // From 0 lux a rise to 2 is ignored and 3 passes; from 1000 lux it takes 1075, because 1110 /
  // 1035 is just above 2^0.1, about 1.0718.
  const double change = std::fabs(std::log(static_cast<double>(old_lux) + 35.0) -
                                  std::log(static_cast<double>(new_lux) + 35.0)) /
                        std::log(2.0);
  return change > 0.1;
}

// ---- Start-up ------------------------------------------------------------------

int KivContext::InitContext(const MivoInitFeature& init) {
  MivoLockGuard lock(init_mutex_);
  // A factory once created stays until the destructor, also after a failed start, so a second call
  // on the same object is refused here.
  if (factory_) {
    MIVO_LOGE("context has been already initialized");
    return -EINVAL;
  }
  if (init.notify == nullptr || init.display_type > kMivoDisplaySecondary) {
    MIVO_LOGE("Invalid parameters server_handler %p display %d", static_cast<void*>(init.notify),
              init.display_type);
    return -EINVAL;
  }
  factory_ = MivoFactoryIntf::MivoCreateFactory();
  if (!factory_) {
    MIVO_LOGE("factory creation failed");
    return -ENOMEM;
  }
  // The first failing step leaves its code in ret and the later steps are skipped.
  int ret = AcquireInterfaces(init);
  if (ret == 0) ret = SetUpBuffers();
  if (ret == 0) {
    ret = SetUpQueue();
    if (ret != 0) MIVO_LOGE("failed to init the kiv queue ret %d", ret);
  }
  if (ret == 0) ret = CreateKivThread();
  if (ret != 0) {
    ReleaseOnFailure();
    return ret;
  }
  MIVO_LOGI(log_level_, "KIV Context Initialization successfull");
  return 0;
}

// Steps that take the display's objects from the factory. The subjects and the
// refresher are stored only once the thread runs (ReleaseOnFailure drops them).
int KivContext::AcquireInterfaces(const MivoInitFeature& init) {
  const auto display = static_cast<MivoDisplayType>(init.display_type);
  als_subject_ = factory_->GetAlsSubjectInterface(display);
  if (!als_subject_) {
    MIVO_LOGE("failed to get the Lux Observer Interface");
    return -EINVAL;
  }
  pu_subject_ = factory_->GetPuSubjectInterface(display);
  if (!pu_subject_) {
    MIVO_LOGE("failed to get the Pu subject Interface");
    return -EINVAL;
  }
  refresher_ = factory_->GetScreenRefreshInterface(display);
  if (!refresher_) {
    MIVO_LOGE("failed to get the refresh interface");
    return -EINVAL;
  }
  notify_ = init.notify;
  display_type_ = display;
  driver_ = factory_->GetKivDriverInterface(display);
  if (!driver_) {
    MIVO_LOGE("Failed to get KIV driver interface");
    return -ENOMEM;
  }
  // The driver must be open before SetUpBuffers asks it for the hardware sizes.
  int ret = driver_->Open(display);
  if (ret != 0) {
    MIVO_LOGE("failed to open driver interface, ret %d", ret);
    return ret;
  }
  // The poll gets this object as its callback; its events arrive in Notify(const
  // MivoEventRespPayload&).
  poll_ = factory_->GetKivEventInterface(this, display);
  if (!poll_) {
    MIVO_LOGE("Failed to get the KIV event interface");
    return -ENOMEM;
  }
  core_ = factory_->GetKivFeatureInterface(display);
  if (!core_) {
    MIVO_LOGE("Failed to get the KIV feature interface");
    return -ENOMEM;
  }
  return 0;
}

int KivContext::SetUpBuffers() {
  MivoKivHwInfo hw{};
  int ret = driver_->GetParams(kKivDrvHwInfo, &hw);
  if (ret != 0) {
    MIVO_LOGE("failed to get mivo kiv hw info, ret %d", ret);
    return ret;
  }
  try {
    lut_buffer_.assign(hw.lut_size, 0);
    hist_buffer_.assign(hw.hist_bins, 0);
  } catch (const std::bad_alloc&) {
    return -ENOMEM;
  }
  // Both records keep raw pointers into the vectors, so the vectors must not be resized while the
  // thread runs.
  lut_data_ = {hw.lut_size, lut_buffer_.data(), false};
  hist_read_ = {0, hw.hist_bins, hist_buffer_.data()};
  return 0;
}

// Can follow a failure at any step, hence the null checks. The records are emptied together with
// the buffers they point into. No thread is running at this point, since starting it is the last
// step that can fail.
void KivContext::ReleaseOnFailure() {
  hist_buffer_.clear();
  lut_buffer_.clear();
  hist_read_ = {0, 0, nullptr};
  lut_data_ = {0, nullptr, false};
  core_.reset();
  if (poll_) poll_->Deinit();
  poll_.reset();
  if (driver_) driver_->Close();
  driver_.reset();
  refresher_.reset();
  pu_subject_.reset();
  als_subject_.reset();
}

int KivContext::CreateKivThread() {
  if (thread_.joinable()) {
    MIVO_LOGE("kiv thread is already created");
    return -EINVAL;
  }
  // Set before the thread starts. If it were set afterwards, a thread that had already ended could
  // have its false overwritten, and StopThread would go on waiting for a full ring that nobody
  // drains.
  thread_running_ = true;
  try {
    thread_ = MivoStartThread(&KivContext::ProcessKivThread, this);
  } catch (const std::system_error& e) {
    thread_running_ = false;
    MIVO_LOGE("failed to create thread ret %d", -e.code().value());
    return -e.code().value();
  }
  return 0;
}

void KivContext::ProcessKivThread() {
  prctl(PR_SET_NAME, "KIV_THREAD", 0, 0, 0);
  int unused = 0;
  int ret = driver_->SetParams(kKivDrvDisableProps, &unused);
  // Only logged: the thread goes on even if the properties could not be disabled.
  if (ret != 0) MIVO_LOGE("failed to disable KIV properties, ret %d", ret);
  ret = InitializeKivPollFds();
  if (ret != 0) {
    MIVO_LOGE("InitializeKivPollFds failed %d", ret);
    EndThread();
    thread_running_ = false;
    return;
  }
  for (;;) {
    ret = poll_->ProcessNextEvent();
    // Exit returns this code and it travels back through ProcessKivMsg and Notify. Any other error
    // is logged and the loop carries on.
    if (ret == -ESHUTDOWN) break;
    if (ret != 0) MIVO_LOGE("Failed to poll on events, ret %d", ret);
    // Each event may have switched features on or off, so the set of watched descriptors is chosen
    // anew before the next wait.
    ret = UpdatePollNotification();
    if (ret != 0) MIVO_LOGE("failed to update the fd_count for poll ret %d", ret);
  }
  MIVO_LOGI(log_level_, "KIV thread execution stopped");
  EndThread();
  thread_running_ = false;
}

int KivContext::InitializeKivPollFds() {
  const std::vector<MivoKivEventRequest> requests = {kKivPowerEvent, kKivBackLightEvent,
                                                     kKivHistogramEvent};
  int ret = poll_->Init(GetReadHandle(), requests);
  if (ret != 0) MIVO_LOGE("failed to initialize poll intf ret %d", ret);
  return ret;
}

int KivContext::UpdatePollNotification() {
  bool all_off = false;
  int ret = core_->GetParams(kKivOffCheck, &all_off);
  if (ret != 0) {
    MIVO_LOGE("failed to get kiv off requirement, ret %d", ret);
    // If the core cannot tell, the poll keeps watching everything, so no driver event is missed;
    // the next pass asks again.
    all_off = false;
  }
  auto request = static_cast<MivoKivEventRequest>(all_off ? 1 : 4);
  if (all_off)
    MIVO_LOGV(log_level_, "Poll on read pipe only");
  else
    MIVO_LOGV(log_level_, "Poll on all fds");
  return poll_->EnableNotifications(request);
}

// The exit command may come from the server already; a second one behind it is
// never read. A full ring is drained by the running thread, so the post is retried
// until it is taken or the thread has ended.
void KivContext::StopThread() {
  if (!thread_.joinable()) return;
  const MivoQueuePayload exit_cmd = MivoMakePayload(kMivoExitCmd, 0, display_type_);
  while (thread_running_ && Post(exit_cmd) != 0)
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  thread_.join();
}

// Commands left behind the exit command still hold their own reply descriptors.
void KivContext::DropQueuedCommands() {
  // A start that failed before SetUpQueue leaves no ring to drain.
  if (!QueueInitialized()) return;
  for (;;) {
    MivoQueuePayload entry{};
    bool empty = true;
    if (Read(entry, empty) != 0 || empty) return;
    MivoReleasePayload(entry);
  }
}

// ---- Ambient light ---------------------------------------------------------------

int KivContext::Notify(const int& value) {
  MIVO_LOGV(log_level_, "als value is %d, display is %d", value, display_type_);
  // The error event is the default, so a negative value other than -19 is posted as such. A value
  // of 120 becomes kAlsValueCmd carrying 120, and 0 is a valid reading too.
  MivoQueuePayload payload = MivoMakePayload(kAlsSourceErrorEvent, 0, display_type_);
  if (value == -19) {
    payload.cmd = kAlsSourceDeadEvent;
    MIVO_LOGV(log_level_, "Sensor service death event received from AlsNative");
  } else if (value >= 0) {
    payload.cmd = kAlsValueCmd;
    payload.value = static_cast<uint32_t>(value);
  }
  return Post(payload);
}
