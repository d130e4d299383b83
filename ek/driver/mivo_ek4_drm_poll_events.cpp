// The Ek event poll's wait and what it hands to the context: ring wake-ups and the
// display driver's events, decoded from one read of the driver's descriptor.

#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "ek/driver/mivo_ek4_drm_poll.h"
#include "mivo_driver_probe.h"
#include "mivo_driver_probe_drm.h"

#define MIVO_LOG_CLASS "MivoEk4DrmPoll"

namespace {

constexpr size_t kDrmReadSize = 1024;

}  // namespace

int MivoEk4DrmPoll::ProcessNextEvent() {
  if (!initialized_ || notify_ == nullptr) {
    MIVO_LOGE("Poll object not initialized initialized_ %d initialized_ %p", initialized_,
              static_cast<void*>(notify_));
    return -EINVAL;
  }
  if (fd_count_ > kEkEventMax) {
    MIVO_LOGE("invalid poll fd count %d max %d", fd_count_, kEkEventMax);
    return -EINVAL;
  }
  MIVO_LOGV(log_level_, "Wait for poll fd_count_ %d", fd_count_);
  int ready = loop_.WaitOnFirst(fd_count_, -1);
  if (ready < 0) {
    MIVO_LOGE("poll failed errno %d", -ready);
    return ready;
  }
  MIVO_LOGV(log_level_, "poll unblocked count %d", ready);
  int result = DispatchReady(ready);
  MIVO_LOGV(log_level_, "exit poll");
  return result;
}

// A wake that only reported a dead descriptor leaves nothing to do: 0, so AL_THREAD
// waits again (the loop has dropped it).
int MivoEk4DrmPoll::DispatchReady(int ready) {
  int result = 0;
  bool drm_read = false;
  for (int n = 0; n < ready; ++n) {
    const MivoEventLoop::Event& event = loop_.events()[n];
    const int i = event.id;
    // The DRM slots share one descriptor: one forgotten in this wait is done.
    if (loop_.Fd(i) != event.fd) continue;
    if (result == -ESHUTDOWN) {
      MIVO_LOGI(log_level_, "Shutdown notification quit processing");
      return -ESHUTDOWN;
    }
    if (i == kEkQueueEvent) {
      MIVO_LOGV(log_level_, "kEkQueueEvent");
      if (event.Readable()) {
        result = HandleQueueMsgs();
        continue;
      }
      MIVO_LOGE("Unhandled event events %x", event.revents);
      // Neither commands nor the stop can arrive on a ring nobody writes to any more:
      // AL_THREAD ends, so the context refuses what is posted and can be joined.
      if (event.dropped) return -ESHUTDOWN;
      continue;
    }
    MIVO_LOGV(log_level_, "receive EkEvent %d ", i);
    if (!event.Readable()) {
      MIVO_LOGE("Unhandled event events %x", event.revents);
      if (event.dropped && !owned_fds_[i].Valid()) DropDrmSlots(event.fd);
    } else if (owned_fds_[i].Valid()) {
      // A sysfs node: reading it again re-arms it.
      result = ReadEkSysfsData(static_cast<MivoEkEventRequest>(i));
    } else if (!drm_read) {
      // Every DRM slot shares the driver's descriptor; one read takes what is there.
      drm_read = true;
      result = HandleDrmEvents();
    }
  }
  return result;
}

int MivoEk4DrmPoll::HandleQueueMsgs() {
  int ret = notify_->Notify({kEventRespQueue, nullptr});
  if (ret != 0) MIVO_LOGE("failed to notify Event ret %d", ret);
  return ret;
}

