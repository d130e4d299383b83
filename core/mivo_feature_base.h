#pragma once

#include <memory>
#include <mutex>

#include "mivo_interface.h"
#include "mivo_log.h"
#include "mivo_screen_refresh_inft.h"
#include "mivo_types.h"
#include "mivo_unique_fd.h"

// Common base of the feature contexts that run a thread of their own (Kiv, Ek).
// Records posted from any thread wait in a fixed ring; each command is announced by
// one byte on a wake pipe that the context's event poll watches, so the number of
// bytes in the pipe always equals the number of queued commands.
class MivoFeatureBase : public MivoClientInterface<MivoQueuePayload> {
 public:
  static constexpr uint32_t kRingSlots = 128;  // one slot stays free: 127 usable

  MivoFeatureBase();
  ~MivoFeatureBase() override;
  MivoFeatureBase(const MivoFeatureBase&) = delete;
  MivoFeatureBase& operator=(const MivoFeatureBase&) = delete;

  int Post(const MivoQueuePayload& payload) override;
  virtual int InitContext(const MivoInitFeature& init) = 0;

  int SetUpQueue();
  int GetReadHandle();
  int Read(MivoQueuePayload& out, bool& empty);
  void Reply(bool ok, int fd) const;
  void Reply(const char* text, int fd) const;
  void RefreshScreen();

  static const char* MivoConvertCommand(MivoMsg msg);

 protected:
  const MivoLogLevel* log_level_ = &MivoLog::common_debug_level;
  uint32_t cmdread_ptr_ = 0;
  uint32_t cmdwrite_ptr_ = 0;
  MivoUniqueFd read_fd_;
  MivoUniqueFd write_fd_;
  bool queue_initialized_ = false;
  std::mutex ring_mutex_;
  bool refresh_allowed_ = true;
  std::shared_ptr<MivoScreenRefreshInft> refresher_;
  MivoNotifyInterface<MivoQueuePayload>* notify_ = nullptr;
  uint32_t display_type_ = kMivoDisplayMax;
  MivoQueuePayload ring_[kRingSlots] = {};
};
