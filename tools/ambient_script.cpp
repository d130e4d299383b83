#include "ambient_script.h"

#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <vector>

#include "sensorservice/sensor_service_test.h"

namespace {

constexpr const char* kUsage =
    "mivo_host: ambient wants step LUX MS LUX | ramp LUX LUX MS STEPS | stop";
constexpr float kMaxLux = 1e6f;

// A finite lux from 0 to kMaxLux.
bool ParseLux(const std::string& text, float* lux) {
  if (text.empty()) return false;
  char* end = nullptr;
  errno = 0;
  const float v = strtof(text.c_str(), &end);
  // The end check rejects trailing text such as "10x", and errno catches values out of float's
  // range.
  if (errno != 0 || *end != '\0' || !std::isfinite(v) || v < 0 || v > kMaxLux) return false;
  *lux = v;
  return true;
}

bool ParseU32(const std::string& text, uint32_t most, uint32_t* value) {
  // Nine digits at most keep the value below 2^32, and the digits-only test keeps out a minus
  // sign, which strtoul would accept and wrap.
  if (text.empty() || text.size() > 9 || text.find_first_not_of("0123456789") != std::string::npos)
    return false;
  *value = static_cast<uint32_t>(strtoul(text.c_str(), nullptr, 10));
  return *value >= 1 && *value <= most;
}

}  // namespace

std::string AmbientScript::RunCommand(std::istringstream& in) {
  std::vector<std::string> w;
  for (std::string word; in >> word;) w.push_back(word);
  if (w.size() == 1 && w[0] == "stop") {
    // Read before Stop, which would leave nothing running to report.
    const bool was = Running();
    Stop();
    return was ? "mivo_host: ambient stopped" : "mivo_host: ambient was not running";
  }
  float a = 0, b = 0;
  uint32_t ms = 0, steps = 1;
  int ret = -EINVAL;
  if (w.size() == 4 && w[0] == "step" && ParseLux(w[1], &a) && ParseU32(w[2], kMaxMs, &ms) &&
      ParseLux(w[3], &b)) {
    ret = Step(a, ms, b);
  } else if (w.size() == 5 && w[0] == "ramp" && ParseLux(w[1], &a) && ParseLux(w[2], &b) &&
             ParseU32(w[3], kMaxMs, &ms) && ParseU32(w[4], kMaxSteps, &steps)) {
    ret = Ramp(a, b, ms, steps);
  } else {
    return kUsage;
  }
  if (ret == -EBUSY) return "mivo_host: ambient script is running; ambient stop first";
  return ret == 0 ? "mivo_host: ambient " + w[0] + " started" : kUsage;
}

int AmbientScript::Step(float from, uint32_t ms, float to) { return Run(from, to, ms, 1); }

int AmbientScript::Ramp(float from, float to, uint32_t ms, uint32_t steps) {
  return Run(from, to, ms, steps);
}

// Reading k of steps + 1 at k * ms / steps; a step is a ramp of one step.
int AmbientScript::Run(float from, float to, uint32_t ms, uint32_t steps) {
  if (ms == 0 || ms > kMaxMs || steps == 0 || steps > kMaxSteps) return -EINVAL;
  MivoLockGuard lock(control_);
  if (ticker_.Running()) return -EBUSY;
  ticker_.Stop();  // joins a script that ended by itself
  // Reset only after the old thread is joined, so none of its ticks can count towards the new
  // script.
  injected_ = 0;
  auto tick = [this, from, to, steps](uint64_t k) {
    // Computed from k instead of summed up, so rounding does not build up: from 0 to 1000 in 10
    // steps, k = 3 gives 300 and k = 10 gives 1000.
    const double lux = from + (static_cast<double>(to) - from) * static_cast<double>(k) / steps;
    sensorservice::testing::InjectLux(static_cast<float>(lux));
    injected_++;
    return true;
  };
  auto done = [this, steps] {
    if (out_ == nullptr) return;
    fprintf(out_, "mivo_host: ambient ended after %llu of %u readings\n",
            static_cast<unsigned long long>(injected_.load()), steps + 1);
    (void)fflush(out_);  // the line is for a reader: the script has ended either way
  };
  return ticker_.Start(std::chrono::milliseconds(ms), steps, steps + 1, tick, done);
}

void AmbientScript::Stop() {
  // The lock is held while the thread is joined, so the tick and done callbacks must never take
  // control_.
  MivoLockGuard lock(control_);
  ticker_.Stop();
}
