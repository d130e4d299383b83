/*
 * Runs the wait of one Kiv context over its ring descriptor and the display driver's event
 * descriptor and turns what arrives into Notify calls. Init fills the slots, EnableNotifications
 * picks how many of them the next wait covers and switches the driver's events through two state
 * objects, and ProcessNextEvent blocks for one wait and hands the ready slots to DispatchReady.
 * From there ring wake-ups go to HandleQueueMsgs, while driver data is read, split into single
 * events and reported by HandleOneEvent. -ESHUTDOWN travels back through the same calls to tell
 * the caller to stop.
 */
#include "kiv/driver/mivo_kiv_event_drm_imp.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "mivo_driver_probe.h"
#include "mivo_driver_probe_drm.h"
#include "mivo_unique_fd.h"

#define MIVO_LOG_CLASS "MivoKivEventDrmImp"

namespace {

constexpr short kReadable = POLLIN | POLLPRI;

// Which driver event fills each slot.
constexpr uint32_t kSlotEvent[kKivEventSlots] = {kDrvEventMax, kDrvEventPower, kDrvEventBacklight,
                                                 kDrvEventHistogram};

constexpr MivoKivDriverParamType kEventSwitches[] = {kKivDrvPowerEvent, kKivDrvBackLightEvent,
                                                     kKivDrvHistEvent};

}  // namespace

// The state object is swapped only after the driver took all the switches. After a failure the Off
// state stays current, matching the rollback in SwitchDriverEvents, and the next On tries again.
int MivoKivEventOff::On() {
  int ret = poll_->SwitchDriverEvents(true);
  if (ret == 0) poll_->SetState(poll_->on_state_.get());
  return ret;
}

int MivoKivEventOn::Off() {
  int ret = poll_->SwitchDriverEvents(false);
  if (ret == 0) poll_->SetState(poll_->off_state_.get());
  return ret;
}

MivoKivEventDrmImp::MivoKivEventDrmImp(MivoNotifyInterface<MivoEventRespPayload>* notify,
                                       std::shared_ptr<DriverIntf> driver)
    : notify_(notify), driver_(std::move(driver)) {}

MivoKivEventDrmImp::~MivoKivEventDrmImp() { current_state_ = nullptr; }

void MivoKivEventDrmImp::ForgetDriverSlots() {
  for (int i = kKivPowerEvent; i < static_cast<int>(kKivEventSlots); ++i) loop_.Remove(i);
}

int MivoKivEventDrmImp::Init(int queue_fd, const std::vector<MivoKivEventRequest>& requests) {
  if (notify_ == nullptr || queue_fd < 0 || initialized_ || requests.size() > kKivEventSlots ||
      !driver_) {
    MIVO_LOGE(
        "invalid params notify_ %p initialized_ %d queue_fd %d events.size() %lu driver_intf_ "
        "%lu",
        static_cast<void*>(notify_), initialized_ ? 1 : 0, queue_fd,
        static_cast<unsigned long>(requests.size()),
        static_cast<unsigned long>(driver_.use_count()));
    return -EINVAL;
  }
  on_state_ = std::make_unique<MivoKivEventOn>(this);
  off_state_ = std::make_unique<MivoKivEventOff>(this);
  // The driver's events count as off until EnableNotifications asks for them. The pointer only
  // borrows the state object, so it is cleared wherever the two objects are reset.
  current_state_ = off_state_.get();
  loop_.Add(kKivQueueEvent, queue_fd, kReadable);
  int ret = 0;
  for (MivoKivEventRequest request : requests) {
    ret =
        request >= kKivPowerEvent && request <= kKivHistogramEvent ? SetupPollFd(request) : -EINVAL;
    if (ret != 0) break;
  }
  if (ret != 0) {
    // The ring is the context's and the driver descriptors the probe's: forgotten only.
    for (int i = 0; i < static_cast<int>(kKivEventSlots); ++i) loop_.Remove(i);
    current_state_ = nullptr;
    on_state_.reset();
    off_state_.reset();
    return ret;
  }
  initialized_ = true;
  // Only the ring's slot is waited on at first, though driver slots may be filled: their events
  // are not switched on yet.
  fd_count_ = 1;
  return 0;
}

