#pragma once

// The Q10 temporal filter that moves the published curves toward their targets, as
// pure functions: the per-pass weight from the speed table and the pass itself.

#include <array>
#include <cstdint>
#include <utility>
#include <vector>

#include "ltm/lutgen/common/lutgen_scene.h"
#include "ltm/lutgen/dre_gen/dre_lutgen_tf.h"

namespace dre {

constexpr int kTiles = 32;

// The 32 curves of a set, stored as one block: row t is entries 129·t to 129·t + 128,
// and whole-set passes run over the block at once.
template <typename T>
struct TileCurves {
  static constexpr int kEntries = kTiles * kLutEntries;
  std::array<T, kEntries> entries{};
  T* operator[](int t) { return entries.data() + t * kLutEntries; }
  const T* operator[](int t) const { return entries.data() + t * kLutEntries; }
  bool operator==(const TileCurves& other) const { return entries == other.entries; }
  bool operator!=(const TileCurves& other) const { return entries != other.entries; }
};
using TileLuts = TileCurves<uint16_t>;
using TileAccumulators = TileCurves<uint32_t>;
using SpeedTable = std::vector<std::pair<uint32_t, uint32_t>>;

// Scene classes of the change detection, shared with the LTM generator.
using lutgen::kSceneDifferent;
using lutgen::kSceneFirst;
using lutgen::kSceneSimilar;
using lutgen::kSceneStatic;

struct TemporalWeightInputs {
  uint32_t scene_class = kSceneFirst;
  uint8_t scene_score = 0;
  uint16_t lut_max_diff = 0;
  bool converged = false;
  uint8_t update_state = 0;
  uint32_t step_size_one = 8;  // never 0 (the configuration refuses it)
  const SpeedTable* speed_table = nullptr;
  uint16_t similar_scene_update_coeff = 128;
  uint16_t different_scene_update_coeff = 256;
};

struct TemporalWeight {
  uint16_t weight = 0;         // Q10
  bool table_overrun = false;  // no row of the speed table reaches the score
};

// Spends the steps accumulated in *speed_step_acc; a first frame takes the target at once.
TemporalWeight GetTemporalWeight(const TemporalWeightInputs& in, uint32_t* speed_step_acc);

// Largest |target - output| over every tile and entry.
uint16_t MaxLutDiff(const TileLuts& target, const TileLuts& output);

// acc += weight x (target - output), held at 0 and above; output = round(acc / 1024),
// at most 255.
void TemporalFilterPass(const TileLuts& target, uint16_t weight, TileAccumulators* acc,
                        TileLuts* output);

}  // namespace dre
