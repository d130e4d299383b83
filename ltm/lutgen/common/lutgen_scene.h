#pragma once

// The scene-change rules that the LTM and DRE generators share: how long a scene
// change is held, the score thresholds of the scene classes and the 0..255 score;
// the phase schedule of a rebuild and the bits of the LUT log mask.

#include <cstdint>

namespace lutgen {

// What the scene analysis asks of the curves (SceneState::update_state). A
// different scene blends in fast for one cycle, then goes on as a similar one.
enum SceneUpdate : uint8_t {
  kUpdateNone = 0,       // static content: the curves stay
  kUpdateRebuild = 1,    // first frame, new parameters or tile means moved: rebuild
  kUpdateSimilar = 2,    // similar scene: rebuild, blended at the similar-scene speed
  kUpdateDifferent = 3,  // different scene: rebuild, blended at the different-scene speed
};

// What the scene detection found (SceneState::scene_class). Until a first frame
// is classified the class is kSceneFirst, which takes the new curves at once.
enum SceneClass : uint32_t {
  kSceneStatic = 0,
  kSceneSimilar = 1,
  kSceneDifferent = 2,
  kSceneFirst = 3,
};

// The frames of one phase cycle, a bit each in phase_flags_: a rebuild is spread over
// them so that no single frame carries all of it.
enum PhaseStage : int {
  kPhaseAnalyse = 0,  // histograms in, tile statistics, scene detection
  kPhaseCurves = 1,   // blended histograms and the tone curves built from them
  kPhaseFilter = 2,   // the LUT filter across neighbouring tiles
  kPhaseOutput = 3,   // temporal filter, convergence, the output curves written
};

// Bits of the LUT log mask ("lut_log_level"); each switches one dump on. The bit is
// also the group number of the dump's "LtmLog[group][line]" lines.
enum LogGroup : int {
  kLogGlobalHist = 0,
  kLogLocalHist = 1,
  kLogOutputLut = 2,
  kLogTargetLut = 3,
  kLogScene = 4,
  kLogTileStats = 5,
  kLogChecksum = 6,
  kLogPccGain = 7,    // DRE only
  kLogPccConfig = 8,  // DRE only
};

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
