// The server singleton, display registration, the control socket and the wake pipe.

#include "mivo_server.h"

#include <cutils/sockets.h>
#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstring>

#include "mivo_dummy_client_imp.h"
#include "mivo_feature_state.h"
#include "mivo_platform/log_sink.h"
#include "mivo_prop_intf.h"

#define MIVO_LOG_CLASS "MivoServer"

std::atomic<int> mivo_terminate{0};

// Owned by server_ref_count_ (see GetInstance): a plain pointer, so that no static
// destructor deletes a server that a display still holds at exit.
MivoServer* MivoServer::server_ = nullptr;
uint32_t MivoServer::server_ref_count_ = 0;
bool MivoServer::control_socket_taken_ = false;
MivoMutex MivoServer::server_lock_;

MivoServer* MivoServer::GetInstance() {
  MivoLockGuard lock(server_lock_);
  if (server_ == nullptr) server_ = new MivoServer();
  ++server_ref_count_;
  __android_log_print(ANDROID_LOG_INFO, MIVO_LOG_TAG, "%s: MivoServer ref count increased to %d",
                      __func__, server_ref_count_);
  return server_;
}

void MivoServer::DeleteInstance() {
  MivoLockGuard lock(server_lock_);
  if (server_ == nullptr) {
    MIVO_LOGE("Trying to delete NULL MivoServer instance");
    return;
  }
  if (server_ref_count_ > 0) {
    --server_ref_count_;
    __android_log_print(ANDROID_LOG_INFO, MIVO_LOG_TAG, "%s: MivoServer ref count decreased to %d",
                        __func__, server_ref_count_);
  } else {
    MIVO_LOGE("MivoServer ref count is 0, yet server instance exists!");
  }
  if (server_ref_count_ == 0) {
    __android_log_print(ANDROID_LOG_INFO, MIVO_LOG_TAG, "%s: Deleting MivoServer instance",
                        __func__);
    delete server_;
    server_ = nullptr;
  }
}

MivoServer::MivoServer() {
  states_.push_back(std::make_unique<MivoOffState>(this));
  states_.push_back(std::make_unique<MivoOnState>(this));
  current_state_ = states_[kOnState].get();
}

MivoServer::~MivoServer() {
  CloseDescriptors();
  StopClients();
  current_state_ = nullptr;
  states_.clear();
  displays_.clear();
  initialized_ = false;
  factory_.reset();
  MivoFactoryIntf::DestroyFactory();
  ltm_parser_.reset();
  for (int t = kMivoDisplayMax - 1; t >= 0; --t) clients_[t].ltm.reset();
  for (int t = kMivoDisplayMax - 1; t >= 0; --t) clients_[t].kiv.reset();
  for (int t = kMivoDisplayMax - 1; t >= 0; --t) clients_[t].ek.reset();
  als_subjects_.clear();
  // The clients held the last other copies of the factory; without this the factory
  // and the threads of its subjects would live until the library is unloaded.
  MivoFactoryIntf::DestroyFactory();
}

// The write end goes first: a write into a pipe without a reader would raise SIGPIPE,
// which the library no longer ignores for the host.
void MivoServer::CloseDescriptors() {
  {
    MivoLockGuard lock(pipe_lock_);
    pipe_write_fd_.Reset();
  }
  for (int slot = 0; slot < kPollSlots; ++slot) {
    slot_fds_[slot].Reset();
    loop_.Remove(slot);
  }
  num_fds_ = 0;
  server_fd_ = -1;
  pipe_read_fd_ = -1;
}

// The Kiv and Ek context threads end on the exit command.
void MivoServer::StopClients() {
  const MivoQueuePayload exit_cmd = MivoMakePayload(kMivoExitCmd);
  for (auto& set : clients_)
    if (set.ek) set.ek->Post(exit_cmd);
  for (auto& set : clients_)
    if (set.kiv) set.kiv->Post(exit_cmd);
}

MivoServiceState* MivoServer::State(StateIndex index) const {
  return index < states_.size() ? states_[index].get() : nullptr;
}

void MivoServer::SetCurrentState(StateIndex index) {
  if (index < states_.size()) current_state_ = states_[index].get();
}

MivoQueueClient* MivoServer::KivClient(uint32_t display) const {
  return display < kMivoDisplayMax ? clients_[display].kiv.get() : nullptr;
}

MivoQueueClient* MivoServer::EkClient(uint32_t display) const {
  return display < kMivoDisplayMax ? clients_[display].ek.get() : nullptr;
}

