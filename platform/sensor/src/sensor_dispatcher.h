#pragma once

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>

namespace sensorservice {

// One thread of the service that runs queued deliveries in order, with no lock of
// the service held, so a callback may call the service again.
class SensorDispatcher {
 public:
  SensorDispatcher() = default;
  ~SensorDispatcher();
  SensorDispatcher(const SensorDispatcher&) = delete;
  SensorDispatcher& operator=(const SensorDispatcher&) = delete;

  void Post(std::function<void()> task);
  // Returns once the queue is empty and no task runs.
  void WaitIdle();

 private:
  void Run();

  std::mutex mutex_;
  std::condition_variable wake_;
  std::condition_variable idle_;
  std::deque<std::function<void()>> tasks_;
  bool running_task_ = false;
  bool stop_ = false;
  std::thread thread_;
};

}  // namespace sensorservice
