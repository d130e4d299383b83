#pragma once

// The stand-in plug-in's calibration: not a measured panel, a power law
//
//   nits(level) = peak_nits * (level / max_level) ^ gamma
//
// over the levels 0..max_level (levels above max_level give peak_nits). It is
// strictly increasing, 0 nits at level 0, and its inverse rounds to the nearest
// level, so that nits(level) maps back to exactly that level: a neutral tone-mapping
// ratio keeps the backlight, and so the backlight scale stays at 1024.
//
// Defaults: 500 nits, gamma 2.2, 255 levels. The environment variables
// TORVANE_PEAK_NITS, TORVANE_GAMMA and TORVANE_MAX_LEVEL replace them when the
// calibration object is created (values that are not positive and finite, or a
// level outside 1..65535, keep the default).

#include <cstdint>

namespace torvane {

struct TorvaneModel {
  double peak_nits = 500.0;
  double gamma = 2.2;
  uint32_t max_level = 255;
};

TorvaneModel ModelFromEnvironment();

double LevelToNits(const TorvaneModel& model, uint32_t level);

// nits must be finite; it is taken within 0..peak_nits.
uint32_t NitsToLevel(const TorvaneModel& model, double nits);

}  // namespace torvane
