// Set-up and switching of the Ek event poll: its slots, its two states and the
// display driver's event registrations.

#include "ek/driver/mivo_ek4_drm_poll.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "ek/driver/mivo_ek4_event_off.h"
#include "ek/driver/mivo_ek4_event_on.h"
#include "mivo_driver_probe.h"

#define MIVO_LOG_CLASS "MivoEk4DrmPoll"

namespace {

// The driver event each slot asks for, by MivoEkEventRequest.
constexpr MivoDriverEvent kSlotEvents[kEkEventMax] = {
    kDrvEventMax, kDrvEventPower, kDrvEventBacklight, kDrvEventVsync, kDrvEventEkAttBacklight};

// Gives log text for event slots only: index 0, the ring, and anything from kEkEventMax up read
// "InvalidIndex".
const char* RequestName(uint32_t request) {
  static const char* const kNames[kEkEventMax] = {"kEkQueueEvent", "kEkPowerStateEvent",
                                                  "kEkBackLightEvent", "kEkVSyncEvent",
                                                  "kEkAttBackLightEvent"};
  return request >= 1 && request < kEkEventMax ? kNames[request] : "InvalidIndex";
}

// Slot 0 belongs to the ring and has no driver event. This test keeps it out of the set-up and
// also bounds the indexes into kSlotEvents and owned_fds_.
bool IsEventSlot(uint32_t request) { return request >= 1 && request < kEkEventMax; }

}  // namespace

MivoEk4DrmPoll::MivoEk4DrmPoll(MivoNotifyInterface<MivoEventRespPayload>* notify,
                               std::shared_ptr<DriverIntf> driver)
    : notify_(notify), driver_intf_(std::move(driver)) {}

// After a Deinit this finds no current state and no slots, so the driver is not called a second
// time.
MivoEk4DrmPoll::~MivoEk4DrmPoll() { Release(); }

// Prepares the ring slot and one slot per requested event, all or nothing: the first failure
// releases what was built and is returned. A second Init without a Deinit in between is refused.
int MivoEk4DrmPoll::Init(int queue_fd, const std::vector<MivoEkEventRequest>& requests) {
  if (notify_ == nullptr || queue_fd < 0 || initialized_ || requests.size() > kEkEventMax ||
      !driver_intf_) {
    MIVO_LOGE(
        "invalid params notify_ %p initialized_ %d queue_fd %d events.size() %lu driver_intf_ %lu",
        static_cast<void*>(notify_), initialized_, queue_fd,
        static_cast<unsigned long>(requests.size()),
        static_cast<unsigned long>(driver_intf_.use_count()));
    return -EINVAL;
  }
  on_state_ = std::make_unique<MivoEk4EventOn>(this);
  off_state_ = std::make_unique<MivoEk4EventOff>(this);
  // Starting in the off state means a Release after a failed set-up sends no switch-off to the
  // driver.
  current_state_ = off_state_.get();
  loop_.Add(kEkQueueEvent, queue_fd, POLLIN | POLLPRI);
  int ret = 0;
  for (MivoEkEventRequest request : requests) {
    ret = IsEventSlot(request) ? SetupPollFd(request) : -EINVAL;
    if (ret != 0) break;
  }
  if (ret != 0) {
    Release();
    return ret;
  }
  initialized_ = true;
  // Waits cover the ring alone at first; EnableNotifications widens them to the event slots.
  fd_count_ = 1;
  return 0;
}

// Asks the driver how an event is delivered. A DRM descriptor is used as it is and stays the
// driver side's property; type 0 names a sysfs node, which is opened and owned here; other types
// are refused.
int MivoEk4DrmPoll::SetupPollFd(MivoEkEventRequest request) {
  if (!IsEventSlot(request)) {
    MIVO_LOGE("invalid index %d", request);
    return -EINVAL;
  }
  MivoDriverEventInfo info;
  info.event = kSlotEvents[request];
  MivoProbePayload p{sizeof(info), 0, &info, nullptr};
  int ret = driver_intf_->GetParams(kEkDrvEventType, &p);
  if (ret != 0) {
    MIVO_LOGE("failed to get the driver event type: ret %d event %d, event_type %d sysfs_name %s",
              ret, info.event, info.event_type, info.sysfs_node.c_str());
    return -EINVAL;
  }
  if (info.event_type == kDrvEventTypeDrmFd) {
    loop_.Add(request, info.fd, POLLIN | POLLPRI);
    MIVO_LOGV(log_level_, "driver poll fd %d", info.fd);
    return 0;
  }
  if (info.event_type != 0) return -EINVAL;
  MIVO_LOGI(log_level_, "opening the sysfs node %s, index %d", info.sysfs_node.c_str(), request);
  const int fd = open(info.sysfs_node.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    // errno is saved first, since the logging call may change it.
    int err = errno;
    MIVO_LOGE("failed to open %s errno %d", info.sysfs_node.c_str(), err);
    return -err;
  }
  // Ownership is taken before the first read, so if that read fails, the Release in Init still
  // closes the descriptor.
  owned_fds_[request].Reset(fd);
  // POLLPRI alone is requested because a sysfs file always counts as readable, and POLLIN would
  // end every wait at once.
  loop_.Add(request, fd, POLLPRI);
  ret = ReadEkSysfsData(request);
  if (ret != 0) MIVO_LOGE("ReadEkSysfsData %s failed %d", info.sysfs_node.c_str(), ret);
  return ret;
}

