// The display driver's events as one read from the DRM descriptor brings them: the
// walk over the read, and the decoding of each event the LTM client cares about.

#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "ltm/feature/driver/ltm_event_imp.h"
#include "ltm_buffer_info.h"
#include "mivo_driver_probe_drm.h"
#include "mivo_unique_fd.h"

#define MIVO_LOG_CLASS "LtmEventImp"

using namespace LTMDRIVER;

namespace {

constexpr uint32_t kPrivateEventBit = 0x80000000u;
constexpr size_t kHistogramDataSize = 3 * sizeof(uint32_t);

}  // namespace

int LtmEventImp::HandleDrmEvents() {
  read_buf_.fill(0);
  const int fd = loop_.Fd(kLtmHistogramEvent);
  ssize_t n = read(fd, read_buf_.data(), read_buf_.size());
  const int err = errno;
  if (n >= static_cast<ssize_t>(kDrmEventHeaderSize)) return WalkDrmEvents(static_cast<size_t>(n));
  if (n == 0)
    MIVO_LOGE("len is zero");
  else
    MIVO_LOGE("len %d exp %zd\n", static_cast<int>(n), kDrmEventHeaderSize);
  if (MivoFdReadEnded(fd, n, err)) ForgetDrmFd(fd);
  return n == 0 ? 0 : -EINVAL;
}

// A hung-up or failing descriptor would bring every later wait straight back: it leaves
// the wait for good, the queue still wakes it, and the probe still owns and closes it.
void LtmEventImp::ForgetDrmFd(int fd) {
  MIVO_LOGE("display driver descriptor %d hung up or failed: no longer polled", fd);
  loop_.Forget(fd);
  MivoLockGuard guard(lock_);
  for (uint32_t i = kLtmPowerEvent; i < kLtmEventMax; ++i)
    if (poll_template_[i].fd == fd) poll_template_[i].fd = -1;
  Changed();
}

// Each event's length is checked before it is used: a walk that trusted it could
// loop for ever on a zero length or read past the bytes read. Events are whole u32
// words; a length that is not would leave every later event's data unaligned.
int LtmEventImp::WalkDrmEvents(size_t bytes) {
  int ret = 0;
  size_t offset = 0;
  while (offset < bytes) {
    const size_t avail = bytes - offset;
    long length = MivoDrmEventLength(read_buf_.data() + offset, avail);
    if (length < 0 || length % sizeof(uint32_t) != 0) {
      MIVO_LOGE("invalid event length at offset %zu of %zu bytes read", offset, bytes);
      return -EINVAL;
    }
    uint32_t type = 0;
    memcpy(&type, read_buf_.data() + offset, sizeof(type));
    if ((type & kPrivateEventBit) != 0 && static_cast<size_t>(length) < kDrmEventDataOffset) {
      MIVO_LOGE("event 0x%x of %ld bytes is shorter than %zu", type, length, kDrmEventDataOffset);
      return -EINVAL;
    }
    ret = HandleDrmEvent(type, offset, avail, ret);
    offset += static_cast<size_t>(length);
  }
  return ret;
}

int LtmEventImp::HandleDrmEvent(uint32_t type, size_t offset, size_t avail, int last) {
  switch (type) {
    case kDrmEventPower:
    case kDrmEventBacklight:
      return HandleValueEvent(type, offset, avail);
    case kDrmEventLtmHist:
      return HandleHistogramEvent(offset, avail);
    case kDrmEventLtmWbPb:
      return NotifyClient(kEventRespWbPb, nullptr);
    case kDrmEventLtmOff:
      return NotifyClient(kEventRespHistOff, nullptr);
    default:
      MIVO_LOGE("invalid event %d", static_cast<int>(type));
      return last;
  }
}

// The driver (and through it the probe) gets every byte read from the event on, so
// it can check the event's length against what was read.
int LtmEventImp::GetEventData(size_t offset, size_t avail, MivoProbePayload* info) {
  *info = {static_cast<uint32_t>(avail), 0, read_buf_.data() + offset, nullptr};
  return driver_->GetParams(kLtmDrvDrmEventInfo, info);
}

int LtmEventImp::HandleValueEvent(uint32_t type, size_t offset, size_t avail) {
  MivoProbePayload info;
  int ret = GetEventData(offset, avail, &info);
  const bool power = type == kDrmEventPower;
  if (ret != 0 || info.out == nullptr || info.out_size < sizeof(uint32_t)) {
    if (power)
      MIVO_LOGE("failed to get power event ret %d ptr %p size %d", ret, info.out, info.out_size);
    else
      MIVO_LOGE("failed to get BL event ret %d ptr %p size %d", ret, info.out, info.out_size);
    return ret;
  }
  if (!power) return NotifyClient(kEventRespBackLight, info.out);
  uint32_t on = 0;
  memcpy(&on, info.out, sizeof(on));
  return NotifyClient(on != 0 ? kEventRespResume : kEventRespSuspend, info.out);
}

int LtmEventImp::HandleHistogramEvent(size_t offset, size_t avail) {
  MivoProbePayload info;
  int ret = GetEventData(offset, avail, &info);
  if (ret != 0 || info.out == nullptr || info.out_size < kHistogramDataSize) {
    MIVO_LOGE("failed to get LTM Hist event ret %d ptr %p size %d", ret, info.out, info.out_size);
    return ret;
  }
  MivoProbePayload uva{static_cast<uint32_t>(kHistogramDataSize), 0, info.out, nullptr};
  ret = driver_->GetParams(kLtmDrvBufferUva, &uva);
  if (ret != 0 || uva.out == nullptr || uva.out_size < sizeof(LtmBufferInfo)) {
    MIVO_LOGE("failed to get uva ret %d ptr %p size %d", ret, uva.out, uva.out_size);
    return ret;
  }
  return NotifyClient(kEventRespHistogram, uva.out);
}
