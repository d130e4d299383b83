#pragma once

// The host's trace hook. The host sets debug_handler_; the generators bracket each
// frame's work with BeginTrace and EndTrace.

#include <atomic>

#include "mivo_platform/export.h"

namespace display {

class MIVO_PLATFORM_EXPORT DebugHandler {
 public:
  virtual ~DebugHandler() = default;
  virtual void BeginTrace(const char* class_name, const char* function_name, const char* custom);
  virtual void EndTrace();

  // Calls counted by the stand-in, for tests.
  unsigned long begin_count() const { return begin_count_.load(std::memory_order_relaxed); }
  unsigned long end_count() const { return end_count_.load(std::memory_order_relaxed); }

  // Points at the stand-in's own handler from load time on.
  static DebugHandler* debug_handler_;

 private:
  std::atomic<unsigned long> begin_count_{0};
  std::atomic<unsigned long> end_count_{0};
};

}  // namespace display
