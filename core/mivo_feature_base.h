#pragma once

#include <memory>

#include "mivo_interface.h"
#include "mivo_log.h"
#include "mivo_screen_refresh_inft.h"
#include "mivo_thread_annotations.h"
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

  int Post(const MivoQueuePayload& payload) override MIVO_EXCLUDES(ring_mutex_);
  virtual int InitContext(const MivoInitFeature& init) = 0;

  int SetUpQueue() MIVO_EXCLUDES(ring_mutex_);
  int GetReadHandle() MIVO_EXCLUDES(ring_mutex_);
  int Read(MivoQueuePayload& out, bool& empty) MIVO_EXCLUDES(ring_mutex_);
  void Reply(bool ok, int fd) const;
  void Reply(const char* text, int fd) const;
  void RefreshScreen();

  static const char* MivoConvertCommand(MivoMsg msg);

 protected:
  // Whether SetUpQueue has made the ring: a context drains it at teardown only then.
  bool QueueInitialized() MIVO_EXCLUDES(ring_mutex_);
  // The context's thread calls it as it ends, for whatever reason.
  void EndThread() MIVO_EXCLUDES(ring_mutex_);

  const MivoLogLevel* log_level_ = &MivoLog::common_debug_level;
  bool refresh_allowed_ = true;
  std::shared_ptr<MivoScreenRefreshInft> refresher_;
  MivoNotifyInterface<MivoQueuePayload>* notify_ = nullptr;
  uint32_t display_type_ = kMivoDisplayMax;

 private:
  // Tests place the ring's indices to reach its edges.
  friend struct MivoFeatureBaseTestPeer;

  // Answers a record taken from the ring "Failure" and releases what it owns.
  void Refuse(MivoQueuePayload& record) const;

  MivoMutex ring_mutex_;
  uint32_t cmdread_ptr_ MIVO_GUARDED_BY(ring_mutex_) = 0;
  uint32_t cmdwrite_ptr_ MIVO_GUARDED_BY(ring_mutex_) = 0;
  MivoUniqueFd read_fd_ MIVO_GUARDED_BY(ring_mutex_);
  MivoUniqueFd write_fd_ MIVO_GUARDED_BY(ring_mutex_);
  bool queue_initialized_ MIVO_GUARDED_BY(ring_mutex_) = false;
  bool thread_ended_ MIVO_GUARDED_BY(ring_mutex_) = false;
  bool ended_logged_ MIVO_GUARDED_BY(ring_mutex_) = false;
  MivoQueuePayload ring_[kRingSlots] MIVO_GUARDED_BY(ring_mutex_) = {};
};
