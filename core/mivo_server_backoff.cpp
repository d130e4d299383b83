// The loop's pauses while the process runs out of descriptors or memory. Without
// them a queued connection that accept cannot take, or a ppoll that keeps failing,
// makes the loop retry at full speed and flood the log; with them each failure is
// retried (and logged) at most once per pause, and the wake pipe is still read, so
// a stop request ends the loop as usual.

#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <ctime>

#include "mivo_server.h"

#define MIVO_LOG_CLASS "MivoServer"

namespace {

// While even a poll of the pipe fails, the pipe is looked at this often.
constexpr int kPipeCheckMs = 50;

int NextBackoff(int ms) {
  return ms == 0 ? MivoServer::kFirstBackoffMs : std::min(ms * 2, MivoServer::kMaxBackoffMs);
}

timespec Milliseconds(long long ms) {
  timespec ts{};
  ts.tv_sec = static_cast<time_t>(ms / 1000);
  ts.tv_nsec = static_cast<long>(ms % 1000) * 1000000L;
  return ts;
}

}  // namespace

// Only the slots up to the last one in use are polled: ppoll refuses more entries
// than the descriptor limit, however many of them are empty.
int MivoServer::PollCount() const {
  int count = kPollSlots;
  while (count > 0 && poll_fds_[count - 1].fd < 0) --count;
  return count;
}

// The time left of the listener's pause; false when it is not paused (any more).
bool MivoServer::ListenerTimeout(timespec& timeout) {
  if (!listener_paused_) return false;
  auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
      listen_resume_ - std::chrono::steady_clock::now());
  if (left.count() > 0) {
    timeout = Milliseconds(left.count());
    return true;
  }
  listener_paused_ = false;
  poll_fds_[kListenSlot].events = POLLIN;
  return false;
}

void MivoServer::PauseListener() {
  listen_backoff_ms_ = NextBackoff(listen_backoff_ms_);
  listen_resume_ = std::chrono::steady_clock::now() + std::chrono::milliseconds(listen_backoff_ms_);
  listener_paused_ = true;
  poll_fds_[kListenSlot].events = 0;
}

int MivoServer::PollFailed(int err, const sigset_t& wait_mask) {
  if (err == EINTR) {
    MIVO_LOGE("poll was interrupted by signal, ret %s", MivoStrError(err).text);
    return -EINTR;
  }
  MIVO_LOGE("poll returned with no revents, ret %s", MivoStrError(err).text);
  poll_backoff_ms_ = NextBackoff(poll_backoff_ms_);
  int ret = WaitForQueue(wait_mask);
  return ret == -EINTR ? ret : -err;
}

// Waits out the pause on the wake pipe alone, and handles a record that comes.
int MivoServer::WaitForQueue(const sigset_t& wait_mask) {
  pollfd pipe_slot = {pipe_read_fd_, POLLIN, 0};
  timespec pause = Milliseconds(poll_backoff_ms_);
  int ready = ppoll(&pipe_slot, 1, &pause, &wait_mask);
  if (ready < 0 && errno == EINTR) return -EINTR;
  if (ready < 0) {
    timespec nap = Milliseconds(std::min(poll_backoff_ms_, kPipeCheckMs));
    nanosleep(&nap, nullptr);
    int queued = 0;
    ready = ioctl(pipe_read_fd_, FIONREAD, &queued) == 0 &&
            queued >= static_cast<int>(sizeof(MivoQueuePayload));
  }
  if (ready <= 0) return 0;
  int ret = HandleQueueEvent();
  if (ret != 0) MIVO_LOGE("Poll iteration failed with ret %d", ret);
  return ret;
}
