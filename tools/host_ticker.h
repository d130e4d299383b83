#pragma once

// A thread of the reference host that calls a function at a steady rate: `per` ticks
// in every `interval`, tick k at start + k * interval / per. Each deadline is counted
// from the start (absolute), so neither a late tick nor rounding pushes the ones after
// it. Stop wakes the wait at once and joins.
//
//   HostTicker ticker("host_clock");   // 120 ticks a second, 600 of them
//   ticker.Start(std::chrono::seconds(1), 120, 600, [](uint64_t k) { ...; return true; });
//   ticker.Stop();  // or the destructor

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <thread>

#include "mivo_thread_annotations.h"

class HostTicker {
 public:
  // Tick k (from 0); false ends the run after it.
  using Tick = std::function<bool(uint64_t k)>;
  // Runs once on the thread after the last tick, however the run ended.
  using Done = std::function<void()>;

  // name: the thread's name (at most 15 characters).
  explicit HostTicker(const char* name) : name_(name) {}
  ~HostTicker() { Stop(); }
  HostTicker(const HostTicker&) = delete;
  HostTicker& operator=(const HostTicker&) = delete;

  // Runs ticks 0 to count - 1 (count 0: until stopped). -EBUSY while a run is going
  // on; a finished run is joined first.
  // -EINVAL for an empty interval or per 0.
  int Start(std::chrono::nanoseconds interval, uint32_t per, uint64_t count, Tick tick,
            Done done = nullptr);
  // Ends the run within the tick that is running, if any, and joins the thread.
  void Stop();
  // Whether a run is going on (started and not yet ended by itself or by Stop).
  bool Running() const { return running_.load(); }

 private:
  void Run(std::chrono::nanoseconds interval, uint32_t per, uint64_t count, const Tick& tick,
           const Done& done);
  // Waits until the deadline; false when a stop was asked meanwhile.
  bool WaitUntil(std::chrono::steady_clock::time_point deadline) MIVO_EXCLUDES(mutex_);

  const char* const name_;
  MivoMutex mutex_;
  std::condition_variable wake_;
  bool stop_ MIVO_GUARDED_BY(mutex_) = false;  // a request is never lost between check and wait
  std::atomic<bool> running_{false};
  std::thread thread_;
};
