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

// The time left of the listener's pause in ms, rounded up; -1 (wait for ever) when it
// is not paused (any more).
int MivoServer::ListenerTimeout() {
  if (!listener_paused_) return -1;
  auto left = std::chrono::ceil<std::chrono::milliseconds>(listen_resume_ -
                                                           std::chrono::steady_clock::now());
  if (left.count() > 0) return static_cast<int>(left.count());
  listener_paused_ = false;
  loop_.SetEvents(kListenSlot, POLLIN);
  return -1;
}

void MivoServer::PauseListener() {
  listen_backoff_ms_ = NextBackoff(listen_backoff_ms_);
  listen_resume_ = std::chrono::steady_clock::now() + std::chrono::milliseconds(listen_backoff_ms_);
  listener_paused_ = true;
  loop_.SetEvents(kListenSlot, 0);
}

int MivoServer::PollFailed(int err) {
  MIVO_LOGE("poll returned with no revents, ret %s", MivoStrError(err).text);
  poll_backoff_ms_ = NextBackoff(poll_backoff_ms_);
  int ret = WaitForQueue();
  return ret == -ESHUTDOWN ? ret : -err;
}

// Waits out the pause on the wake pipe alone, and handles a record that comes.
int MivoServer::WaitForQueue() {
  pollfd pipe_slot = {pipe_read_fd_, POLLIN, 0};
  timespec pause = Milliseconds(poll_backoff_ms_);
  int ready = ppoll(&pipe_slot, 1, &pause, nullptr);
  if (ready < 0 && errno != EINTR) {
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
