/*
 * Calls a function at fixed points in time on a thread of its own. Start hands the callbacks to
 * Run, which sleeps in WaitUntil before each tick; Stop sets stop_ under the mutex, wakes that
 * sleep and joins.
 */
#include "host_ticker.h"

#include <pthread.h>

#include <cerrno>

int HostTicker::Start(std::chrono::nanoseconds interval, uint32_t per, uint64_t count, Tick tick,
                      Done done) {
  if (running_.load()) return -EBUSY;
  if (interval.count() <= 0 || per == 0) return -EINVAL;
  // A run that ended by itself leaves its thread joinable, and assigning over a joinable
  // std::thread would terminate the process.
  if (thread_.joinable()) thread_.join();
  {
    MivoLockGuard lock(mutex_);
    stop_ = false;
  }
  running_ = true;
  thread_ = std::thread([this, interval, per, count, tick = std::move(tick),
                         done = std::move(done)] { Run(interval, per, count, tick, done); });
  return 0;
}

void HostTicker::Stop() {
  {
    MivoLockGuard lock(mutex_);
    stop_ = true;
  }
  wake_.notify_all();
  if (thread_.joinable()) thread_.join();
}

bool HostTicker::WaitUntil(std::chrono::steady_clock::time_point deadline) {
  MivoLockGuard lock(mutex_);
  while (!stop_)
    if (MivoWaitUntil(wake_, mutex_, deadline) == std::cv_status::timeout) break;
  return !stop_;
}

void HostTicker::Run(std::chrono::nanoseconds interval, uint32_t per, uint64_t count,
                     const Tick& tick, const Done& done) {
  pthread_setname_np(pthread_self(), name_);
  const auto start = std::chrono::steady_clock::now();
  for (uint64_t k = 0; count == 0 || k < count; k++) {
    // The 128-bit product cannot overflow; with 1 s and per 120, tick 3 falls at 25,000,000 ns.
    const auto offset = std::chrono::nanoseconds(
        static_cast<int64_t>(static_cast<unsigned __int128>(interval.count()) * k / per));
    if (!WaitUntil(start + offset)) break;
    if (!tick(k)) break;
  }
  if (done) done();
  running_ = false;
}
