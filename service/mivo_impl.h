#pragma once

// The service object the host holds: starts the server thread "MIVO_THREAD" and one
// short-lived "DISPLAY_THREAD" per display, turns the host's notifications into
// records for the server, and keeps a colour space that arrives before the server
// is ready until the server thread can deliver it.

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <list>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "mivo_intf.h"
#include "mivo_log.h"
#include "mivo_thread_annotations.h"
#include "mivo_types.h"

class MivoServer;

class MivoImpl : public vdx::MivoIntf {
 public:
  MivoImpl();
  ~MivoImpl() override;
  MivoImpl(const MivoImpl&) = delete;
  MivoImpl& operator=(const MivoImpl&) = delete;

  int Init(vdx::MivoPropIntf* intf, const std::string& panel_name) override
      MIVO_EXCLUDES(server_lock_);
  int Deinit() override MIVO_EXCLUDES(server_lock_);
  int MivoNotifyOps(vdx::MivoNotifyOps op, void* payload, size_t size) override
      MIVO_EXCLUDES(server_lock_);

  // The one object, made when the library is loaded; null after Deinit.
  static std::atomic<MivoImpl*> mivo_impl_;
  // The entry lock: host calls are serialised.
  static MivoMutex server_lock_;

 private:
  using NotifyFn = int (MivoImpl::*)(void* payload, size_t size);
  struct DisplayStart {
    std::thread thread;
    std::atomic<bool> done{false};
  };

  int NotifyCommitEvent(void* payload, size_t size);
  int NotifyColorSpaceEvent(void* payload, size_t size) MIVO_EXCLUDES(ready_mutex_);
  int NotifyMivoUpdateFpsEvent(void* payload, size_t size);
  int NotifyHdrPresentEvent(void* payload, size_t size);
  // Posts the gamma transfer of info; the lock keeps the server from being released.
  int NotifyGammaTransfer(vdx::MivoBlendSpaceInfo info) MIVO_REQUIRES(ready_mutex_);
  int NotifyValueEvent(void* payload, size_t size, MivoMsg cmd);
  // Posts to the server when it runs, else -ENOENT.
  int PostToServer(const MivoQueuePayload& payload) MIVO_EXCLUDES(ready_mutex_);
  bool ServerRunning() const;

  static void MivoThread(void* self);
  static void DisplayThread(void* self, vdx::MivoPropIntf* intf, const std::string& panel_name,
                            DisplayStart* start);
  void ProcessMivoThread() MIVO_EXCLUDES(started_mutex_, ready_mutex_);
  void ProcessDisplayThread(vdx::MivoPropIntf* intf, const std::string& panel_name)
      MIVO_EXCLUDES(ready_mutex_);
  int StartServerThread() MIVO_REQUIRES(server_lock_) MIVO_EXCLUDES(started_mutex_);
  int StartDisplayThread(vdx::MivoPropIntf* intf, const std::string& panel_name)
      MIVO_REQUIRES(server_lock_);
  void JoinDisplayThreads(bool all) MIVO_REQUIRES(server_lock_);
  void ReplayCachedColorSpace() MIVO_REQUIRES(ready_mutex_);
  void RunServerLoop(MivoServer* server);
  void ReleaseServer() MIVO_EXCLUDES(ready_mutex_);

  const MivoLogLevel* log_level_ = &MivoLog::common_debug_level;
  // Orders the server thread's store of mivo_thread_created_ with the wait for it in
  // StartServerThread, so that the wake-up is not lost; the flag itself is atomic.
  std::condition_variable started_cv_;
  MivoMutex started_mutex_;
  std::vector<std::string> panel_names_ MIVO_GUARDED_BY(ready_mutex_);
  std::thread server_thread_ MIVO_GUARDED_BY(server_lock_);
  std::condition_variable ready_cv_;
  // Guards the ready flag, the panel names, the cached colour space and every use of
  // server_ by a host call, so the server is never released while one posts to it.
  MivoMutex ready_mutex_;
  bool ready_ MIVO_GUARDED_BY(ready_mutex_) = false;
  std::atomic<bool> mivo_thread_created_{false};
  // Set when a server loop has ended: the service does not start again.
  std::atomic<bool> loop_ended_{false};
  std::atomic<MivoServer*> server_{nullptr};
  vdx::MivoBlendSpaceInfo cached_color_space_ MIVO_GUARDED_BY(ready_mutex_) = {1, 1, 0};
  bool color_space_cached_ MIVO_GUARDED_BY(ready_mutex_) = false;
  // Set once the server thread has delivered (or found no) cached colour space; until
  // then a colour space replaces the cached one, so none is lost or reordered.
  bool cache_drained_ MIVO_GUARDED_BY(ready_mutex_) = false;
  std::map<vdx::MivoNotifyOps, NotifyFn> notify_map_;
  std::list<DisplayStart> display_starts_ MIVO_GUARDED_BY(server_lock_);  // host calls only
  bool deinitialized_ MIVO_GUARDED_BY(server_lock_) = false;
};
