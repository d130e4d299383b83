#pragma once

// The event poll of one display's LTM client, run on its "LTM_THREAD": one wait for
// the client's command-queue pipe and the display driver's LTM-related private DRM
// events, switched on and off through the LTM driver as the feature's event level
// asks, decoded and handed to the client's Notify. A histogram event is resolved
// into the buffer's LtmBufferInfo in the LTM driver.
//
// The poll owns no descriptor: the queue's belongs to the client, the DRM one to the
// driver probe.
//
// The wait lets no signal in: the thread is stopped through its queue.
//
//   LtmEventImp poll(client, driver);
//   poll.Init(queue_read_fd, {kLtmPowerEvent, kLtmHistogramEvent, kLtmQueueEvent});
//   while (running) { poll.EnableNotificationsExtn(level_list); poll.ProcessNextEvent(); }

#include <poll.h>

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include "core/mivo_event_loop.h"
#include "ltm_driver_types.h"
#include "ltm_event_request.h"
#include "mivo_driver_probe.h"
#include "mivo_log.h"
#include "mivo_thread_annotations.h"
#include "mivo_types.h"

class LtmEventImp : public MivoLtmEventIntf {
 public:
  using DriverIntf = MivoDriverInterface<LTMDRIVER::LtmDriverParamType>;
  // Bytes of one read from the DRM descriptor.
  static constexpr size_t kReadSize = 1024;

  LtmEventImp(MivoNotifyInterface<MivoEventRespPayload>* notify,
              std::shared_ptr<DriverIntf> driver);
  ~LtmEventImp() override;

  int Init(int queue_fd, const std::vector<MivoLtmEventRequest>& requests) override;
  int Deinit() override;
  int EnableNotifications(MivoLtmEventRequest& request) override;
  int ProcessNextEvent() override;
  int EnableNotificationsExtn(const std::vector<MivoLtmEventRequest>& requests) override;

 private:
  using Setup = int (LtmEventImp::*)();
  using Switch = int (LtmEventImp::*)(bool);
  using Handler = int (LtmEventImp::*)();

  void ForgetDescriptors() MIVO_REQUIRES(lock_);
  void Changed() MIVO_REQUIRES(lock_) { changes_.fetch_add(1, std::memory_order_release); }
  void SyncLoop() MIVO_EXCLUDES(lock_);

  // Setups: the slot's descriptor and its switch, run by Init with the mutex held.
  int SetupQueue() MIVO_REQUIRES(lock_);
  int SetupPowerEvent() MIVO_REQUIRES(lock_);
  int SetupBackLightEvent() MIVO_REQUIRES(lock_);
  int SetupHistogramEvent() MIVO_REQUIRES(lock_);
  int SetupHistogramWbPbEvent() MIVO_REQUIRES(lock_);
  int SetUpHistogramOffEvent() MIVO_REQUIRES(lock_);
  bool SetupDrmSlot(MivoLtmEventRequest request, uint32_t driver_event, Switch on_off, int* ret)
      MIVO_REQUIRES(lock_);

  // Switches.
  int EventQueue(bool on);
  int EventPower(bool on);
  int EventBackLight(bool on);
  int EventHistogram(bool on);
  int EventWriteBackPb(bool on);
  int EventHistogramOff(bool on);
  int EventNopImp(bool on);
  int SwitchDriver(LTMDRIVER::LtmDriverParamType param, bool on);

  // Handlers (ltm_event_imp_drm.cpp for the DRM ones).
  int HandleQueueMsg();
  int HandleDrmEvents();
  // Takes the display driver's descriptor out of every slot that waits on it.
  void ForgetDrmFd(int fd) MIVO_EXCLUDES(lock_);
  int WalkDrmEvents(size_t bytes);
  int HandleDrmEvent(uint32_t type, size_t offset, size_t avail, int last);
  int HandleValueEvent(uint32_t type, size_t offset, size_t avail);
  int HandleHistogramEvent(size_t offset, size_t avail);
  int GetEventData(size_t offset, size_t avail, MivoProbePayload* info);
  int NotifyClient(MivoEventRespType type, void* data);

  MivoNotifyInterface<MivoEventRespPayload>* notify_;
  std::shared_ptr<DriverIntf> driver_;
  MivoMutex lock_;
  bool initialized_ MIVO_GUARDED_BY(lock_) = false;
  const MivoLogLevel* log_level_ = &MivoLog::ltm_debug_level;
  std::array<pollfd, kLtmEventMax> poll_template_ MIVO_GUARDED_BY(lock_){};
  // The polling thread's own.
  MivoEventLoop loop_;
  std::array<Setup, kLtmEventMax> setup_funcs_{};
  std::array<bool, kLtmEventMax> enabled_ MIVO_GUARDED_BY(lock_){};
  std::array<Switch, kLtmEventMax> event_funcs_ MIVO_GUARDED_BY(lock_){};
  std::array<Handler, kLtmEventMax> handler_funcs_{};
  int queue_fd_ MIVO_GUARDED_BY(lock_) = -1;
  // Counts the changes of poll_template_ and enabled_; the loop is synced again only
  // after one, so a wait with nothing changed costs no pass over the slots.
  std::atomic<uint64_t> changes_{0};
  // The polling thread's own: the count the loop was last synced at.
  uint64_t synced_ = UINT64_MAX;
  // One read's events; data handed to Notify points in here.
  alignas(8) std::array<uint8_t, kReadSize> read_buf_{};
};
