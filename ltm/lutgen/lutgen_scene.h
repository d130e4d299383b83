#pragma once

// The scene-change rules that the LTM and DRE generators share: how long a scene
// change is held, the score thresholds of the scene classes and the 0..255 score.

#include <cstdint>

namespace lutgen {

constexpr uint8_t kDifferentHold = 60;      // cycles a different scene is held
constexpr uint16_t kSimilarHold = 30;       // cycles a similar scene is held
constexpr uint32_t kDifferentScore = 89;    // a score from here up: a different scene
constexpr uint32_t kStaticScore = 10;       // a score up to here: a static scene
constexpr uint16_t kStaticFramesToCut = 4;  // static cycles that cut a hold short
constexpr uint16_t kRebuildMeanMove = 8;    // a tile mean moved this far rebuilds the curves

// x·255 / n rounded, 0 when n is 0 (not limited to 255).
inline uint64_t Score255(uint64_t x, uint64_t n) { return n == 0 ? 0 : (x * 255 + n / 2) / n; }

// A running hold ends after its last step; four static frames cut it to that step.
template <typename T>
T NextHold(T hold, uint16_t static_count) {
  if (hold == 0 || hold == 1) return 0;
  return static_count >= kStaticFramesToCut ? 1 : static_cast<T>(hold - 1);
}

}  // namespace lutgen