int MivoKivEventDrmImp::SetupPollFd(MivoKivEventRequest request) {
  if (request < kKivPowerEvent || request > kKivHistogramEvent) {
    MIVO_LOGE("invalid index %d", request);
    return -EINVAL;
  }
  // The struct carries both question and answer: event goes in, and event_type and fd come back in
  // the same object. KivDrmDriver::KivQueryEventType compares its size, so the payload must
  // describe the whole struct.
  MivoDriverEventInfo info;
  info.event = kSlotEvent[request];
  MivoProbePayload payload{sizeof(info), 0, &info, nullptr};
  int ret = driver_->GetParams(kKivDrvEventType, &payload);
  if (ret != 0) {
    MIVO_LOGE("failed to get the driver event type: ret %d event %d, event_type %d sysfs_name %s",
              ret, info.event, info.event_type, info.sysfs_node.c_str());
    return -EINVAL;
  }
  if (info.event_type != kDrvEventTypeDrmFd) {
    MIVO_LOGE("invalid event type %d", info.event_type);
    return -EINVAL;
  }
  loop_.Add(request, info.fd, kReadable);
  MIVO_LOGV(log_level_, "driver poll fd %d", info.fd);
  return 0;
}

int MivoKivEventDrmImp::Deinit() {
  MIVO_LOGI(log_level_, "close the poll fds");
  ForgetDriverSlots();
  current_state_ = nullptr;
  on_state_.reset();
  off_state_.reset();
  initialized_ = false;
  fd_count_ = 0;
  return 0;
}

int MivoKivEventDrmImp::EnableNotifications(MivoKivEventRequest& count) {
  if (!initialized_) {
    MIVO_LOGE("enable notification failed, not initialized");
    return -EINVAL;
  }
  // The value asked for is a slot count. Three, for example, switches the driver's events on and
  // waits on the first three slots; one, zero or a number above kKivEventSlots switches them off
  // and waits on the ring alone.
  const bool all = count >= 2 && count <= kKivEventSlots;
  const uint32_t used = all ? static_cast<uint32_t>(count) : 1u;
  int ret = all ? current_state_->On() : current_state_->Off();
  if (ret == 0)
    fd_count_ = used;
  else
    MIVO_LOGE("enable notification failed, events %d, ret %d", used, ret);
  return 0;
}

int MivoKivEventDrmImp::SwitchDriverEvents(bool enable) {
  constexpr size_t kCount = sizeof(kEventSwitches) / sizeof(kEventSwitches[0]);
  int results[kCount];
  // One bool in a payload of sizeof(bool) is the form KivDrmDriver::SetEvent demands. All switches
  // are tried even after a failure, so results has an entry for each when the rollback reads it.
  bool value = enable;
  for (size_t i = 0; i < kCount; ++i) {
    MivoProbePayload payload{sizeof(value), 0, &value, nullptr};
    results[i] = driver_->SetParams(kEventSwitches[i], &payload);
  }
  int combined = 0;
  // The OR is zero only if all results are zero. With different failures it can equal neither of
  // them: -22 | -12 is -2, so it tells that something failed, not what.
  for (int r : results) combined |= r;
  if (combined == 0) return 0;
  bool back = !enable;
  for (size_t i = 0; i < kCount; ++i) {
    // A switch that failed is taken as unchanged and left alone; the successful ones get the
    // opposite value, and the outcome of that is not checked.
    if (results[i] != 0) continue;
    MivoProbePayload payload{sizeof(back), 0, &back, nullptr};
    driver_->SetParams(kEventSwitches[i], &payload);
  }
  return combined;
}