// A sysfs node signals a change with POLLPRI only after it was read from the start.
int MivoEk4DrmPoll::ReadEkSysfsData(MivoEkEventRequest request) {
  if (!IsEventSlot(request)) {
    MIVO_LOGE("index not supported %d", request);
    return -EINVAL;
  }
  memset(sysfs_buffer_, 0, sizeof(sysfs_buffer_));
  const int fd = loop_.Fd(request);
  // Reading at offset 0 restarts the node without a seek. At most 63 of the 64 bytes are filled,
  // so the zeroed buffer stays terminated.
  ssize_t n = pread(fd, sysfs_buffer_, sizeof(sysfs_buffer_) - 1, 0);
  if (n < 0) {
    int err = errno;
    MIVO_LOGE("not able to read from %s fb %d err %s", RequestName(request), fd,
              MivoStrError(err).text);
    return -err;
  }
  MIVO_LOGV(log_level_, "Read %s data, fd %d, len %lu", RequestName(request), fd,
            static_cast<unsigned long>(n));
  return 0;
}

int MivoEk4DrmPoll::Deinit() {
  MIVO_LOGI(log_level_, "close the poll fds");
  Release();
  return 0;
}

// The display driver stops sending what nobody waits for any more.
void MivoEk4DrmPoll::Release() {
  // Off is sent only when the on state is current, and before the states are destroyed. A failure
  // is logged and the release carries on.
  if (current_state_ != nullptr && current_state_ == on_state_.get()) {
    int ret = current_state_->Off();
    if (ret != 0) MIVO_LOGE("failed to set events %d ret %d", 1, ret);
  }
  CloseEventSlots();
  // This is a plain pointer into one of the two states below, so it is cleared before they go.
  current_state_ = nullptr;
  on_state_.reset();
  off_state_.reset();
  initialized_ = false;
  fd_count_ = 0;
}

// The vsync slot holds the probe's own DRM descriptor, which the probe closes.
void MivoEk4DrmPoll::CloseEventSlots() {
  // Slot 0 is covered too, but owned_fds_[0] is never filled, so the ring's descriptor leaves the
  // loop without being closed.
  for (uint32_t i = 0; i < kEkEventMax; ++i) {
    loop_.Remove(static_cast<int>(i));
    owned_fds_[i].Reset();
  }
}

// Builds the list from the number of leading slots: 4 gives power and backlight, 5 adds attenuated
// backlight. Vsync, the slot in between, has no driver switch and adds nothing.
void MivoEk4DrmPoll::SetEk4ActiveEvents(MivoEkEventRequest& count) {
  if (count >= 2) active_events_.push_back(kEkDrvPowerEvent);
  if (count >= 3) active_events_.push_back(kEkDrvBackLightEvent);
  if (count >= 5) active_events_.push_back(kEkDrvAttBlEvent);
}

// A count of 1 selects the off state and a wait on the ring; 4 selects the on state and a wait on
// slots 0 to 3. A count of 0 or above kEkEventMax is treated as ring only.
int MivoEk4DrmPoll::EnableNotifications(MivoEkEventRequest& count) {
  if (!initialized_) return -EINVAL;
  // An existing list is kept, so it reflects the count of the enable that built it until switching
  // off empties it.
  if (active_events_.empty()) SetEk4ActiveEvents(count);
  const bool ring_only = count <= 1 || count > kEkEventMax;
  const uint32_t used = ring_only ? 1u : static_cast<uint32_t>(count);
  int ret = ring_only ? current_state_->Off() : current_state_->On();
  // After a failed switch fd_count_ keeps its earlier value, so waits cover the same slots as
  // before; the answer is still 0.
  if (ret != 0) {
    MIVO_LOGE("failed to set events %d ret %d", count, ret);
    return 0;
  }
  fd_count_ = used;
  return 0;
}

// The driver is switched first and the state pointer moves only on success, so current_state_
// keeps matching what the driver was last told. With an empty list there is nothing to switch and
// the state stays.
int MivoEk4DrmPoll::SwitchState(bool on) {
  if (active_events_.empty()) return 0;
  int ret = SwitchActiveEvents(on);
  if (ret != 0) return ret;
  if (on) {
    current_state_ = on_state_.get();
  } else {
    current_state_ = off_state_.get();
    active_events_.clear();
  }
  return 0;
}

int MivoEk4DrmPoll::SwitchActiveEvents(bool enable) {
  for (size_t i = 0; i < active_events_.size(); ++i) {
    bool value = enable;
    MivoProbePayload p{sizeof(value), 0, &value, nullptr};
    int ret = driver_intf_->SetParams(active_events_[i], &p);
    if (ret == 0) continue;
    // If the third of three events fails, the first two are set back to the opposite value. The
    // failed one is not touched again, and the first error is returned whatever these calls
    // answer.
    for (size_t j = 0; j < i; ++j) {
      bool back = !enable;
      MivoProbePayload q{sizeof(back), 0, &back, nullptr};
      driver_intf_->SetParams(active_events_[j], &q);
    }
    return ret;
  }
  return 0;
}