int MivoEk4DrmPoll::HandleDrmEvents() {
  alignas(8) uint8_t buffer[kDrmReadSize] = {};
  const int fd = loop_.Fd(kEkVSyncEvent);
  ssize_t len = read(fd, buffer, sizeof(buffer));
  if (len <= 0) {
    const int err = len < 0 ? errno : 0;
    // An empty record reads as a hang-up does; an interrupted read is only this once.
    const bool ended = MivoFdReadEnded(fd, len, err);
    if (len == 0)
      MIVO_LOGE("len is zero");
    else if (ended)
      MIVO_LOGE("len %d exp %zd\n", static_cast<int>(len), kDrmEventHeaderSize);
    if (ended) DropDrmSlots(fd);
    return 0;
  }
  if (len < static_cast<ssize_t>(kDrmEventHeaderSize)) {
    MIVO_LOGE("len %d exp %zd\n", static_cast<int>(len), kDrmEventHeaderSize);
    return -EBADMSG;
  }
  int result = 0;
  size_t offset = 0;
  const size_t total = static_cast<size_t>(len);
  while (offset < total) {
    long length = MivoDrmEventLength(buffer + offset, total - offset);
    if (length < 0) {
      MIVO_LOGE("invalid event length at offset %zu of %zu bytes read", offset, total);
      return -EBADMSG;
    }
    bool known = true;
    int ret = HandleDrmEvent(buffer + offset, total - offset, known);
    if (known) result = ret;
    if (result == -ESHUTDOWN) return result;
    offset += static_cast<size_t>(length);
  }
  return result;
}

// A hung-up descriptor stays readable with nothing behind it, and one whose reads fail
// keeps failing: either would bring every later wait straight back. It leaves the wait
// for good (the ring stays, so commands and the stop still arrive); the probe still
// owns and closes it.
void MivoEk4DrmPoll::DropDrmSlots(int fd) {
  MIVO_LOGE("display driver descriptor %d hung up or failed: no longer polled", fd);
  // A sysfs slot holds a descriptor of its own, never the driver's.
  for (int i = kEkPowerStateEvent; i < static_cast<int>(kEkEventMax); ++i)
    if (!owned_fds_[i].Valid() && loop_.Fd(i) == fd) loop_.Remove(i);
}

int MivoEk4DrmPoll::HandleDrmEvent(uint8_t* event, size_t avail, bool& known) {
  uint32_t type;
  memcpy(&type, event, sizeof(type));
  MIVO_LOGV(log_level_, "e->type %x", type);
  switch (type) {
    case kDrmEventPower:
    case kDrmEventBacklight:
    case kDrmEventEkBacklight:
      return NotifyEventData(event, avail, type);
    case kDrmEventVblank:
      MIVO_LOGV(log_level_, "vblank event");
      return notify_->Notify({kEventRespVsync, nullptr});
    default:
      MIVO_LOGE("invalid event %d", type);
      known = false;
      return 0;
  }
}

// The data of each of these events is one u32; the probe finds it behind the header
// and the request copy, within the bytes that were read. An event it cannot take is
// a bad message, as a bad length is.
int MivoEk4DrmPoll::NotifyEventData(uint8_t* event, size_t avail, uint32_t type) {
  MivoProbePayload p{static_cast<uint32_t>(avail), 0, event, nullptr};
  int ret = driver_intf_->GetParams(kEkDrvDrmEventInfo, &p);
  if (ret != 0 || p.out == nullptr || p.out_size < sizeof(uint32_t)) {
    if (type == kDrmEventPower)
      MIVO_LOGE("failed to get power event ret %d ptr %p size %d", ret, p.out, p.out_size);
    else
      MIVO_LOGE("failed to get BL event ret %d ptr %p size %d", ret, p.out, p.out_size);
    return -EBADMSG;
  }
  uint32_t value;
  memcpy(&value, p.out, sizeof(value));
  MivoEventRespPayload resp{kEventRespBackLight, p.out};
  if (type == kDrmEventPower) {
    MIVO_LOGV(log_level_, "power on data is %d", value);
    resp.type = value != 0 ? kEventRespResume : kEventRespSuspend;
  } else if (type == kDrmEventEkBacklight) {
    MIVO_LOGV(log_level_, "att bl value is %d", value);
    resp.type = kEventRespAttBackLight;
  } else {
    MIVO_LOGV(log_level_, "bl value is %d", value);
  }
  return notify_->Notify(resp);
}