int MivoServer::PostToClient(MivoQueueClient* client, const MivoQueuePayload& payload) {
  if (client == nullptr) return -EOPNOTSUPP;
  MivoQueuePayload own = payload;
  if (payload.reply_fd >= 0) {
    own.reply_fd = DuplicateReplyFd(payload.reply_fd);
    if (own.reply_fd < 0) return own.reply_fd;
  }
  // Ours until the post succeeds; from then on the receiver's, which closes it.
  MivoUniqueFd reply(own.reply_fd);
  int ret = client->Post(own);
  if (ret == 0) reply.Release();
  return ret;
}

int MivoServer::DuplicateReplyFd(int fd) {
  int copy = fcntl(fd, F_DUPFD_CLOEXEC, 0);
  if (copy >= 0) return copy;
  int err = errno;
  MIVO_LOGE("failed to duplicate reply fd %d, %s", fd, MivoStrError(err).text);
  return -err;
}

bool MivoServer::IsRegistered(MivoDisplayType type) const {
  for (const auto& d : displays_)
    if (d.display_type == type) return true;
  return false;
}

int MivoServer::ReadDisplayInfo(vdx::MivoPropIntf* intf, const std::string& panel_name,
                                DisplayInfo& info) {
  vdx::MivoDisplayInfoPayload host{};
  int ret = intf->MivoProcessOps(vdx::kOpGetDisplayInfo, &host, sizeof(host));
  if (ret != 0) {
    MIVO_LOGE("Get display information failed, error %d", ret);
    return -EINVAL;
  }
  if (host.display_type >= 3) {
    MIVO_LOGE("Invalid display type %d", host.display_type);
    return -EINVAL;
  }
  if (host.display_type < 0) {
    MIVO_LOGE("Not support display type %d", host.display_type);
    return -EINVAL;
  }
  MivoDisplayType type = static_cast<MivoDisplayType>(host.display_type);
  if (type == kMivoDisplayPrimary && host.is_primary == 0) type = kMivoDisplaySecondary;
  info.display_type = type;
  info.host_value0 = host.host_value0;
  info.intf = intf;
  info.panel_name = panel_name;
  info.host_value1 = host.host_value1;
  return 0;
}

int MivoServer::AttachFactory(DisplayInfo& info) {
  if (!factory_) {
    factory_ = MivoFactoryIntf::MivoCreateFactory(info);
    if (!factory_) {
      MIVO_LOGE("failed to create factory");
      return -ENOMEM;
    }
  } else {
    factory_->RegisterDisplay(info);
  }
  if (!ltm_parser_) {
    ltm_parser_ = factory_->GetLtmSocketParser();
    if (!ltm_parser_) {
      MIVO_LOGE("failed to get ltm_socket_parser");
      return -EINVAL;
    }
  }
  return 0;
}

// A later display: its own Kiv and LTM clients replace those made for its type.
int MivoServer::AddDisplayClients(MivoDisplayType type) {
  auto kiv = factory_->GetKivClientInterface(type, this);
  if (!kiv) {
    MIVO_LOGE("failed to get KIV client intf for display %d", type);
    return -EINVAL;
  }
  auto ltm = factory_->GetLtmClientInterface(type);
  if (!ltm) {
    MIVO_LOGE("failed to get LTM client intf for display %d", type);
    return -EINVAL;
  }
  clients_[type].kiv = std::move(kiv);
  clients_[type].ltm = std::move(ltm);
  // Ek runs on display 0 only. When another display registered first, display 0 had
  // no panel yet and got the placeholder: its own registration makes the real one.
  if (type == kMivoDisplayPrimary &&
      dynamic_cast<MivoDummyClientImp*>(clients_[type].ek.get()) != nullptr) {
    auto ek = factory_->GetEkClientInterface(type, this);
    if (ek) clients_[type].ek = std::move(ek);
  }
  return 0;
}

// The first display: Ek, Kiv and LTM clients for every display type. A type whose
// three clients were all obtained keeps them even when a later type fails.
int MivoServer::AddAllClients() {
  for (uint32_t t = 0; t < kMivoDisplayMax; ++t) {
    auto type = static_cast<MivoDisplayType>(t);
    ClientSet made;
    made.ek = factory_->GetEkClientInterface(type, this);
    if (!made.ek) {
      MIVO_LOGE("failed to get any EK client intf for display %d", type);
      return -EINVAL;
    }
    made.kiv = factory_->GetKivClientInterface(type, this);
    if (!made.kiv) {
      MIVO_LOGE("failed to get any KIV client intf for display %d", type);
      return -EINVAL;
    }
    made.ltm = factory_->GetLtmClientInterface(type);
    if (!made.ltm) {
      MIVO_LOGE("failed to get any LTM client intf for display %d", type);
      return -EINVAL;
    }
    clients_[t] = std::move(made);
  }
  return 0;
}

