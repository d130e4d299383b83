/*
 * Keeps one slot per event request, holding a descriptor, an on/off switch and a handler, and runs
 * the wait over those slots. Init fills the slots through setup_funcs_, EnableNotificationsExtn
 * brings the driver's registrations to the wanted set, and ProcessNextEvent waits and calls the
 * handler of each ready slot. The slots and enabled_ change under lock_, while loop_ belongs to
 * the polling thread; changes_ tells that thread when SyncLoop must copy the slots into the loop.
 * Init has to succeed before events can be switched on.
 */
#include "ltm/feature/driver/ltm_event_imp.h"

#include <cerrno>

#define MIVO_LOG_CLASS "LtmEventImp"

using namespace LTMDRIVER;

namespace {

constexpr short kPollEvents = POLLIN | POLLPRI;

}  // namespace

LtmEventImp::LtmEventImp(MivoNotifyInterface<MivoEventRespPayload>* notify,
                         std::shared_ptr<DriverIntf> driver)
    : notify_(notify), driver_(std::move(driver)) {
  for (auto& p : poll_template_) p = {-1, kPollEvents, 0};
  // Until its setup has run, a slot refuses to be switched, so enabling a request that was not
  // passed to Init fails with -EOPNOTSUPP instead of calling a null member pointer.
  event_funcs_.fill(&LtmEventImp::EventNopImp);
  // Init indexes this table with the request value, so the order here must follow
  // MivoLtmEventRequest.
  setup_funcs_ = {&LtmEventImp::SetupQueue,
                  &LtmEventImp::SetupPowerEvent,
                  &LtmEventImp::SetupBackLightEvent,
                  &LtmEventImp::SetupHistogramEvent,
                  &LtmEventImp::SetupHistogramWbPbEvent,
                  &LtmEventImp::SetUpHistogramOffEvent};
  handler_funcs_.fill(&LtmEventImp::HandleDrmEvents);
  handler_funcs_[kLtmQueueEvent] = &LtmEventImp::HandleQueueMsg;
}

LtmEventImp::~LtmEventImp() {
  LtmEventImp::Deinit();  // this class's own, also for a subclass being destroyed
  driver_.reset();
}

// Gives up the poll's copies; the descriptors' owners close them.
void LtmEventImp::ForgetDescriptors() {
  for (auto& p : poll_template_) p.fd = -1;
  queue_fd_ = -1;
  Changed();
}

int LtmEventImp::Init(int queue_fd, const std::vector<MivoLtmEventRequest>& requests) {
  MivoLockGuard guard(lock_);
  if (notify_ == nullptr || queue_fd < 0 || driver_ == nullptr || requests.empty()) return -EINVAL;
  if (initialized_) return -EALREADY;
  queue_fd_ = queue_fd;
  int ret = 0;
  for (MivoLtmEventRequest request : requests) {
    // The range test comes before the lookup, because a request at or past kLtmEventMax would
    // index beyond setup_funcs_.
    ret = request < kLtmEventMax ? (this->*setup_funcs_[request])() : -EINVAL;
    if (ret != 0) break;
  }
  if (ret != 0) {
    // Setups that succeeded before the failing one have already filled their slots; clearing them
    // all lets a later Init start from empty slots.
    ForgetDescriptors();
    event_funcs_.fill(&LtmEventImp::EventNopImp);
    return ret;
  }
  initialized_ = true;
  Changed();
  return 0;
}

int LtmEventImp::Deinit() {
  MivoLockGuard guard(lock_);
  if (!initialized_) return 0;
  ForgetDescriptors();
  event_funcs_.fill(&LtmEventImp::EventNopImp);
  initialized_ = false;
  return 0;
}

// Single requests are refused: EnableNotificationsExtn takes the complete set instead, so that it
// can also switch off what is no longer listed.
int LtmEventImp::EnableNotifications(MivoLtmEventRequest&) {
  MivoLockGuard guard(lock_);
  return -EOPNOTSUPP;
}

