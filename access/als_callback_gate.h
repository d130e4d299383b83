#pragma once

#include "mivo_thread_annotations.h"

// Lets the sensor service's threads into a backend only while it is open. Close
// and Drain wait for a call that is passing through, so once Close returns the
// backend may go away, and once Drain returns every call that began earlier is over.
// Never close or drain a gate while holding a lock the passing call takes.
class AlsCallbackGate {
 public:
  template <typename F>
  void Pass(F&& call) {
    MivoLockGuard lock(mutex_);
    if (open_) call();
  }
  void Close() {
    MivoLockGuard lock(mutex_);
    open_ = false;
  }
  void Drain() { MivoLockGuard lock(mutex_); }

 private:
  MivoMutex mutex_;
  bool open_ MIVO_GUARDED_BY(mutex_) = true;
};
