/*
 * Puts one vdx::MessageQueue behind two abstract interfaces, so each side can hold a pointer to
 * the same object that offers just its half; Init and TakeAll are not on the reader interface.
 */
#pragma once

// A feature's command queue: producers see its client side (Post), the consumer its
// reader side (GetReadFd, Empty, Read).

#include <cstdint>
#include <deque>

#include "mivo_interface.h"
#include "vdx_message_queue.h"

template <typename T>
class MivoQueueReadInterface {
 public:
  virtual int Read(T* out) = 0;
  virtual bool Empty() = 0;
  virtual int GetReadFd() = 0;
  virtual ~MivoQueueReadInterface() = default;
};

template <typename T>
class MivoQueueImp : public MivoClientInterface<T>, public MivoQueueReadInterface<T> {
 public:
  static constexpr uint32_t kDefaultCapacity = 255;

  explicit MivoQueueImp(uint32_t capacity = kDefaultCapacity) : queue_(capacity) {}

  int Init() { return queue_.Init(); }
  int Post(const T& record) override { return queue_.Post(record); }
  int GetReadFd() override { return queue_.GetReadFd(); }
  bool Empty() override { return queue_.Empty(); }
  int Read(T* out) override { return queue_.Read(out); }
  // Where T is MivoQueuePayload, destroying a record frees nothing, so the caller must pass each
  // one to MivoReleasePayload or hand it on.
  std::deque<T> TakeAll() { return queue_.TakeAll(); }

 private:
  vdx::MessageQueue<T> queue_;
};
