/*
 * Talks to a Unix stream socket as one client: Connect opens it, Send writes, Receive waits with
 * poll and then reads, and Request chains the two. The methods share one descriptor, -1 while
 * closed, and report failures as negative errno values. Connect has to come first, as Send and
 * Receive refuse a closed client with -EBADF.
 */
#include "control_client.h"

#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <thread>

namespace {

int ConnectOnce(const std::string& path) {
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  // sun_path must also hold the terminating NUL, so with its 108 bytes on Linux the longest path
  // is 107 characters.
  if (path.size() >= sizeof(addr.sun_path)) return -ENAMETOOLONG;
  memcpy(addr.sun_path, path.c_str(), path.size() + 1);
  int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return -errno;
  if (connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)) != 0) {
    // Saved first, since close may overwrite errno.
    int err = errno;
    close(fd);
    return -err;
  }
  return fd;
}

}  // namespace

ControlClient::~ControlClient() { Close(); }

void ControlClient::Close() {
  if (fd_ >= 0) close(fd_);
  fd_ = -1;
}

int ControlClient::Connect(const std::string& path, int timeout_ms) {
  Close();
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
  for (;;) {
    int fd = ConnectOnce(path);
    if (fd >= 0) {
      fd_ = fd;
      return 0;
    }
    // Refused: bound but not listening yet; absent: not bound yet.
    const bool retry = fd == -ECONNREFUSED || fd == -ENOENT;
    // The deadline is checked after an attempt, so a timeout of 0 still tries exactly once.
    if (!retry || std::chrono::steady_clock::now() >= deadline) return fd;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
}

int ControlClient::Send(const std::string& text) {
  if (fd_ < 0) return -EBADF;
  // MSG_NOSIGNAL turns a write to a closed peer into -EPIPE, where SIGPIPE would by default end
  // the process.
  ssize_t n = send(fd_, text.data(), text.size(), MSG_NOSIGNAL);
  if (n < 0) return -errno;
  return static_cast<size_t>(n) == text.size() ? 0 : -EIO;
}

int ControlClient::Receive(std::string& reply, int timeout_ms) {
  reply.clear();
  if (fd_ < 0) return -EBADF;
  pollfd p{fd_, POLLIN, 0};
  int ready = poll(&p, 1, timeout_ms);
  if (ready < 0) return -errno;
  if (ready == 0) return -ETIMEDOUT;
  char buf[4096];
  ssize_t n = recv(fd_, buf, sizeof(buf), 0);
  if (n < 0) return -errno;
  if (n == 0) return -ECONNRESET;
  reply.assign(buf, static_cast<size_t>(n));
  return 0;
}

int ControlClient::Request(const std::string& text, std::string& reply, int timeout_ms) {
  int ret = Send(text);
  return ret != 0 ? ret : Receive(reply, timeout_ms);
}
