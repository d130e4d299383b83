/*
 * Runs posted tasks one at a time on a thread that the first Post starts. Run releases the mutex
 * around each task, so tasks may post more. The destructor lets the current task finish, drops the
 * queued ones and joins.
 */
#include "sensor_dispatcher.h"

#include <utility>

namespace sensorservice {

SensorDispatcher::~SensorDispatcher() {
  {
    MivoLockGuard lock(mutex_);
    stop_ = true;
  }
  wake_.notify_all();
  if (thread_.joinable()) thread_.join();
}

void SensorDispatcher::Post(std::function<void()> task) {
  {
    MivoLockGuard lock(mutex_);
    if (stop_) return;
    tasks_.push_back(std::move(task));
    if (!thread_.joinable()) thread_ = std::thread(&SensorDispatcher::Run, this);
  }
  wake_.notify_one();
}

// Must not be called from a task: running_task_ stays true until that task returns.
void SensorDispatcher::WaitIdle() {
  MivoLockGuard lock(mutex_);
  while (!tasks_.empty() || running_task_) MivoWait(idle_, mutex_);
}

void SensorDispatcher::Run() {
  MivoUniqueLock lock(mutex_);
  for (;;) {
    while (!stop_ && tasks_.empty()) MivoWait(wake_, mutex_);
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
