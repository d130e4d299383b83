#include "sensor_dispatcher.h"

#include <utility>

namespace sensorservice {

SensorDispatcher::~SensorDispatcher() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    stop_ = true;
  }
  wake_.notify_all();
  if (thread_.joinable()) thread_.join();
}

void SensorDispatcher::Post(std::function<void()> task) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (stop_) return;
    tasks_.push_back(std::move(task));
    if (!thread_.joinable()) thread_ = std::thread(&SensorDispatcher::Run, this);
  }
  wake_.notify_one();
}

void SensorDispatcher::WaitIdle() {
  std::unique_lock<std::mutex> lock(mutex_);
  idle_.wait(lock, [this] { return tasks_.empty() && !running_task_; });
}

void SensorDispatcher::Run() {
  std::unique_lock<std::mutex> lock(mutex_);
  for (;;) {
    wake_.wait(lock, [this] { return stop_ || !tasks_.empty(); });
    if (stop_) break;
    std::function<void()> task = std::move(tasks_.front());
    tasks_.pop_front();
    running_task_ = true;
    lock.unlock();
    task();
    task = nullptr;  // whatever the task held goes before the next one starts
    lock.lock();
    running_task_ = false;
    if (tasks_.empty()) idle_.notify_all();
  }
  tasks_.clear();
  running_task_ = false;
  idle_.notify_all();
}

}  // namespace sensorservice
