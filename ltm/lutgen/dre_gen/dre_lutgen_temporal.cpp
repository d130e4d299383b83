#include "ltm/lutgen/dre_gen/dre_lutgen_temporal.h"

#include <algorithm>

#include "ltm/lutgen/common/hist_simd.h"

namespace dre {

namespace {

constexpr int64_t kMaxWeight = 615;  // the ceiling of every pass but a first frame

// Steps per frame for the score, interpolated in the table; false when no row reaches it.
bool SpeedSteps(const SpeedTable& table, uint8_t score, int64_t* steps) {
  size_t k = 1;
  while (k < table.size() && table[k].first < score) ++k;
  if (k >= table.size()) return false;
  const int64_t x0 = table[k - 1].first, y0 = table[k - 1].second;
  const int64_t x1 = table[k].first, y1 = table[k].second;
  *steps = y0 + (x1 == x0 ? 0 : (y1 - y0) * (score - x0) / (x1 - x0));
  return true;
}

}  // namespace

TemporalWeight GetTemporalWeight(const TemporalWeightInputs& in, uint32_t* speed_step_acc) {
  TemporalWeight out;
  if (in.scene_class == kSceneFirst) {
    out.weight = 1024;
    *speed_step_acc = 0;
    return out;
  }
  if (in.lut_max_diff == 0 && in.converged) return out;
  int64_t steps = 0;
  if (in.speed_table == nullptr || !SpeedSteps(*in.speed_table, in.scene_score, &steps)) {
    out.table_overrun = true;
    return out;
  }
  const int64_t acc = std::clamp<int64_t>(int64_t{*speed_step_acc} + steps, 0, UINT32_MAX);
  *speed_step_acc = static_cast<uint32_t>(acc);
  int64_t weight = 0;
  const int64_t step_one = in.step_size_one == 0 ? 1 : in.step_size_one;
  if (acc >= step_one) {
    const int64_t q = acc / step_one;
    const int64_t d = in.lut_max_diff == 0 ? 1 : in.lut_max_diff;
    weight = std::min(((q << 10) + d / 2) / d, kMaxWeight);
    *speed_step_acc = static_cast<uint32_t>(acc - q * step_one);
  }
  if (in.update_state == 2) weight = std::max<int64_t>(weight, in.similar_scene_update_coeff);
  if (in.update_state == 3) weight = std::max<int64_t>(weight, in.different_scene_update_coeff);
  out.weight = static_cast<uint16_t>(std::min<int64_t>(weight, 1024));
  return out;
}

constexpr int kEntries = TileLuts::kEntries;

uint16_t MaxLutDiff(const TileLuts& target, const TileLuts& output) {
  const uint16_t* t = target.entries.data();
  const uint16_t* o = output.entries.data();
  uint16_t max_diff = 0;
  for (int i = 0; i < kEntries; ++i) {
    const uint16_t d = static_cast<uint16_t>(t[i] > o[i] ? t[i] - o[i] : o[i] - t[i]);
    max_diff = d > max_diff ? d : max_diff;
  }
  return max_diff;
}

void TemporalFilterPass(const TileLuts& target, uint16_t weight, TileAccumulators* acc,
                        TileLuts* output) {
  // A zero step leaves every accumulator, and so every output entry, as it is.
  if (weight == 0) return;
  const uint16_t* t = target.entries.data();
  uint32_t* a = acc->entries.data();
  uint16_t* o = output->entries.data();
  // While every accumulator is below 2^31 - 2^26 and the weight at most 1024, a step
  // (at most 65535 x 1024 < 2^26 either way) stays inside 32 bits and the loop runs in
  // 32-bit lanes; otherwise in 64 bits.
  uint32_t highest = 0;
  for (int i = 0; i < kEntries; ++i) highest = a[i] > highest ? a[i] : highest;
  if (weight <= 1024 && highest < (1u << 31) - (1u << 26)) {
    lutgen::StepAccumulators(t, weight, kEntries, a, o);
    return;
  }
  for (int i = 0; i < kEntries; ++i) {
    int64_t v = int64_t{a[i]} + (int64_t{t[i]} - int64_t{o[i]}) * weight;
    v = v < 0 ? 0 : (v > int64_t{UINT32_MAX} ? int64_t{UINT32_MAX} : v);
    a[i] = static_cast<uint32_t>(v);
    const int64_t code = (v + 512) >> 10;
    o[i] = static_cast<uint16_t>(code > 255 ? 255 : code);
  }
}

}  // namespace dre
