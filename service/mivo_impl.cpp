// The entry object's life: Init per display, the server thread, the display
// threads, Deinit.

#include "mivo_impl.h"

#include <sys/prctl.h>

#include <cerrno>
#include <csignal>
#include <new>
#include <system_error>

#include "core/mivo_server.h"
#include "mivo_signal_block.h"
#include "service/mivo_factory_maker_imp.h"

#define MIVO_LOG_CLASS "MivoImpl"

namespace {

// The one object lives in static storage that is never given back and never
// destructed at exit (no thread is joined there): a host that kept the pointer past
// Deinit finds a stopped service that refuses, not freed memory.
alignas(MivoImpl) unsigned char impl_storage[sizeof(MivoImpl)];

}  // namespace

std::atomic<MivoImpl*> MivoImpl::mivo_impl_{new (impl_storage) MivoImpl()};
MivoMutex MivoImpl::server_lock_;

extern "C" vdx::MivoIntf* GetMivoInterface() { return MivoImpl::mivo_impl_.load(); }

MivoImpl::MivoImpl() {
  // The server and the features reach the factory through the maker set here.
  MivoFactoryMakerImp::Install();
  notify_map_[vdx::kNotifyCommitEvent] = &MivoImpl::NotifyCommitEvent;
  notify_map_[vdx::kNotifyColorSpaceEvent] = &MivoImpl::NotifyColorSpaceEvent;
  notify_map_[vdx::kNotifyUpdateFpsEvent] = &MivoImpl::NotifyMivoUpdateFpsEvent;
  notify_map_[vdx::kNotifyHdrPresentEvent] = &MivoImpl::NotifyHdrPresentEvent;
}

MivoImpl::~MivoImpl() {
  // Deinit has joined every thread; this only guards against a destruction without it.
  JoinDisplayThreads(true);
  if (server_thread_.joinable()) server_thread_.join();
}

namespace {

// The name becomes part of configuration file paths.
bool IsSafePanelName(const std::string& name) {
  return name.find('/') == std::string::npos && name.find("..") == std::string::npos;
}

}  // namespace

int MivoImpl::Init(vdx::MivoPropIntf* intf, const std::string& panel_name) {
  MivoLockGuard lock(server_lock_);
  if (intf == nullptr) {
    MIVO_LOGE("Invalid prop intf %p\n", static_cast<void*>(intf));
    return -EINVAL;
  }
  if (panel_name.empty()) {
    MIVO_LOGE("Invalid prop, panel name is empty\n");
    return -EINVAL;
  }
  if (!IsSafePanelName(panel_name)) {
    MIVO_LOGE("Invalid panel name %s\n", panel_name.c_str());
    return -EINVAL;
  }
  if (deinitialized_) {
    MIVO_LOGE("MIVO was de-initialized, Init refused for panel %s", panel_name.c_str());
    return -ESHUTDOWN;
  }
  // The loop has ended and closed the control socket: a new server could not
  // listen, and its loop would end at once on the stop flag.
  if (loop_ended_.load() || mivo_terminate.load()) {
    MIVO_LOGE("MIVO server has stopped, Init refused for panel %s", panel_name.c_str());
    return -ESHUTDOWN;
  }
  std::string name = panel_name;
  for (char& c : name)
    if (c == ' ') c = '_';
  if (!mivo_thread_created_.load()) {
    int ret = StartServerThread();
    if (ret != 0) return ret;
  }
  return StartDisplayThread(intf, name);
}

int MivoImpl::StartServerThread() {
  // A server thread whose loop ended on its own is finished; join it first.
  if (server_thread_.joinable()) server_thread_.join();
  try {
    server_thread_ = MivoStartThread(&MivoImpl::MivoThread, this);
  } catch (const std::system_error& e) {
    MIVO_LOGE("Failed to start the server thread, %s", e.what());
    return -EAGAIN;
  }
  MivoLockGuard started(started_mutex_);
  while (!mivo_thread_created_.load()) MivoWait(started_cv_, started_mutex_);
  return 0;
}

int MivoImpl::StartDisplayThread(vdx::MivoPropIntf* intf, const std::string& panel_name) {
  JoinDisplayThreads(false);
  display_starts_.emplace_back();
  DisplayStart& start = display_starts_.back();
  try {
    start.thread = MivoStartThread(&MivoImpl::DisplayThread, this, intf, panel_name, &start);
  } catch (const std::system_error& e) {
    display_starts_.pop_back();
    MIVO_LOGE("Failed to start the display thread, %s", e.what());
    return -EAGAIN;
  }
  return 0;
}

