// Spatial smoothing of the target curves over the tile grid, the temporal filter
// that moves the output curves toward them, and the convergence test.

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "ltm/lutgen/common/hist_simd.h"
#include "ltm/lutgen/common/lutgen_scene.h"
#include "ltm/lutgen/ltm_gen/ltm_lutgen.h"
#include "ltm/lutgen/ltm_gen/ltm_lutgen_log.h"
#include "ltm/lutgen/ltm_gen/ltm_lutgen_math.h"

namespace ltm {
namespace {

constexpr float kEvenShare = 1.0f / 32.0f;  // of each of the 32 feature groups
// Tile ratios up to this limit spread over the whole pair-weight table; the
// correlation floor is its complement, so correlations below it weigh nothing.
constexpr float kRatioLimit = 0.61648f;
constexpr float kCorrFloor = 0.38352f;
constexpr float kOccupiedShare = 0.001f;  // above the even share: a group with pixels
constexpr int kBinsPerGroup = 4;          // tile-histogram bins of one feature group
// A tile's 3 x 3 window in row order: slot 4 is the tile itself. The pairs of the
// slots after it are computed here; a slot before it reads the pair its neighbour
// computed, where this tile is in the mirrored slot.
constexpr int kSlots = 9;
constexpr int kSelfSlot = 4;
constexpr int kFirstPairSlot = 5;
constexpr int MirroredPair(int slot) { return kSlots - 1 - slot - kFirstPairSlot; }
constexpr int kPasses = 3;
// Reduced points of the spatial filter: every fourth curve entry, each point the
// mean of five entries around it (the ends taken as they are).
constexpr int kEntriesPerPoint = 4;
constexpr int kBinMaskRadius = 2;  // the mask's mean runs over five points
// Set bits of the 5-bit values (a window of the mask), without a library call on
// targets without a population-count instruction.
constexpr uint8_t kBitCount[32] = {0, 1, 1, 2, 1, 2, 2, 3, 1, 2, 2, 3, 2, 3, 3, 4,
                                   1, 2, 2, 3, 2, 3, 3, 4, 2, 3, 3, 4, 3, 4, 4, 5};
// The temporal weight is Q10; one step moves an output curve at most 60% of the
// way to its target, a first frame all of it.
constexpr uint32_t kWeightShift = 10;
constexpr uint32_t kWeightOne = 1u << kWeightShift;
constexpr uint32_t kMaxWeight = 615;

using Float4 = float __attribute__((vector_size(16)));
Float4 Load4(const float* p) {
  Float4 v;
  std::memcpy(&v, p, sizeof v);
  return v;
}

// Lifts every entry of a curve to at least the one before. A curve that already
// never falls, the usual case, is found so by one pass that vectorises: the falls
// are gathered as 16-bit masks, as a bool reduction keeps the loop scalar.
void KeepRising(uint16_t* curve) {
  uint16_t falls = 0;
  for (int i = 1; i < LtmLutGen::kLutLen; ++i) {
    falls |= static_cast<uint16_t>(curve[i] < curve[i - 1] ? 0xffffu : 0u);
  }
  if (falls == 0) return;
  for (int i = 1; i < LtmLutGen::kLutLen; ++i) curve[i] = std::max(curve[i], curve[i - 1]);
}

// Every point at least 0 and below 2^31 (none NaN or infinite), where a float
// truncates through int32 as through TruncU32.
bool InInt32Range(const float* x) {
  uint32_t outside = 0;
  for (int p = 0; p < LtmLutGen::kReducedPoints; ++p) {
    outside |=
        static_cast<uint32_t>(!(x[p] >= 0.0f)) | static_cast<uint32_t>(!(x[p] < 2147483648.0f));
  }
  return outside == 0;
}

// The four entries from each point toward the next, a quarter step apart, truncated
// (points InInt32Range): one four-lane vector per point, each lane computed as the
// scalar formula (a + 0 x b is a for a finite b).
void ExpandPoints(const float* x, uint16_t* lut) {
  using Int4 = int32_t __attribute__((vector_size(16)));
  using Short4 = uint16_t __attribute__((vector_size(8)));
  const Float4 wa = {1.0f, 0.75f, 0.5f, 0.25f}, wb = {0.0f, 0.25f, 0.5f, 0.75f};
  for (int p = 0; p < LtmLutGen::kReducedPoints - 1; ++p) {
    const Float4 a = {x[p], x[p], x[p], x[p]}, b = {x[p + 1], x[p + 1], x[p + 1], x[p + 1]};
    const Short4 entries =
        __builtin_convertvector(__builtin_convertvector(wa * a + wb * b, Int4), Short4);
    std::memcpy(lut + kEntriesPerPoint * p, &entries, sizeof entries);
  }
}

uint8_t TableIndex(float x) { return static_cast<uint8_t>(std::min<uint32_t>(RoundU32(x), 255)); }

}  // namespace

// Per tile the share of its pixels in each group of 4 bins, minus an even share.
void LtmLutGen::HistFeatures() {
  for (int t = 0; t < kTiles; ++t) {
    const uint32_t cnt = tile_cnt_buf_[read_idx_][t];
    const Hist& h = blended_tile_hist_[t];
    float norm = 0.0f;
    uint32_t occupied = 0;
    for (int g = 0; g < kFeatureGroups; ++g) {
      const int b = kBinsPerGroup * g;
      const uint64_t sum = uint64_t{h[b]} + h[b + 1] + h[b + 2] + h[b + 3];
      // A tile without pixels has no share anywhere.
      const float share = cnt == 0 ? 0.0f : static_cast<float>(sum) / static_cast<float>(cnt);
      features_[t][g] = share - kEvenShare;
      norm += features_[t][g] * features_[t][g];
      if (features_[t][g] + kEvenShare > kOccupiedShare) occupied |= 1u << g;
    }
    norms_[t] = norm;
    occupied_[t] = occupied;
  }
}

void LtmLutGen::CalcFutureTileLutFiltWeight(int8_t t, int8_t n, int8_t k,
                                            const std::vector<std::vector<float>>& f,
                                            const std::vector<float>& norms) {
  const float m = std::min(std::max(tile_ratio_[t], tile_ratio_[n]), kRatioLimit);
  pair_ratio_weight_[t][k] = kPairWeightTable[TableIndex(m * 255.0f / kRatioLimit)];

  // c(s) for the shifts -6..5 side by side, each summed over g in ascending order;
  // the zeros around the neighbour's features stand for the groups a shift leaves.
  constexpr int kMinShift = -6, kShifts = 12;
  const float* ft = f[t].data();
  float fn[kShifts + kFeatureGroups] = {};
  std::copy(f[n].begin(), f[n].begin() + kFeatureGroups, fn - kMinShift);
  // Twelve shifts as three vectors of four lanes; each lane multiplies and adds as
  // the scalar loop would, in the same order.
  static_assert(kShifts == 12, "three vectors of four shifts");
  Float4 c4[3] = {};
  for (int g = 0; g < kFeatureGroups; ++g) {
    const Float4 a = {ft[g], ft[g], ft[g], ft[g]};
    for (int v = 0; v < 3; ++v) c4[v] += a * Load4(fn + g + 4 * v);
  }
  float c[kShifts];
  std::memcpy(c, c4, sizeof c);
  float best = 0.0f;
  int16_t best_shift = 0;
  for (int s = 0; s < kShifts; ++s) {
    if (c[s] > 0.0f && c[s] > best) {
      best = c[s];
      best_shift = static_cast<int16_t>(s + kMinShift);
    }
  }
  // An exactly even histogram has no shape to correlate: two of them are alike, one
  // against a shaped histogram is unrelated.
  const float denom = std::sqrt(norms[t] * norms[n]);
  float corr;
  if (norms[t] == 0.0f && norms[n] == 0.0f) {
    corr = 1.0f;
  } else if (!(denom > 0.0f)) {
    corr = 0.0f;
  } else {
    corr = best / denom;
  }
  const uint8_t j = TableIndex((std::max(corr, kCorrFloor) - kCorrFloor) * 255.0f / kRatioLimit);
  pair_corr_weight_[t][k] = kPairWeightTable[255 - j];
  pair_shift_[t][k] = best_shift;
}

// Tile in `slot` of t's 3 x 3 window, or -1 outside the grid.
int LtmLutGen::Neighbour(int t, int slot) const {
  const int r = t / tiles_x_ + slot / 3 - 1, c = t % tiles_x_ + slot % 3 - 1;
  return r < 0 || r >= tiles_y_ || c < 0 || c >= tiles_x_ ? -1 : r * tiles_x_ + c;
}

void LtmLutGen::CalcLutFiltWeight() {
  HistFeatures();
  for (int t = 0; t < kTiles; ++t) {
    for (int slot = kFirstPairSlot; slot < kSlots; ++slot) {
      const int n = Neighbour(t, slot);
      if (n < 0) continue;
      CalcFutureTileLutFiltWeight(static_cast<int8_t>(t), static_cast<int8_t>(n),
                                  static_cast<int8_t>(slot - kFirstPairSlot), features_, norms_);
    }
  }
}

void LtmLutGen::CalcLutFiltWeightBinAdaptive() {
  HistFeatures();
  for (int t = 0; t < kTiles; ++t) {
    for (int slot = 0; slot < kSlots; ++slot) {
      const int n = Neighbour(t, slot);
      if (n < 0) continue;
      if (slot == kSelfSlot) {
        std::fill(bin_weight_[t][kSelfSlot], bin_weight_[t][kSelfSlot] + kReducedPoints, 1.0f);
        continue;
      }
      int shift;
      if (slot >= kFirstPairSlot) {
        CalcFutureTileLutFiltWeight(static_cast<int8_t>(t), static_cast<int8_t>(n),
                                    static_cast<int8_t>(slot - kFirstPairSlot), features_, norms_);
        shift = pair_shift_[t][slot - kFirstPairSlot];
      } else {
        shift = -pair_shift_[n][MirroredPair(slot)];
      }
      BinMask(t, n, slot, shift);
    }
  }
}

// Entries where exactly one of the two tiles has pixels (at the pair's shift) are
// not averaged with the neighbour.
void LtmLutGen::BinMask(int t, int n, int slot, int shift) {
  const float ratio = slot >= kFirstPairSlot ? pair_ratio_weight_[t][slot - kFirstPairSlot]
                                             : pair_ratio_weight_[n][MirroredPair(slot)];
  float* w = bin_weight_[t][slot];
  if (!(ratio > 0.0f)) {
    std::fill(w, w + kReducedPoints, 1.0f);
    return;
  }
  // Groups where exactly one tile has pixels: bit g of tile t against bit g + shift of
  // its neighbour, where that group exists.
  uint64_t differ = 0;
  if (shift >= -1 && shift <= 1) {
    const uint32_t other = shift >= 0 ? occupied_[n] >> shift : occupied_[n] << -shift;
    const uint32_t exists = shift >= 0 ? ~0u >> shift : ~0u << -shift;
    differ = (occupied_[t] ^ other) & exists;
  }
  if (differ == 0) {
    std::fill(w, w + kReducedPoints, 1.0f);
    return;
  }
  // Means of the 0/1 mask over five points: counts of ones, exact in float.
  for (int e = 0; e < kReducedPoints; ++e) {
    const int lo = std::max(e - kBinMaskRadius, 0);
    const int hi = std::min(e + kBinMaskRadius, kReducedPoints - 1);
    const int width = hi - lo + 1;
    const int zeros = kBitCount[(differ >> lo) & ((uint64_t{1} << width) - 1)];
    w[e] = static_cast<float>(width - zeros) / static_cast<float>(width);
  }
}

float LtmLutGen::PairWeight(int t, int slot) const {
  const int n = Neighbour(t, slot);
  if (slot >= kFirstPairSlot) {
    const int k = slot - kFirstPairSlot;
    return pair_ratio_weight_[t][k] * pair_corr_weight_[t][k];
  }
  const int k = MirroredPair(slot);
  return pair_ratio_weight_[n][k] * pair_corr_weight_[n][k];
}

// The weights do not change between the passes: each tile's neighbours and their
// per-point weights, and the sums of weights (the tile's own weight 1 included),
// in slot order.
void LtmLutGen::BuildFilterWindows(bool bin_adaptive) {
  for (int t = 0; t < kTiles; ++t) {
    FilterWindow& win = filter_window_[t];
    win.count = 0;
    std::fill(win.total, win.total + kReducedPoints, 1.0f);
    for (int slot = 0; slot < kSlots; ++slot) {
      const int n = Neighbour(t, slot);
      if (slot == kSelfSlot || n < 0) continue;
      const int k = win.count++;
      win.neighbour[k] = static_cast<int8_t>(n);
      const float w = PairWeight(t, slot);
      for (int e = 0; e < kReducedPoints; ++e) {
        win.weight[k][e] = bin_adaptive ? w * bin_weight_[t][slot][e] : w;
        win.total[e] += win.weight[k][e];
      }
    }
  }
}

void LtmLutGen::LutFilter(bool bin_adaptive) {
  if (bin_adaptive) {
    CalcLutFiltWeightBinAdaptive();
  } else {
    CalcLutFiltWeight();
  }
  BuildFilterWindows(bin_adaptive);
  float x[kTiles][kReducedPoints];
  for (int t = 0; t < kTiles; ++t) {
    const Lut& lut = target_lut_[t];
    x[t][0] = lut[0];
    for (int p = 1; p < kReducedPoints - 1; ++p) {
      const int i = kEntriesPerPoint * p;
      x[t][p] =
          0.2f * static_cast<float>(lut[i - 2] + lut[i - 1] + lut[i] + lut[i + 1] + lut[i + 2]);
    }
    x[t][kReducedPoints - 1] = lut[kLutLen - 1];
  }
  float y[kTiles][kReducedPoints];
  for (int pass = 0; pass < kPasses; ++pass) {
    for (int t = 0; t < kTiles; ++t) {
      // The weighted mean taken as the tile's own value plus the weighted pull of
      // its neighbours: equal curves stay exactly equal instead of losing a level
      // to rounding and truncation.
      const FilterWindow& win = filter_window_[t];
      // Points 0..31 in eight four-lane vectors, each lane in the scalar order.
      static_assert(kReducedPoints == 33, "eight vectors and one point");
      Float4 pull4[8] = {};
      float pull_last = 0.0f;
      const float* xt = x[t];
      for (int k = 0; k < win.count; ++k) {
        const float* xn = x[win.neighbour[k]];
        const float* w = win.weight[k];
        for (int v = 0; v < 8; ++v)
          pull4[v] += Load4(w + 4 * v) * (Load4(xn + 4 * v) - Load4(xt + 4 * v));
        pull_last += w[32] * (xn[32] - xt[32]);
      }
      float pull[kReducedPoints];
      std::memcpy(pull, pull4, sizeof pull4);
      pull[32] = pull_last;
      for (int e = 0; e < kReducedPoints; ++e) y[t][e] = x[t][e] + pull[e] / win.total[e];
    }
    std::copy(&y[0][0], &y[0][0] + kTiles * kReducedPoints, &x[0][0]);
  }
  for (int t = 0; t < kTiles; ++t) {
    Lut& lut = target_lut_[t];
    if (InInt32Range(x[t])) {
      ExpandPoints(x[t], lut.data());
    } else {
      for (int p = 0; p < kReducedPoints - 1; ++p) {
        const float a = x[t][p], b = x[t][p + 1];
        // The points are never negative, so the floors are truncations.
        const int i = kEntriesPerPoint * p;
        lut[i] = static_cast<uint16_t>(TruncU32(a));
        lut[i + 1] = static_cast<uint16_t>(TruncU32(0.75f * a + 0.25f * b));
        lut[i + 2] = static_cast<uint16_t>(TruncU32(0.5f * a + 0.5f * b));
        lut[i + 3] = static_cast<uint16_t>(TruncU32(0.25f * a + 0.75f * b));
      }
    }
    lut[kLutLen - 1] = static_cast<uint16_t>(TruncU32(x[t][kReducedPoints - 1]));
    // Entry-wise weights of the bin-adaptive filter can tilt neighbouring entries
    // toward different tiles; the curve must still never fall.
    KeepRising(lut.data());
  }
  if (lut_log_mask_[lutgen::kLogTargetLut]) DumpLuts(lutgen::kLogTargetLut, target_lut_);
}

// Steps per cycle for a scene score, interpolated in the speed table. A score
// beyond the table's ends takes the nearest row, so the filter never stalls.
uint32_t LtmLutGen::SpeedSteps(uint32_t x) const {
  const LtmTable& table = temporal_filter_speed_table_;
  if (table.empty()) return 1;
  if (x <= table.front().first || table.size() == 1) return table.front().second;
  if (x > table.back().first) {
    LTMGEN_LOGE("x_index is larger than temporal_filter_speeds table size");
    return table.back().second;
  }
  size_t k = 1;
  while (table[k].first < x) ++k;
  const auto& lo = table[k - 1];
  const auto& hi = table[k];
  if (hi.first == lo.first) return lo.second;
  const int64_t dy = int64_t{hi.second} - lo.second;
  const int64_t y = lo.second + dy * (int64_t{x} - lo.first) / (int64_t{hi.first} - lo.first);
  return static_cast<uint32_t>(std::max<int64_t>(y, 0));
}

void LtmLutGen::GetTemporalFilterCoefficient(uint16_t* rest, uint16_t* weight) {
  uint32_t w = 0;
  if (scene_.scene_class == lutgen::kSceneFirst) {
    w = kWeightOne;
    scene_.speed_step_acc = 0;
  } else if (scene_.lut_max_diff != 0 || !converged_) {
    const int64_t acc = int64_t{scene_.speed_step_acc} + SpeedSteps(scene_.scene_score);
    scene_.speed_step_acc = static_cast<int32_t>(std::min<int64_t>(acc, INT32_MAX));
    const uint32_t step = temporal_filter_step_size_one_;
    if (scene_.speed_step_acc >= 0 && static_cast<uint32_t>(scene_.speed_step_acc) >= step) {
      const uint64_t q = static_cast<uint32_t>(scene_.speed_step_acc) / step;
      const uint64_t d = std::max<uint16_t>(scene_.lut_max_diff, 1);
      w = static_cast<uint32_t>(std::min<uint64_t>((q * kWeightOne + d / 2) / d, kMaxWeight));
      scene_.speed_step_acc -= static_cast<int32_t>(q * step);
    }
    if (scene_.update_state == lutgen::kUpdateSimilar)
      w = std::max<uint32_t>(w, similar_scene_update_coeff_);
    if (scene_.update_state == lutgen::kUpdateDifferent)
      w = std::max<uint32_t>(w, different_scene_update_coeff_);
  }
  w = std::min<uint32_t>(w, kWeightOne);
  *weight = static_cast<uint16_t>(w);
  *rest = static_cast<uint16_t>(kWeightOne - w);
  if (lut_log_mask_[lutgen::kLogScene]) {
    LTMGEN_LOG_ALWAYS("LtmLog[%d][%d] = %d, %d, %d, %d", lutgen::kLogScene, 4, scene_.scene_score,
                      scene_.lut_max_diff, scene_.speed_step_acc, w);
  }
}

void LtmLutGen::TemporalFilter() {
  // The curves lie back to back, so the largest difference is one flat pass.
  const uint16_t* all_targets = target_lut_[0].data();
  const uint16_t* all_outputs = output_lut_[0].data();
  uint16_t max_diff = 0;
  if (!curves_equal_) {
    for (int i = 0; i < kTiles * kLutLen; ++i) {
      const uint16_t a = all_targets[i], b = all_outputs[i];
      const uint16_t d = a > b ? a - b : b - a;
      max_diff = std::max(max_diff, d);
    }
  }
  scene_.lut_max_diff = max_diff;
  uint16_t rest = 0, weight = 0;
  GetTemporalFilterCoefficient(&rest, &weight);
  // A zero step leaves accumulators and outputs as they are: curves found equal stay
  // so until a rebuild writes the targets.
  if (weight == 0) {
    curves_equal_ = max_diff == 0;
    return;
  }
  curves_equal_ = false;
  // The accumulators lie back to back too: one step over all of them (targets are
  // 8-bit levels and the weight Q10, so every step stays inside 32 bits).
  static_assert(kWeightShift == 10 && kMaxWeight <= kWeightOne, "the shared step's Q10");
  lutgen::StepAccumulators(all_targets, weight, kTiles * kLutLen, lut_accumulator_[0].data(),
                           output_lut_[0].data());
  // Neighbouring accumulators on either side of a rounding boundary can step the
  // rounded outputs down by one; a curve sent to the panel never falls.
  for (Lut& out : output_lut_) KeepRising(out.data());
  UpdateOutputVlut();
}

void LtmLutGen::CheckConvergence() {
  converged_ = false;
  if (InOffPending()) {
    converged_ = true;
    scene_.speed_step_acc = 0;
  } else {
    if (scene_.lut_max_diff == 0 && scene_.different_hold == 0 && scene_.similar_hold == 0) {
      converged_ = true;
      scene_.speed_step_acc = 0;
    }
    if (scene_.different_hold == 0 && scene_.similar_hold == 0 &&
        scene_.static_count >= lutgen::kStaticFramesToCut)
      scene_.static_count = 0;
  }
  if (lut_log_mask_[lutgen::kLogScene]) {
    LTMGEN_LOG_ALWAYS("LtmLog[%d][%d] = %d, %d", lutgen::kLogScene, 5, scene_.lut_max_diff,
                      converged_ ? 1 : 0);
  }
}

}  // namespace ltm