// Switches one request at a time; a failure undoes this call's switches, so the
// display driver's registrations keep matching enabled_.
int LtmEventImp::EnableNotificationsExtn(const std::vector<MivoLtmEventRequest>& requests) {
  MivoLockGuard guard(lock_);
  if (!initialized_ || requests.empty()) return -EINVAL;
  std::array<bool, kLtmEventMax> wanted{};
  for (MivoLtmEventRequest request : requests) {
    // The whole list is checked before the first switch, so a bad request leaves the driver
    // untouched.
    if (request >= kLtmEventMax) return -EINVAL;
    wanted[request] = true;
  }
  // The queue stays on even if the caller leaves it out, since it is what wakes and stops the
  // thread.
  wanted[kLtmQueueEvent] = true;
  std::array<uint32_t, kLtmEventMax> undo{};
  size_t undo_count = 0;
  for (uint32_t i = 0; i < kLtmEventMax; i++) {
    if (wanted[i] == enabled_[i]) continue;
    int ret = (this->*event_funcs_[i])(wanted[i]);
    if (ret != 0) {
      // Only slots whose wanted value differed from enabled_ were switched, so the negation is
      // their former value. If power goes from off to on and histogram then fails, power is
      // switched off again and enabled_ still says off for both.
      for (size_t u = 0; u < undo_count; u++) (this->*event_funcs_[undo[u]])(!wanted[undo[u]]);
      return ret;
    }
    undo[undo_count++] = i;
  }
  if (enabled_ != wanted) {
    enabled_ = wanted;
    Changed();
  }
  return 0;
}

// The loop keeps what it dropped as long as a slot keeps its descriptor: a slot is
// only given to it again when Init gave the slot another one.
void LtmEventImp::SyncLoop() {
  // The acquire load pairs with the release in Changed. synced_ starts at UINT64_MAX, so the first
  // call copies the slots even if nothing has been counted yet.
  if (changes_.load(std::memory_order_acquire) == synced_) return;
  MivoLockGuard guard(lock_);
  // The count is read again under the lock, where no Changed can run, so it matches exactly the
  // slots copied below; a later change raises it and causes another pass.
  synced_ = changes_.load(std::memory_order_relaxed);
  for (uint32_t i = 0; i < kLtmEventMax; i++) {
    const int id = static_cast<int>(i);
    const int fd = poll_template_[i].fd;
    if (fd < 0)
      loop_.Remove(id);
    else if (loop_.Fd(id) != fd)
      loop_.Add(id, fd, poll_template_[i].events);
    loop_.Enable(id, enabled_[i]);
  }
}

// Every event found is handled, a dead descriptor's too: its handler's read finds the
// end and says what it means (the queue's ends the thread, a DRM one is forgotten).
int LtmEventImp::ProcessNextEvent() {
  // Must come before the wait, which has no timeout: a change made while the thread is blocked
  // takes effect only at the next call.
  SyncLoop();
  int ready = loop_.Wait(-1);
  if (ready < 1) return ready < 0 ? ready : -EINVAL;
  int ret = ready;
  for (int n = 0; n < ready; n++) {
    ret = (this->*handler_funcs_[loop_.events()[n].id])();
    // A shutdown ends the round at once, leaving the remaining ready slots unhandled. Otherwise
    // the result is that of the last handler run.
    if (ret == -ESHUTDOWN) break;
  }
  return ret;
}

// ---- Setups ------------------------------------------------------------------------

int LtmEventImp::SetupQueue() {
  // Relies on Init having stored queue_fd_ before it runs the setups.
  poll_template_[kLtmQueueEvent] = {queue_fd_, kPollEvents, 0};
  event_funcs_[kLtmQueueEvent] = &LtmEventImp::EventQueue;
  return 0;
}

// Whether the driver names a DRM source for the request; *ret is the driver's result.
bool LtmEventImp::SetupDrmSlot(MivoLtmEventRequest request, uint32_t driver_event, Switch on_off,
                               int* ret) {
  MivoDriverEventInfo info;
  info.event = driver_event;
  MivoProbePayload payload{sizeof(info), 0, &info, nullptr};
  *ret = driver_->GetParams(kLtmDrvEventType, &payload);
  // Returning false leaves the slot and its switch as they were. *ret can be 0 in that case, when
  // the driver answered but named a source that is not a DRM descriptor.
  if (*ret != 0 || info.event_type != kDrvEventTypeDrmFd) return false;
  poll_template_[request] = {info.fd, kPollEvents, 0};
  event_funcs_[request] = on_off;
  return true;
}

