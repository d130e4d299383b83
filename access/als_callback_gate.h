#pragma once

#include <mutex>

// Lets the sensor service's threads into a backend only while it is open. Close
// and Drain wait for a call that is passing through, so once Close returns the
// backend may go away, and once Drain returns every call that began earlier is over.
// Never close or drain a gate while holding a lock the passing call takes.
class AlsCallbackGate {
 public:
  template <typename F>
  void Pass(F&& call) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (open_) call();
  }
  void Close() {
    std::lock_guard<std::mutex> lock(mutex_);
    open_ = false;
  }
  void Drain() { std::lock_guard<std::mutex> lock(mutex_); }

 private:
  std::mutex mutex_;
  bool open_ = true;
};