int MivoServer::Init(vdx::MivoPropIntf* intf, const std::string& panel_name) {
  MivoLockGuard lock(server_lock_);
  if (intf == nullptr) {
    MIVO_LOGE("prop intf is null");
    return -EINVAL;
  }
  DisplayInfo info;
  int ret = ReadDisplayInfo(intf, panel_name, info);
  if (ret != 0) return ret;
  if (IsRegistered(info.display_type)) {
    MIVO_LOGI(log_level_, "Display %d already registered", info.display_type);
    return 0;
  }
  MIVO_LOGI(log_level_, "Ready to register display %d", info.display_type);
  ret = AttachFactory(info);
  if (ret != 0) return ret;
  auto als = factory_->GetAlsSubjectInterface(info.display_type);
  if (!als) {
    MIVO_LOGE("failed to get ALS als_intf");
    return -EINVAL;
  }
  if (initialized_) {
    ret = AddDisplayClients(info.display_type);
    if (ret != 0) return ret;
  } else {
    ret = AddAllClients();
    if (ret != 0) return ret;
    ret = InitServer();
    if (ret != 0) {
      MIVO_LOGE("Failed to setup server socket, ret = %d", ret);
      return ret;
    }
    initialized_ = true;
  }
  als_subjects_.emplace_back(info, std::move(als));
  displays_.push_back(info);
  MIVO_LOGI(log_level_, "Mivo init done, display %d, ret %d", info.display_type, 0);
  return 0;
}

// The pipe comes first: when it fails the control socket is left as it was, for the
// next display's start to try again.
int MivoServer::InitServer() {
  int pipe_fds[2];
  if (pipe2(pipe_fds, O_CLOEXEC) != 0) {
    int err = errno;
    MIVO_LOGE("Creating server pipe fds failed, ret %s", MivoStrError(err).text);
    return -err;
  }
  MivoUniqueFd pipe_read(pipe_fds[0]);
  MivoUniqueFd pipe_write(pipe_fds[1]);
  int fd = TakeControlSocket();
  if (fd < 0) return fd;
  server_fd_ = fd;
  slot_fds_[kListenSlot].Reset(fd);
  loop_.Add(kListenSlot, fd, POLLIN);
  ++num_fds_;
  MIVO_LOGV(log_level_, "MivoServer fd successfully created, server_fd %d", fd);
  pipe_read_fd_ = pipe_fds[0];
  slot_fds_[kPipeSlot] = std::move(pipe_read);
  loop_.Add(kPipeSlot, pipe_fds[0], POLLIN | POLLPRI);
  ++num_fds_;
  MivoLockGuard lock(pipe_lock_);
  pipe_write_fd_ = std::move(pipe_write);
  return 0;
}

// The control socket is the process's once: after a server has closed it, its number
// may belong to any other file, so it is never listened on again.
int MivoServer::TakeControlSocket() {
  int fd = android_get_control_socket(socket_name_.c_str());
  if (fd < 0) {
    MIVO_LOGE("Failed to obtain server socket %s", socket_name_.c_str());
    return -EINVAL;
  }
  if (control_socket_taken_) {
    MIVO_LOGE("Server socket %s fd %d was closed already, the service cannot start again",
              socket_name_.c_str(), fd);
    return -EBADF;
  }
  control_socket_taken_ = true;
  MivoUniqueFd socket(fd);
  if (listen(fd, kListenBacklog) != 0) {
    int err = errno;
    MIVO_LOGE("Failed to listen on server socket fd %d, ret %s", fd, MivoStrError(err).text);
    return -err;
  }
  return socket.Release();
}

int MivoServer::Notify(const MivoQueuePayload& payload) {
  MIVO_LOGV(log_level_, "event received: %d, value %d", payload.cmd, payload.value);
  int ret = Post(payload);
  if (ret != 0) MIVO_LOGE("failed to post to the server queue ret %d", ret);
  return ret;
}

int MivoServer::Post(const MivoQueuePayload& payload) {
  MIVO_LOGV(log_level_, "post payload cmd %d", payload.cmd);
  MivoLockGuard lock(pipe_lock_);
  if (!pipe_write_fd_.Valid()) {
    MIVO_LOGE("Writing to server pipe failed ret %s", MivoStrError(EPIPE).text);
    return -EPIPE;
  }
  // One record per write: a pipe keeps writes of this size whole.
  ssize_t n = write(pipe_write_fd_.Get(), &payload, sizeof(payload));
  if (n != static_cast<ssize_t>(sizeof(payload))) {
    int err = n < 0 ? errno : EPIPE;
    MIVO_LOGE("Writing to server pipe failed ret %s", MivoStrError(err).text);
    return -err;
  }
  return 0;
}
