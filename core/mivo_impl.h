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
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "mivo_intf.h"
#include "mivo_log.h"
#include "mivo_types.h"

class MivoServer;

class MivoImpl : public vdx::MivoIntf {
 public:
  MivoImpl();
  ~MivoImpl() override;
  MivoImpl(const MivoImpl&) = delete;
  MivoImpl& operator=(const MivoImpl&) = delete;

  int Init(vdx::MivoPropIntf* intf, const std::string& panel_name) override;
  int Deinit() override;
  int MivoNotifyOps(vdx::MivoNotifyOps op, void* payload, size_t size) override;

  // The one object, made when the library is loaded; null after Deinit.
  static std::atomic<MivoImpl*> mivo_impl_;
  // The entry lock: host calls are serialised.
  static std::mutex server_lock_;

 private:
  using NotifyFn = int (MivoImpl::*)(void* payload, size_t size);
  struct DisplayStart {
    std::thread thread;
    std::atomic<bool> done{false};
  };

  int NotifyCommitEvent(void* payload, size_t size);
  int NotifyColorSpaceEvent(void* payload, size_t size);
  int NotifyMivoUpdateFpsEvent(void* payload, size_t size);
  int NotifyHdrPresentEvent(void* payload, size_t size);
  // Posts the gamma transfer of info; call with ready_mutex_ held.
  int NotifyGammaTransfer(vdx::MivoBlendSpaceInfo info);
  int NotifyValueEvent(void* payload, size_t size, MivoMsg cmd);
  // Posts to the server when it runs, else -ENOENT.
  int PostToServer(const MivoQueuePayload& payload);
  bool ServerRunning() const;

  static void MivoThread(void* self);
  static void DisplayThread(void* self, vdx::MivoPropIntf* intf, const std::string& panel_name,
                            DisplayStart* start);
  void ProcessMivoThread();
  void ProcessDisplayThread(vdx::MivoPropIntf* intf, const std::string& panel_name);
  int StartServerThread();
  int StartDisplayThread(vdx::MivoPropIntf* intf, const std::string& panel_name);
  void JoinDisplayThreads(bool all);
  void ReplayCachedColorSpace();
  void RunServerLoop(MivoServer* server);
  void ReleaseServer();

  const MivoLogLevel* log_level_ = &MivoLog::common_debug_level;
  std::condition_variable started_cv_;
  std::mutex started_mutex_;
  std::vector<std::string> panel_names_;  // guarded by ready_mutex_
  std::thread server_thread_;
  std::condition_variable ready_cv_;
  // Guards the ready flag, the panel names, the cached colour space and every use of
  // server_ by a host call, so the server is never released while one posts to it.
  std::mutex ready_mutex_;
  bool ready_ = false;
  std::atomic<bool> mivo_thread_created_{false};
  // Set when a server loop has ended: the service does not start again.
  std::atomic<bool> loop_ended_{false};
  std::atomic<MivoServer*> server_{nullptr};
  vdx::MivoBlendSpaceInfo cached_color_space_{1, 1, 0};
  bool color_space_cached_ = false;
  // Set once the server thread has delivered (or found no) cached colour space; until
  // then a colour space replaces the cached one, so none is lost or reordered.
  bool cache_drained_ = false;
  std::map<vdx::MivoNotifyOps, NotifyFn> notify_map_;
  std::list<DisplayStart> display_starts_;  // host calls only, under server_lock_
  bool deinitialized_ = false;              // under server_lock_
};
