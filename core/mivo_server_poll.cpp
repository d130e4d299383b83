// The server thread's poll loop: new clients, hang-ups, and the records other
// threads hand over through the wake pipe.

#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstring>

#include "ltm_command_payload.h"
#include "mivo_server.h"

#define MIVO_LOG_CLASS "MivoServer"

int MivoServer::Run() {
  if (mivo_terminate.load()) return 0;
  int ret = 0;
  while (!mivo_terminate.load()) {
    ret = RunPollIteration();
    if (ret == 0) continue;
    MIVO_LOGE("Poll iteration failed, ret %d", ret);
    if (ret == -ESHUTDOWN || ret == -EINTR) return ret;
  }
  return ret;
}

int MivoServer::RunPollIteration() {
  if (num_fds_ == 0) {
    MIVO_LOGE("No fds to poll on");
    return -EINVAL;
  }
  if (mivo_terminate.load()) return 0;
  const int ready = loop_.Wait(ListenerTimeout());
  if (ready == 0) return 0;  // the listener's pause is over
  if (ready < 0) return PollFailed(-ready);
  poll_backoff_ms_ = 0;
  bool incoming = false;
  int ret = HandleReadySlots(ready, incoming);
  if (ret == -EINTR || ret == -ESHUTDOWN) return ret;
  if (incoming) {
    int accepted = AddNewMivoClient();
    if (accepted != 0) {
      MIVO_LOGE("Poll iteration failed with ret %d", accepted);
      if (ret == 0) ret = accepted;
    }
  }
  return ret;
}

// A slot whose handling fails does not end the iteration: the other ready slots and
// the listener are still served, so one client cannot hold up the others. The first
// failure is the iteration's result; one that ends the loop returns at once.
int MivoServer::HandleReadySlots(int ready, bool& incoming) {
  int first_failure = 0;
  for (int n = 0; n < ready; ++n) {
    const MivoEventLoop::Event& event = loop_.events()[n];
    if (event.id == kListenSlot && !event.dropped) {
      incoming = event.Readable();
      continue;
    }
    int ret = HandleSlot(event);
    if (ret == -EINTR || ret == -ESHUTDOWN) return ret;
    if (first_failure == 0) first_failure = ret;
  }
  return first_failure;
}

int MivoServer::HandleSlot(const MivoEventLoop::Event& event) {
  const int slot = event.id;
  const short revents = event.revents;
  if (revents & POLLERR) {
    MIVO_LOGE("revents on fd %d were ERR, %d", event.fd, revents);
    int ret = RemoveServerClient(slot);
    if (ret != 0) MIVO_LOGE("RemoveServerClient failed, ret %d", ret);
    return ret;
  }
  if (revents & POLLNVAL) {
    ForgetClosedSlot(slot);
    return 0;
  }
  if (revents & (POLLIN | POLLPRI)) {
    MIVO_LOGV(log_level_, "Client %d has pending read events, revents %d", slot, revents);
    int ret = event.fd == pipe_read_fd_ ? HandleQueueEvent() : HandleMivoClientEvent(slot);
    if (ret != 0) MIVO_LOGE("Poll iteration failed with ret %d", ret);
    return ret;
  }
  if (revents & POLLHUP) {
    // No writer is left on the wake pipe: its read tells the end, as a reader's would.
    if (event.fd == pipe_read_fd_) return HandleQueueEvent();
    MIVO_LOGE("revents on fd %d were HANGUP, %d", event.fd, revents);
    int ret = RemoveServerClient(slot);
    if (ret != 0) MIVO_LOGE("RemoveServerClient failed, ret %d", ret);
    return ret;
  }
  MIVO_LOGE("Unexpected revents fd %d, revents %d", event.fd, revents);
  return -EINVAL;
}

// The slot's number is no longer open: it was closed behind the server's back, and may
// already name another file of the host (or the next accepted client). The slot lets
// go of it without closing it.
void MivoServer::ForgetClosedSlot(int slot) {
  const int fd = slot_fds_[slot].Release();
  MIVO_LOGE("fd %d of poll idx %d is not open: forgotten, not closed", fd, slot);
  if (fd == pipe_read_fd_) pipe_read_fd_ = -1;
  if (fd == server_fd_) server_fd_ = -1;
  loop_.Remove(slot);
  if (num_fds_ > 0) --num_fds_;
}

