#pragma once

// Brackets one call's work with the host's trace hook, named by the generator's class
// and function.

#include <debug_handler.h>

namespace lutgen {

class TraceSection {
 public:
  TraceSection(const char* class_name, const char* function_name) {
    if (display::DebugHandler::debug_handler_ != nullptr)
      display::DebugHandler::debug_handler_->BeginTrace(class_name, function_name, "");
  }
  ~TraceSection() {
    if (display::DebugHandler::debug_handler_ != nullptr)
      display::DebugHandler::debug_handler_->EndTrace();
  }
  TraceSection(const TraceSection&) = delete;
  TraceSection& operator=(const TraceSection&) = delete;
};

}  // namespace lutgen