// Like the setups below, reports -EINVAL whatever the driver answered; the driver's own code
// appears only in the log.
int LtmEventImp::SetupPowerEvent() {
  int ret = 0;
  if (SetupDrmSlot(kLtmPowerEvent, kDrvEventPower, &LtmEventImp::EventPower, &ret)) return 0;
  MIVO_LOGE("failed to setup powerevent %d", ret);
  return -EINVAL;
}

int LtmEventImp::SetupBackLightEvent() {
  int ret = 0;
  if (SetupDrmSlot(kLtmBackLightEvent, kDrvEventBacklight, &LtmEventImp::EventBackLight, &ret))
    return 0;
  MIVO_LOGE("failed to setup backlight %d", ret);
  return -EINVAL;
}

int LtmEventImp::SetupHistogramEvent() {
  int ret = 0;
  if (SetupDrmSlot(kLtmHistogramEvent, kDrvEventLtmHist, &LtmEventImp::EventHistogram, &ret))
    return 0;
  MIVO_LOGE("failed to setup histogram %d", ret);
  return -EINVAL;
}

int LtmEventImp::SetupHistogramWbPbEvent() {
  int ret = 0;
  if (SetupDrmSlot(kLtmWbPbEvent, kDrvEventLtmWbPb, &LtmEventImp::EventWriteBackPb, &ret)) return 0;
  MIVO_LOGE("failed to setup pushback event %d", ret);
  return -EINVAL;
}

int LtmEventImp::SetUpHistogramOffEvent() {
  int ret = 0;
  if (SetupDrmSlot(kLtmHistOffEvent, kDrvEventLtmHistOff, &LtmEventImp::EventHistogramOff, &ret))
    return 0;
  MIVO_LOGE("failed to setup histogram off event %d", ret);
  return -EINVAL;
}

// ---- Switches ----------------------------------------------------------------------

int LtmEventImp::SwitchDriver(LtmDriverParamType param, bool on) {
  // The flag lives on this stack frame, so the payload's pointer is valid only during the
  // SetParams call.
  uint8_t flag = on ? 1 : 0;
  MivoProbePayload payload{sizeof(flag), 0, &flag, nullptr};
  return driver_->SetParams(param, &payload);
}

// The pipe needs no registration with the driver, so switching it always succeeds and only
// enabled_ changes.
int LtmEventImp::EventQueue(bool) { return 0; }

int LtmEventImp::EventPower(bool on) {
  int ret = SwitchDriver(kLtmDrvPowerEvent, on);
  if (ret != 0) MIVO_LOGE("Enable power event failed %d", ret);
  return ret;
}

int LtmEventImp::EventBackLight(bool on) {
  int ret = SwitchDriver(kLtmDrvBackLightEvent, on);
  if (ret != 0) MIVO_LOGE("enable backlight event failed %d", ret);
  return ret;
}

int LtmEventImp::EventHistogram(bool on) {
  int ret = SwitchDriver(kLtmDrvHistEvent, on);
  if (ret != 0) MIVO_LOGE("Enable histogram event failed %d", ret);
  return ret;
}

int LtmEventImp::EventWriteBackPb(bool on) {
  int ret = SwitchDriver(kLtmDrvWbPbEvent, on);
  if (ret != 0) MIVO_LOGE("enable wb pushback event failed %d", ret);
  return ret;
}

int LtmEventImp::EventHistogramOff(bool on) {
  int ret = SwitchDriver(kLtmDrvHistOffEvent, on);
  if (ret != 0) MIVO_LOGE("hist event %d failed %d", on ? 1 : 0, ret);
  return ret;
}

int LtmEventImp::EventNopImp(bool) {
  MIVO_LOGE("Event is not implemented");
  return -EOPNOTSUPP;
}

// ---- Queue -------------------------------------------------------------------------

// The client drains its queue itself.
int LtmEventImp::HandleQueueMsg() { return NotifyClient(kEventRespQueue, nullptr); }

// The payload exists only for the call, and data points into storage that later events overwrite,
// so the client must finish with it or copy it before the thread polls again. The client's result
// is passed back, which is how an -ESHUTDOWN from it reaches ProcessNextEvent.
int LtmEventImp::NotifyClient(MivoEventRespType type, void* data) {
  MivoEventRespPayload payload{type, data};
  return notify_->Notify(payload);
}
