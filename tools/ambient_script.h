#pragma once

// Ambient light scripted over time through the sensor service stand-in, on a thread
// of its own with steady, absolute deadlines: a step (lux A now, lux B after T ms) or
// a ramp (A to B over T ms in STEPS equal steps, STEPS + 1 readings with both ends).
//
//   ambient step 10 500 2000       (10 lux, then 2000 lux after 500 ms)
//   ambient ramp 0 1000 2000 10    (0, 100, ..., 1000 lux, one reading each 200 ms)
//   ambient stop

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <sstream>
#include <string>

#include "host_ticker.h"
#include "mivo_thread_annotations.h"

class AmbientScript {
 public:
  static constexpr uint32_t kMaxSteps = 10000;
  static constexpr uint32_t kMaxMs = 24 * 3600 * 1000;

  // A line when a script ends goes to out (null: none).
  explicit AmbientScript(FILE* out) : out_(out) {}
  ~AmbientScript() { Stop(); }
  AmbientScript(const AmbientScript&) = delete;
  AmbientScript& operator=(const AmbientScript&) = delete;

  // The words after "ambient" (in is past it). The text to print.
  std::string RunCommand(std::istringstream& in);
  // 0, -EBUSY while a script runs, -EINVAL for a time of 0 or steps out of range.
  int Step(float from, uint32_t ms, float to);
  int Ramp(float from, float to, uint32_t ms, uint32_t steps);
  // Ends a script at once and joins its thread.
  void Stop();
  // The ticker's running flag is atomic: no need to wait for a Step or Stop.
  bool Running() const MIVO_NO_THREAD_SAFETY_ANALYSIS { return ticker_.Running(); }
  // Readings injected by the newest script.
  uint64_t Injected() const { return injected_.load(); }

 private:
  int Run(float from, float to, uint32_t ms, uint32_t steps);

  FILE* const out_;
  MivoMutex control_;  // Step, Ramp and Stop
  std::atomic<uint64_t> injected_{0};
  HostTicker ticker_ MIVO_GUARDED_BY(control_){"host_ambient"};
};
