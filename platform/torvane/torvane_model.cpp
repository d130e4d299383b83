/*
 * Converts between backlight levels and nits on a power curve whose peak, gamma and top level can
 * be set from the environment. Out-of-range inputs are clamped to the ends of the curve.
 */
#include "torvane_model.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace torvane {

namespace {

double PositiveFromEnv(const char* name, double fallback) {
  const char* text = std::getenv(name);
  if (text == nullptr || *text == '\0') return fallback;
  char* end = nullptr;
  double value = std::strtod(text, &end);
  // The whole text must be a number: "2.2x" stops at 'x' and gives the fallback, as does an
  // overflow, which becomes infinite.
  if (*end != '\0' || !std::isfinite(value) || value <= 0.0) return fallback;
  return value;
}

uint32_t LevelFromEnv(const char* name, uint32_t fallback) {
  const char* text = std::getenv(name);
  if (text == nullptr || *text == '\0') return fallback;
  char* end = nullptr;
  unsigned long value = std::strtoul(text, &end, 10);
  if (*end != '\0' || value < 1 || value > 65535) return fallback;
  return static_cast<uint32_t>(value);
}

}  // namespace

TorvaneModel ModelFromEnvironment() {
  TorvaneModel model;
  model.peak_nits = PositiveFromEnv("TORVANE_PEAK_NITS", model.peak_nits);
  model.gamma = PositiveFromEnv("TORVANE_GAMMA", model.gamma);
  model.max_level = LevelFromEnv("TORVANE_MAX_LEVEL", model.max_level);
  return model;
}

double LevelToNits(const TorvaneModel& model, uint32_t level) {
  double share = static_cast<double>(std::min(level, model.max_level)) / model.max_level;
  return model.peak_nits * std::pow(share, model.gamma);
}

uint32_t NitsToLevel(const TorvaneModel& model, double nits) {
  double share = std::clamp(nits, 0.0, model.peak_nits) / model.peak_nits;
  // With the defaults, 125 nits is a share of 0.25, whose 1/2.2 power is about 0.5325; times 255
  // that is 135.8, so level 136.
  return static_cast<uint32_t>(std::lround(model.max_level * std::pow(share, 1.0 / model.gamma)));
}

}  // namespace torvane