// all: every display thread, else only those that have finished.
void MivoImpl::JoinDisplayThreads(bool all) {
  for (auto it = display_starts_.begin(); it != display_starts_.end();) {
    if (!all && !it->done.load()) {
      ++it;
      continue;
    }
    if (it->thread.joinable()) it->thread.join();
    it = display_starts_.erase(it);
  }
}

void MivoImpl::DisplayThread(void* self, vdx::MivoPropIntf* intf, const std::string& panel_name,
                             DisplayStart* start) {
  static_cast<MivoImpl*>(self)->ProcessDisplayThread(intf, panel_name);
  start->done.store(true);
}

void MivoImpl::ProcessDisplayThread(vdx::MivoPropIntf* intf, const std::string& panel_name) {
  prctl(PR_SET_NAME, "DISPLAY_THREAD");
  MIVO_LOGI(log_level_, "Server init for panel name = %s", panel_name.c_str());
  MivoServer* server = MivoServer::GetInstance();
  int ret = server->Init(intf, panel_name);
  if (ret != 0) {
    MIVO_LOGE("Failed to initialize MIVO, ret = %d", ret);
    MivoServer::DeleteInstance();
    return;
  }
  {
    MivoLockGuard ready(ready_mutex_);
    server_.store(server);
    panel_names_.push_back(panel_name);
    ready_ = true;
  }
  ready_cv_.notify_all();
}

void MivoImpl::MivoThread(void* self) { static_cast<MivoImpl*>(self)->ProcessMivoThread(); }

void MivoImpl::ProcessMivoThread() {
  prctl(PR_SET_NAME, "MIVO_THREAD");
  {
    MivoLockGuard started(started_mutex_);
    mivo_thread_created_.store(true);
  }
  started_cv_.notify_all();
  MivoServer* server = nullptr;
  {
    MivoLockGuard ready(ready_mutex_);
    while (!ready_) MivoWait(ready_cv_, ready_mutex_);
    ReplayCachedColorSpace();
    server = server_.load();
  }
  if (server != nullptr) {
    RunServerLoop(server);
    loop_ended_.store(true);
  } else {
    MIVO_LOGE("Invalid server_ is null\n");
  }
  ReleaseServer();
  mivo_thread_created_.store(false);
}

void MivoImpl::RunServerLoop(MivoServer* server) {
  int ret = 0;
  while (!mivo_terminate.load()) {
    ret = server->RunPollIteration();
    if (ret == 0) continue;
    __android_log_print(ANDROID_LOG_ERROR, MIVO_LOG_TAG,
                        "MivoServer::%s():%d Poll iteration failed, ret %d", "Run", __LINE__, ret);
    if (ret == -ESHUTDOWN || ret == -EINTR) {
      MIVO_LOGE("MivoServer exited with ret %d", ret);
      return;
    }
  }
  if (ret != 0)
    MIVO_LOGE("MivoServer exited with ret %d", ret);
  else
    MIVO_LOGI(log_level_, "%s: MivoServer exited successfully", "ProcessMivoThread");
}

// Gives back one server reference per display that started, clearing server_ first
// under ready_mutex_ so that no host call posts to a server being released.
void MivoImpl::ReleaseServer() {
  std::vector<std::string> names;
  {
    MivoLockGuard ready(ready_mutex_);
    server_.store(nullptr);
    names.swap(panel_names_);
    ready_ = false;
    cache_drained_ = false;
  }
  for (size_t i = 0; i < names.size(); ++i) MivoServer::DeleteInstance();
}

int MivoImpl::Deinit() {
  MivoLockGuard lock(server_lock_);
  // A display start still running would publish a server after this point.
  JoinDisplayThreads(true);
  {
    MivoLockGuard ready(ready_mutex_);
    color_space_cached_ = false;
    if (MivoServer* server = server_.load()) {
      server->Notify(MivoMakePayload(kMivoExitCmd));
    } else if (server_thread_.joinable()) {
      ready_ = true;  // releases a server thread that still waits for a display
    }
  }
  ready_cv_.notify_all();
  if (server_thread_.joinable()) server_thread_.join();
  // References of displays that started after the loop had already ended.
  ReleaseServer();
  mivo_thread_created_.store(false);
  MIVO_LOGI(log_level_, "MivoImpl De-init done");
  mivo_impl_.store(nullptr);
  deinitialized_ = true;
  return 0;
}
