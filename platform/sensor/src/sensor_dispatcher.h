#pragma once

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>

#include "mivo_thread_annotations.h"

namespace sensorservice {

// One thread of the service that runs queued deliveries in order, with no lock of
// the service held, so a callback may call the service again.
class SensorDispatcher {
 public:
  SensorDispatcher() = default;
  ~SensorDispatcher();
  SensorDispatcher(const SensorDispatcher&) = delete;
  SensorDispatcher& operator=(const SensorDispatcher&) = delete;

  void Post(std::function<void()> task) MIVO_EXCLUDES(mutex_);
  // Returns once the queue is empty and no task runs.
  void WaitIdle() MIVO_EXCLUDES(mutex_);

 private:
  void Run() MIVO_EXCLUDES(mutex_);

  MivoMutex mutex_;
  std::condition_variable wake_;
  std::condition_variable idle_;
  std::deque<std::function<void()>> tasks_ MIVO_GUARDED_BY(mutex_);
  bool running_task_ MIVO_GUARDED_BY(mutex_) = false;
  bool stop_ MIVO_GUARDED_BY(mutex_) = false;
  std::thread thread_ MIVO_GUARDED_BY(mutex_);
};

}  // namespace sensorservice
