#pragma once

// A bounded queue whose consumer sleeps on a pipe: every record that enters writes one
// wake byte (0xFF), every record taken out consumes one. The byte is written before
// the record is stored, both under the queue's mutex, so a reader that finds a record
// always finds its byte and never blocks on the pipe.

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <deque>
#include <mutex>

#include "mivo_thread_annotations.h"
#include "mivo_unique_fd.h"

namespace vdx {

template <typename T>
class MessageQueue {
 public:
  explicit MessageQueue(uint32_t capacity) : capacity_(capacity) {}
  virtual ~MessageQueue() = default;
  MessageQueue(const MessageQueue&) = delete;
  MessageQueue& operator=(const MessageQueue&) = delete;

  int Init() {
    MivoLockGuard lock(mutex_);
    if (initialized_) return 0;
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0) return -errno;
    read_fd_.Reset(fds[0]);
    write_fd_.Reset(fds[1]);
    initialized_ = true;
    return 0;
  }

  int Post(const T& record) {
    MivoLockGuard lock(mutex_);
    if (!initialized_ || records_.size() >= capacity_) return -EINVAL;
    const uint8_t wake = 0xFF;
    if (write(write_fd_.Get(), &wake, 1) < 1) return -EPIPE;
    records_.push_back(record);
    return 0;
  }

  int Read(T* out) {
    MivoLockGuard lock(mutex_);
    if (out == nullptr || !initialized_) return -EINVAL;
    if (records_.empty()) return -ENODATA;
    uint8_t wake = 0;
    if (read(read_fd_.Get(), &wake, 1) < 0) return -errno;
    *out = records_.front();
    records_.pop_front();
    return 0;
  }

  bool Empty() {
    MivoLockGuard lock(mutex_);
    return records_.empty();
  }

  // Every record still queued, taken out without their wake bytes: for a consumer that
  // is done with the queue, whose pipe may no longer be readable.
  std::deque<T> TakeAll() {
    MivoLockGuard lock(mutex_);
    std::deque<T> taken;
    taken.swap(records_);
    return taken;
  }

  int GetReadFd() {
    MivoLockGuard lock(mutex_);
    return read_fd_.Get();
  }

 private:
  MivoMutex mutex_;
  std::deque<T> records_ MIVO_GUARDED_BY(mutex_);
  bool initialized_ MIVO_GUARDED_BY(mutex_) = false;
  MivoUniqueFd read_fd_ MIVO_GUARDED_BY(mutex_);
  MivoUniqueFd write_fd_ MIVO_GUARDED_BY(mutex_);
  uint32_t capacity_;
};

}  // namespace vdx
