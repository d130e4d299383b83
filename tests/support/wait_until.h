#pragma once

// The suite's one way to wait for something asynchronous: poll the condition until it
// holds or the time-out passes. The time-out is far beyond what a run takes even on a
// loaded machine; a test never waits for a fixed time instead. A condition that asks
// the service over its socket polls less often, so the asking does not load it.

#include <chrono>
#include <thread>

namespace mivo_test {

inline constexpr std::chrono::milliseconds kWaitTimeout{10000};

template <typename Pred>
bool WaitUntil(Pred pred, std::chrono::milliseconds timeout = kWaitTimeout,
               std::chrono::milliseconds every = std::chrono::milliseconds(2)) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  while (!pred()) {
    if (std::chrono::steady_clock::now() >= deadline) return pred();
    std::this_thread::sleep_for(every);
  }
  return true;
}

}  // namespace mivo_test