int MivoServer::AddNewMivoClient() {
  int fd = accept4(server_fd_, nullptr, nullptr, SOCK_CLOEXEC);
  if (fd < 0) {
    int err = errno;
    MIVO_LOGE("Failed to accept new client on server fd %d, ret %s", server_fd_,
              MivoStrError(err).text);
    // The connection stays queued, so the listener would be ready again at once.
    if (err == EMFILE || err == ENFILE || err == ENOBUFS || err == ENOMEM) PauseListener();
    return -err;
  }
  listen_backoff_ms_ = 0;
  MivoUniqueFd client(fd);
  for (int slot = 0; slot < kPollSlots; ++slot) {
    if (loop_.Fd(slot) != -1) continue;
    loop_.Add(slot, fd, POLLIN | POLLPRI);
    slot_fds_[slot] = std::move(client);
    ++num_fds_;
    MIVO_LOGI(log_level_, "New MIVO client accepted, client fd = %d, poll idx %d", fd, slot);
    return 0;
  }
  MIVO_LOGI(log_level_, "Can't handle any more MIVO clients, poll array is full");
  return 0;
}

int MivoServer::RemoveServerClient(int index) {
  if (index < kFirstClientSlot || index >= kPollSlots) {
    MIVO_LOGE("Invalid poll index passed, %d", index);
    return -EINVAL;
  }
  if (loop_.Fd(index) < 0) {
    MIVO_LOGE("Attempted to remove invalid server client at index %d", index);
    return -EINVAL;
  }
  if (num_fds_ == 0) {
    MIVO_LOGE("num_fds is already 0, can't close fd %d", loop_.Fd(index));
    return -EINVAL;
  }
  MIVO_LOGI(log_level_, "closed fd %d poll_idx %d", loop_.Fd(index), index);
  slot_fds_[index].Reset();
  loop_.Remove(index);
  --num_fds_;
  return 0;
}

int MivoServer::HandleFatalEvent() {
  MIVO_LOGI(log_level_, "Received fatal event from FeatureContext, killing Mivo");
  mivo_terminate.store(1);
  return 0;
}

int MivoServer::HandleQueueEvent() {
  MivoQueuePayload payload{};
  ssize_t n = read(pipe_read_fd_, &payload, sizeof(payload));
  if (n == 0) {
    MIVO_LOGE("Empty data on the queue");
    return HandleFatalEvent();
  }
  if (n != static_cast<ssize_t>(sizeof(payload))) {
    // Every writer puts whole records into the pipe; anything else leaves the stream
    // without record boundaries, so the service stops as on a failed read.
    int err = n < 0 ? errno : EPROTO;
    MIVO_LOGE("Unable to read message from the queue ret %s", MivoStrError(err).text);
    return HandleFatalEvent();
  }
  MIVO_LOGV(log_level_, "event received: %d, display_id %d, value %d", payload.cmd,
            payload.display_id, payload.value);
  if (payload.display_id >= kMivoDisplayMax) {
    MIVO_LOGE("Invalid display_type from feature context %d", payload.display_id);
    return -EINVAL;
  }
  MivoLockGuard lock(server_lock_);
  switch (payload.cmd) {
    case kMivoExitCmd:
      return HandleFatalEvent();
    case kEkCommitCmd: {
      MivoQueueClient* ek = clients_[payload.display_id].ek.get();
      if (ek == nullptr) {
        MIVO_LOGE("ek display_type invalid %d, command %d", payload.display_id, payload.cmd);
        return -EINVAL;
      }
      return ek->Post(payload);
    }
    case kMivoGammaTransferCmd:
    case kMivoUpdateFpsCmd:
    case kMivoHdrPresentCmd:
      return RouteToLtm(payload);
    default:
      MIVO_LOGE("Unknown command %d", payload.cmd);
      return -EINVAL;
  }
}

// A host notification for the display's LTM client.
int MivoServer::RouteToLtm(const MivoQueuePayload& payload) {
  MivoLtmClient* ltm = clients_[payload.display_id].ltm.get();
  if (ltm == nullptr) {
    if (payload.cmd == kMivoUpdateFpsCmd) {
      MIVO_LOGE("Invalid display_type %d for update fps cmd", payload.display_id);
      return -EINVAL;
    }
    if (payload.cmd == kMivoGammaTransferCmd)
      MIVO_LOGI(log_level_, "Invalid display_type %d for kMivoGammaTransferCmd",
                payload.display_id);
    else
      MIVO_LOGI(log_level_, "Invalid display_type %d for kMivoHdrPresentCmd", payload.display_id);
    return 0;
  }
  const LTM::LtmCommand code = payload.cmd == kMivoGammaTransferCmd ? LTM::kLtmCmdGammaTransfer
                               : payload.cmd == kMivoUpdateFpsCmd   ? LTM::kLtmCmdSetFrameRate
                                                                    : LTM::kLtmCmdHdrPresent;
  return ltm->Post(LTM::MakeLtmValueCommand(code, payload.value));
}
