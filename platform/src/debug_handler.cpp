/*
 * Installs a default trace handler that just counts begins and ends; relaxed atomics suffice, as
 * nothing is ordered by them.
 */
#include "debug_handler.h"

namespace display {

namespace {
DebugHandler g_default_handler;
}

DebugHandler* DebugHandler::debug_handler_ = &g_default_handler;

void DebugHandler::BeginTrace(const char*, const char*, const char*) {
  begin_count_.fetch_add(1, std::memory_order_relaxed);
}

void DebugHandler::EndTrace() { end_count_.fetch_add(1, std::memory_order_relaxed); }

}  // namespace display
