#pragma once

// The one owner of a descriptor in the service: held from the moment it is opened,
// closed once, moved but never copied.

#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <utility>

// A descriptor with one owner, closed once with the function that matches how it was
// opened (close, or drmClose for the display driver).
class MivoUniqueFd {
 public:
  using Closer = int (*)(int);

  MivoUniqueFd() = default;
  explicit MivoUniqueFd(int fd, Closer closer = ::close) : fd_(fd), closer_(closer) {}
  ~MivoUniqueFd() { Reset(); }
  MivoUniqueFd(const MivoUniqueFd&) = delete;
  MivoUniqueFd& operator=(const MivoUniqueFd&) = delete;
  MivoUniqueFd(MivoUniqueFd&& other) noexcept
      : fd_(std::exchange(other.fd_, -1)), closer_(other.closer_) {}
  MivoUniqueFd& operator=(MivoUniqueFd&& other) noexcept {
    if (this != &other) {
      Reset();
      fd_ = std::exchange(other.fd_, -1);
      closer_ = other.closer_;
    }
    return *this;
  }

  int Get() const { return fd_; }
  bool Valid() const { return fd_ >= 0; }
  // Hands the descriptor to a new owner; this one forgets it without closing.
  int Release() { return std::exchange(fd_, -1); }
  void Reset(int fd = -1, Closer closer = ::close) {
    if (fd_ >= 0) closer_(fd_);
    fd_ = fd;
    closer_ = closer;
  }

 private:
  int fd_ = -1;
  Closer closer_ = ::close;
};

// Whether the other end of a descriptor is gone (or the descriptor failed), asked
// without waiting: such a descriptor wakes every poll at once with nothing to read.
inline bool MivoFdHungUp(int fd) {
  pollfd probe{fd, POLLIN, 0};
  return poll(&probe, 1, 0) == 1 && (probe.revents & (POLLHUP | POLLERR | POLLNVAL)) != 0;
}

// Whether a read of a polled descriptor that brought nothing (len 0, or -1 with errno
// err) means the descriptor is finished: its peer hung up, or the read failed in a way
// the next one will too. An empty record with the peer still there, an interrupted
// read and one that would block are only this once.
inline bool MivoFdReadEnded(int fd, ssize_t len, int err) {
  if (len == 0) return MivoFdHungUp(fd);
  return len < 0 && err != EAGAIN && err != EINTR;
}
