#pragma once

// The event poll of one Kiv context, on its KIV_THREAD: one wait over the context's
// ring descriptor and the display driver's event descriptor, the ring reported to the
// context, the display driver's private events (histogram ready, power, backlight)
// read, checked and reported one by one. Two state objects switch the driver's event
// delivery on (the context polls everything) and off (it polls its ring only).
//
// The driver descriptors in the slots belong to the driver probe, which closes them;
// the poll only forgets them.

#include <poll.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "core/mivo_event_loop.h"
#include "kiv_driver_types.h"
#include "kiv_event_types.h"
#include "mivo_interface.h"
#include "mivo_log.h"
#include "mivo_types.h"

class MivoKivEventDrmImp;

// The driver's events are off; On switches them on.
class MivoKivEventOff : public MivoFeatureInterface<bool> {
 public:
  explicit MivoKivEventOff(MivoKivEventDrmImp* poll) : poll_(poll) {}
  int On() override;
  int SetParams(bool, void*) override { return -EINVAL; }
  int GetParams(bool, void*) override { return -EINVAL; }
  int Off() override { return 0; }

 private:
  MivoKivEventDrmImp* poll_;
};

// The driver's events are on; Off switches them off.
class MivoKivEventOn : public MivoFeatureInterface<bool> {
 public:
  explicit MivoKivEventOn(MivoKivEventDrmImp* poll) : poll_(poll) {}
  int On() override { return 0; }
  int SetParams(bool, void*) override { return -EINVAL; }
  int GetParams(bool, void*) override { return -EINVAL; }
  int Off() override;

 private:
  MivoKivEventDrmImp* poll_;
};

class MivoKivEventDrmImp : public MivoEventInterface<MivoKivEventRequest> {
 public:
  using DriverIntf = MivoDriverInterface<MivoKivDriverParamType>;

  // Bytes one read of the driver descriptor takes at most.
  static constexpr size_t kReadSize = 1024;

  MivoKivEventDrmImp(MivoNotifyInterface<MivoEventRespPayload>* notify,
                     std::shared_ptr<DriverIntf> driver);
  ~MivoKivEventDrmImp() override;
  MivoKivEventDrmImp(const MivoKivEventDrmImp&) = delete;
  MivoKivEventDrmImp& operator=(const MivoKivEventDrmImp&) = delete;

  int Init(int queue_fd, const std::vector<MivoKivEventRequest>& requests) override;
  int Deinit() override;
  int EnableNotifications(MivoKivEventRequest& count) override;
  int ProcessNextEvent() override;

  // Decodes one read of the driver descriptor (bytes, length) and reports each event.
  int HandleDrmEvents(const uint8_t* bytes, size_t length);

 private:
  friend class MivoKivEventOn;
  friend class MivoKivEventOff;

  int SetupPollFd(MivoKivEventRequest request);
  int HandleQueueMsgs();
  int HandleDrmEvents();
  int HandleOneEvent(const uint8_t* event, uint32_t type, uint32_t length);
  int DispatchReady(int ready);
  // Sets the three driver events to enable; on a failure puts back the ones that
  // succeeded and returns the OR of the results.
  int SwitchDriverEvents(bool enable);
  void ForgetDriverSlots();
  // Takes the display driver's descriptor out of every slot that waits on it.
  void ForgetDriverFd(int fd);
  void SetState(MivoFeatureInterface<bool>* state) { current_state_ = state; }

  MivoNotifyInterface<MivoEventRespPayload>* notify_;
  std::shared_ptr<DriverIntf> driver_;
  bool initialized_ = false;
  const MivoLogLevel* log_level_ = &MivoLog::kiv_debug_level;
  uint32_t fd_count_ = 0;
  MivoEventLoop loop_;
  std::unique_ptr<MivoKivEventOn> on_state_;
  std::unique_ptr<MivoKivEventOff> off_state_;
  MivoFeatureInterface<bool>* current_state_ = nullptr;
};