int MivoKivEventDrmImp::ProcessNextEvent() {
  if (!initialized_ || notify_ == nullptr) {
    MIVO_LOGE("Poll object not initialized initialized_ %d initialized_ %p", initialized_ ? 1 : 0,
              static_cast<void*>(notify_));
    return -EINVAL;
  }
  if (fd_count_ > kKivEventSlots) {
    MIVO_LOGE("invalid poll fd count %d max %d", fd_count_, kKivEventSlots);
    return -EINVAL;
  }
  MIVO_LOGV(log_level_, "Wait for poll fd_count_ %d", fd_count_);
  int ready = loop_.WaitOnFirst(fd_count_, -1);
  // A failed wait gives a negative errno, so -ready is the positive code for the log. A wait that
  // ended with nothing ready becomes -ETIMEDOUT, which keeps 0 free for success.
  if (ready <= 0) {
    int err = ready == 0 ? ETIMEDOUT : -ready;
    MIVO_LOGE("poll failed errno %d", err);
    return -err;
  }
  MIVO_LOGV(log_level_, "poll unblocked count %d", ready);
  return DispatchReady(ready);
}

// Only the slots of this wait are looked at.
int MivoKivEventDrmImp::DispatchReady(int ready) {
  int ret = 0;
  bool ran = false;
  for (int n = 0; n < ready; ++n) {
    // Tested at the top, so a stop read from the ring leaves the remaining ready slots unhandled;
    // if it came from the last slot, ret carries it out at the end.
    if (ret == -ESHUTDOWN) {
      MIVO_LOGI(log_level_, "Shutdown notification quit processing");
      return -ESHUTDOWN;
    }
    const MivoEventLoop::Event& event = loop_.events()[n];
    // The driver slots share one descriptor: one forgotten in this wait is done.
    if (loop_.Fd(event.id) != event.fd) continue;
    if (!event.Readable()) {
      // Reported once: the loop waits on it no more.
      MIVO_LOGE("Unhandled event events %x", event.revents);
      // A ring nobody can write to any more brings neither commands nor the stop:
      // the thread ends, so the context refuses what is posted and can be joined.
      if (event.dropped && event.id == kKivQueueEvent) return -ESHUTDOWN;
      if (event.dropped) ForgetDriverFd(event.fd);
      continue;
    }
    ran = true;
    if (event.id == kKivQueueEvent) {
      MIVO_LOGV(log_level_, "kKivQueueEvent");
      ret = HandleQueueMsgs();
    } else {
      MIVO_LOGV(log_level_, "receive KivEvent %d ", event.id);
      ret = HandleDrmEvents();
    }
  }
  MIVO_LOGV(log_level_, "exit poll");
  // When no handler ran, the positive ready count is returned; otherwise it is the last handler's
  // result, so an earlier failure other than -ESHUTDOWN is replaced by what follows.
  return ran ? ret : ready;
}

int MivoKivEventDrmImp::HandleQueueMsgs() {
  int ret = notify_->Notify({kEventRespQueue, nullptr});
  if (ret == -ESHUTDOWN)
    MIVO_LOGI(log_level_, "failed to notify Event ret %d", ret);
  else if (ret != 0)
    MIVO_LOGE("failed to notify Event ret %d", ret);
  return ret;
}

// Every DRM slot's events arrive on the histogram slot's descriptor.
int MivoKivEventDrmImp::HandleDrmEvents() {
  uint8_t buffer[kReadSize] = {};
  const int fd = loop_.Fd(kKivHistogramEvent);
  ssize_t length = read(fd, buffer, sizeof(buffer));
  // errno is saved before the logging below, which could change it.
  const int err = length < 0 ? errno : 0;
  if (length <= 0) {
    if (length < 0)
      MIVO_LOGE("read failed errno %d", err);
    else
      MIVO_LOGE("len is zero");
    if (MivoFdReadEnded(fd, length, err)) ForgetDriverFd(fd);
    // After a read of zero bytes err is 0, so the call returns 0 once MivoFdReadEnded has judged
    // the descriptor.
    return -err;
  }
  if (static_cast<size_t>(length) < kDrmEventHeaderSize) {
    MIVO_LOGE("len %d exp %zd\n", static_cast<int>(length), kDrmEventHeaderSize);
    return -EINVAL;
  }
  return HandleDrmEvents(buffer, static_cast<size_t>(length));
}

