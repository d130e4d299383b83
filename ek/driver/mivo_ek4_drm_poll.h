#pragma once

// The Ek context's event poll: on "AL_THREAD" it waits on the context's ring and on
// the display driver's event descriptor, tells the context when its ring has entries,
// and decodes the display driver's events (vertical blank, power, backlight,
// attenuated backlight) for the context's Notify. Two small states switch the
// display driver's delivery of power, backlight and attenuated-backlight events on
// when the wait covers more than the ring and off when it covers the ring alone.
//
// No lock: it runs on "AL_THREAD" only. The vsync slot's descriptor is the probe's
// own DRM descriptor; the probe closes it, never the poll.

#include <poll.h>

#include <cstdint>
#include <memory>
#include <vector>

#include "core/mivo_event_loop.h"
#include "mivo_ek_driver_param_type.h"
#include "mivo_ek_event_request.h"
#include "mivo_interface.h"
#include "mivo_log.h"
#include "mivo_types.h"
#include "mivo_unique_fd.h"

class MivoEk4EventOn;
class MivoEk4EventOff;

class MivoEk4DrmPoll : public MivoEventInterface<MivoEkEventRequest> {
 public:
  using DriverIntf = MivoDriverInterface<MivoEkDriverParamType>;

  MivoEk4DrmPoll(MivoNotifyInterface<MivoEventRespPayload>* notify,
                 std::shared_ptr<DriverIntf> driver);
  ~MivoEk4DrmPoll() override;
  MivoEk4DrmPoll(const MivoEk4DrmPoll&) = delete;
  MivoEk4DrmPoll& operator=(const MivoEk4DrmPoll&) = delete;

  int Init(int queue_fd, const std::vector<MivoEkEventRequest>& requests) override;
  int Deinit() override;
  // count: how many leading slots the next waits cover (1, 4 or 5).
  int EnableNotifications(MivoEkEventRequest& count) override;
  // One wait and its dispatch; -ESHUTDOWN when the context's Notify answered it,
  // -EBADMSG when the display driver's bytes held a malformed event (they are gone).
  int ProcessNextEvent() override;

 private:
  friend class MivoEk4EventOn;
  friend class MivoEk4EventOff;

  int SetupPollFd(MivoEkEventRequest request);
  int ReadEkSysfsData(MivoEkEventRequest request);
  void SetEk4ActiveEvents(MivoEkEventRequest& count);
  int HandleQueueMsgs();
  int HandleDrmEvents();
  // Takes the display driver's descriptor out of every slot that waits on it.
  void DropDrmSlots(int fd);
  // Walks the first fd_count_ slots until `ready` of them are handled.
  int DispatchReady(int ready);
  // One event at the start of avail bytes of the read buffer; known is false for a
  // type the poll does not decode.
  int HandleDrmEvent(uint8_t* event, size_t avail, bool& known);
  // Asks the driver for the data of a power, backlight or attenuated-backlight event
  // and hands it to the context.
  int NotifyEventData(uint8_t* event, size_t avail, uint32_t type);
  // Sets every driver event of the active list to enable; on a failure the ones set
  // before it go back. 0 or the failure.
  int SwitchActiveEvents(bool enable);
  // What the states do: switch the active events, then make the other state current
  // (switching off also empties the list, which the next enable builds again).
  int SwitchState(bool on);
  // Closes the descriptors the poll opened itself and clears every slot.
  void CloseEventSlots();
  // Switches the driver events off when on, then drops slots and states.
  void Release();

  MivoNotifyInterface<MivoEventRespPayload>* notify_;
  std::shared_ptr<DriverIntf> driver_intf_;
  bool initialized_ = false;
  const MivoLogLevel* log_level_ = &MivoLog::ek_debug_level;
  uint32_t fd_count_ = 0;
  MivoEventLoop loop_;
  // The descriptor of slot i when the poll opened it itself (a sysfs node).
  MivoUniqueFd owned_fds_[kEkEventMax];
  char sysfs_buffer_[64] = {};
  std::unique_ptr<MivoEk4EventOn> on_state_;
  std::unique_ptr<MivoEk4EventOff> off_state_;
  MivoFeatureInterface<bool>* current_state_ = nullptr;
  std::vector<MivoEkDriverParamType> active_events_;
};