// A hung-up or failing descriptor would bring every later wait straight back: it leaves
// the wait for good, the ring still wakes it, and the probe still owns and closes it.
void MivoKivEventDrmImp::ForgetDriverFd(int fd) {
  MIVO_LOGE("display driver descriptor %d hung up or failed: no longer polled", fd);
  loop_.Forget(fd);
}

// The walk stops at the first event whose length is below its header or runs past the
// bytes read: what follows cannot be framed.
int MivoKivEventDrmImp::HandleDrmEvents(const uint8_t* bytes, size_t length) {
  // One read can hold several events back to back. Two of 24 bytes in a 48-byte read put offset at
  // 0, 24 and 48, where the walk ends. Events before a bad one have been reported by then,
  // although the call returns -EINVAL.
  int ret = 0;
  size_t offset = 0;
  while (offset < length) {
    long event_length = MivoDrmEventLength(bytes + offset, length - offset);
    if (event_length < 0) {
      MIVO_LOGE("invalid event at offset %zu of %zu bytes read", offset, length);
      return -EINVAL;
    }
    uint32_t type = 0;
    // Copied out because an event may start at an address not aligned for a uint32_t.
    memcpy(&type, bytes + offset, sizeof(type));
    MIVO_LOGV(log_level_, "e->type %x", type);
    if (type == kDrmEventHistogram || type == kDrmEventBacklight || type == kDrmEventPower)
      ret = HandleOneEvent(bytes + offset, type, static_cast<uint32_t>(event_length));
    else
      MIVO_LOGE("invalid event %d", type);
    offset += static_cast<size_t>(event_length);
  }
  return ret;
}

// The driver hands back the event's data; each of the three carries one u32, which is
// passed on from an aligned copy valid for the Notify call.
int MivoKivEventDrmImp::HandleOneEvent(const uint8_t* event, uint32_t type, uint32_t length) {
  MivoProbePayload payload{length, 0, const_cast<uint8_t*>(event), nullptr};
  int ret = driver_->GetParams(kKivDrvDrmEventInfo, &payload);
  // Success alone is not enough: the copy below reads four bytes, so out must be set and hold at
  // least that many.
  if (ret != 0 || payload.out == nullptr || payload.out_size < sizeof(uint32_t)) {
    if (type == kDrmEventBacklight)
      MIVO_LOGE("failed to get BL event ret %d ptr %p size %d", ret, payload.out, payload.out_size);
    else if (type == kDrmEventPower)
      MIVO_LOGE("failed to get power event ret %d ptr %p size %d", ret, payload.out,
                payload.out_size);
    else
      MIVO_LOGE("failed to get histogram event ret %d ptr %p size %d", ret, payload.out,
                payload.out_size);
    return ret != 0 ? ret : -EINVAL;
  }
  uint32_t value = 0;
  memcpy(&value, payload.out, sizeof(value));
  MivoEventRespPayload resp{kEventRespHistogram, &value};
  if (type == kDrmEventHistogram) {
    MIVO_LOGV(log_level_, "hist blob id is %d", value);
  } else if (type == kDrmEventBacklight) {
    MIVO_LOGV(log_level_, "bl value is %d", value);
    resp.type = kEventRespBackLight;
  } else {
    MIVO_LOGV(log_level_, "power on data is %d", value);
    // The power event has no response type of its own: zero becomes suspend and nonzero resume.
    resp.type = value != 0 ? kEventRespResume : kEventRespSuspend;
  }
  return notify_->Notify(resp);
}
