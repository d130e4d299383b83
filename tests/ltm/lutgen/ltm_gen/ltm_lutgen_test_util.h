/*
 * Builds synthetic histogram frames, runs them through an LtmLutGen and exposes the generator's
 * private state. A Frame holds relative level weights per tile; Build turns them into whole pixel
 * counts, fills the histogram arrays from them, then has Describe write the geometry and link the
 * record to those arrays. FromGlobal skips the weights and takes a ready histogram. StartedGen
 * supplies a generator that is initialised and switched on, and RunFrame passes it one Input and
 * one Output, both of which own the storage their payloads refer to and must outlive the call.
 */
#pragma once

// Frames, output records and a window into the LTM generator, shared by its tests
// and benchmarks.

#include <array>
#include <cmath>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "ltm/lutgen/ltm_gen/ltm_lutgen.h"
#include "tests/ltm/lutgen/common/lutgen_test_support.h"

namespace ltm {

// Access to the working members that the tests check against the formulas.
class LtmLutGenTestPeer {
 public:
  // Only a reference is kept, so the generator must outlive the peer, and each accessor reads the
  // value current at the time of its call.
  explicit LtmLutGenTestPeer(LtmLutGen& gen) : g_(gen) {}
  uint32_t scene_class() const { return g_.scene_.scene_class; }
  uint8_t scene_score() const { return g_.scene_.scene_score; }
  uint8_t different_hold() const { return g_.scene_.different_hold; }
  uint16_t similar_hold() const { return g_.scene_.similar_hold; }
  uint16_t static_count() const { return g_.scene_.static_count; }
  uint8_t update_state() const { return g_.scene_.update_state; }
  uint16_t lut_max_diff() const { return g_.scene_.lut_max_diff; }
  uint32_t frame_count() const { return g_.frame_count_; }
  uint32_t n_phase() const { return g_.n_phase_; }
  uint32_t num_bins() const { return g_.num_bins_; }
  uint32_t roi_glb_sum() const { return g_.roi_glb_sum_; }
  uint16_t tiles_x() const { return g_.tiles_x_; }
  uint16_t tiles_y() const { return g_.tiles_y_; }
  bool converged() const { return g_.converged_; }
  float glb_strength_gain() const { return g_.glb_strength_gain_; }
  uint8_t ui_protect_mode() const { return g_.ui_protect_mode_; }
  uint8_t texture_flag() const { return g_.scene_.texture_flag; }
  const std::string& state() const {
    // The cast has no run-time check: current_state_ must already point at a state of this
    // generator type.
    return static_cast<const LtmStateBase<LtmLutGen>*>(g_.current_state_)->name();
  }
  const LtmCentroidInfo& glb_info() const { return g_.glb_centroid_info_; }
  const std::array<bool, 32>& tile_in_roi() const { return g_.tile_in_roi_; }
  const std::array<uint32_t, 32>& tile_roi_area() const { return g_.tile_roi_area_; }
  const std::array<LtmLutGen::Lut, 32>& target_lut() const { return g_.target_lut_; }
  const std::array<LtmLutGen::Lut, 32>& output_lut() const { return g_.output_lut_; }
  const LtmTable& speed_table() const { return g_.temporal_filter_speed_table_; }

  // Stage drivers for the tests of single steps.
  std::vector<uint32_t>& glb_hist() { return g_.glb_hist_buf_[g_.cur_idx_]; }
  std::vector<uint32_t>& blended(int t) { return g_.blended_tile_hist_[t]; }
  // cur_idx_ is read when the call is made, so take the reference again after anything that may
  // change the index.
  uint32_t& tile_cnt(int t) { return g_.tile_cnt_buf_[g_.cur_idx_][t]; }
  uint64_t tile_sum(int t) const { return g_.tile_sum_buf_[g_.cur_idx_][t]; }
  float& tile_ratio(int t) { return g_.tile_ratio_[t]; }
  void SetGlobalLayout(uint32_t bins, uint32_t pixels) {
    g_.num_bins_ = bins;
    // Any count other than 256 gets a log2 of 7, so only 256 and 128 keep the two members
    // consistent.
    g_.bins_log2_ = bins == 256 ? 8 : 7;
    g_.roi_glb_sum_ = pixels;
  }
  void GlobalHistFilter() { g_.GlobalHistFilter(); }
  void LocalHistFilter() { g_.LocalHistFilter(); }
  void CalcLutFiltWeight() { g_.CalcLutFiltWeight(); }
  float pair_ratio_weight(int t, int k) const { return g_.pair_ratio_weight_[t][k]; }
  float pair_corr_weight(int t, int k) const { return g_.pair_corr_weight_[t][k]; }
  // One temporal-filter weight for the given scene state.
  uint16_t Weight(uint8_t score, uint16_t max_diff, uint8_t update_state, uint32_t scene_class) {
    // These fields stay overwritten after the call; a test that goes on using the generator sees
    // them.
    g_.scene_.scene_score = score;
    g_.scene_.lut_max_diff = max_diff;
    g_.scene_.update_state = update_state;
    g_.scene_.scene_class = scene_class;
    // Cleared each time so that a flag left by an earlier frame or call cannot carry over into
    // this one.
    g_.converged_ = false;
    uint16_t rest = 0, weight = 0;
    g_.GetTemporalFilterCoefficient(&rest, &weight);
    return weight;
  }
  int32_t& speed_step_acc() { return g_.scene_.speed_step_acc; }
  uint32_t& lut_checksum() { return g_.scene_.lut_checksum; }

 private:
  LtmLutGen& g_;
};

namespace test {

constexpr int kTiles = 32;
using Levels = std::array<double, 256>;  // relative weight of each 8-bit level

// The identity curve the generator starts from.
inline uint8_t Identity(int i) { return static_cast<uint8_t>((255 * i + 64) / 128); }

// One frame: per tile a distribution over 8-bit levels, spread over the tile's
// pixels. Global, tile histograms, counts and sums agree as the hardware's do.
class Frame {
 public:
  Frame(uint32_t width, uint32_t height) : width_(width), height_(height) {
    // Both layouts give 32 tiles: 8 x 4 when wider than tall, 4 x 8 otherwise, square frames
    // included.
    tiles_x_ = width > height ? 8 : 4;
    tiles_y_ = 32 / tiles_x_;
    for (auto& t : tiles_) t.fill(0.0);
    // Gives every tile a non-zero total from the start, so tiles a test never sets put all their
    // pixels on level 128.
    for (auto& t : tiles_) t[128] = 1.0;
    diff_.assign(kTiles, 0);
  }

  uint32_t width() const { return width_; }
  uint32_t height() const { return height_; }
  uint32_t tiles_x() const { return tiles_x_; }
  // Tiles are numbered row by row: with 8 columns, tile 10 is column 2 of row 1.
  uint32_t TileArea(int t) const { return ColWidth(t % tiles_x_) * RowHeight(t / tiles_x_); }

  void SetTile(int t, const Levels& weights) { tiles_[t] = weights; }
  void SetAll(const Levels& weights) {
    for (auto& t : tiles_) t = weights;
  }
  void SetDiff(int t, uint32_t count) { diff_[t] = count; }
  void SetRoi(uint32_t x, uint32_t y, uint32_t w, uint32_t h) {
    roi_ = true;
    rx_ = x, ry_ = y, rw_ = w, rh_ = h;
  }
  // The rectangle itself is kept and still written to the record, with enable at 0.
  void ClearRoi() { roi_ = false; }

  // Exact per-tile level counts (each tile's pixels, remainder on its heaviest level).
  std::array<std::array<uint32_t, 256>, kTiles> Counts() const {
    std::array<std::array<uint32_t, 256>, kTiles> counts{};
    for (int t = 0; t < kTiles; ++t) {
      double total = 0.0;
      int heaviest = 0;
      for (int v = 0; v < 256; ++v) {
        total += tiles_[t][v];
        // The strict comparison keeps the lowest level on a tie, and level 0 when all weights are
        // zero.
        if (tiles_[t][v] > tiles_[t][heaviest]) heaviest = v;
      }
      const uint32_t area = TileArea(t);
      uint64_t used = 0;
      for (int v = 0; v < 256; ++v) {
        counts[t][v] =
            total > 0 ? static_cast<uint32_t>(std::floor(area * tiles_[t][v] / total)) : 0;
        used += counts[t][v];
      }
      // Rounding down loses pixels, and this returns them so the tile sums exactly to its area.
      // With area 100 and equal spikes at 10, 20 and 30, each gets 33 and level 10 ends at 34.
      // With all weights zero, the whole area lands on level 0.
      counts[t][heaviest] += static_cast<uint32_t>(area - used);
    }
    return counts;
  }

  // The histogram buffer and the input record that points at it.
  struct Input;
  std::unique_ptr<Input> Build() const;
  // A frame with the given global histogram, all of whose pixels sit in tile 0.
  static std::unique_ptr<Input> FromGlobal(uint32_t width, uint32_t height,
                                           const std::vector<uint32_t>& glb);

 private:
  uint32_t ColWidth(uint32_t c) const {
    // The last column absorbs the remainder: width 1083 over 8 columns gives seven of 135 and one
    // of 138, so the areas add up to the frame.
    return width_ / tiles_x_ + (c + 1 == tiles_x_ ? width_ % tiles_x_ : 0);
  }
  uint32_t RowHeight(uint32_t r) const {
    return height_ / tiles_y_ + (r + 1 == tiles_y_ ? height_ % tiles_y_ : 0);
  }
  void Describe(Input* b) const;

  uint32_t width_, height_, tiles_x_, tiles_y_;
  std::array<Levels, kTiles> tiles_;
  std::vector<uint32_t> diff_;
  bool roi_ = false;
  uint32_t rx_ = 0, ry_ = 0, rw_ = 0, rh_ = 0;
};

struct Frame::Input : lutgen_test::FrameArrays {
  LtmPayload payload;
  // Null until Describe creates the payload.
  LtmSwInput* in = nullptr;
};

inline std::unique_ptr<Frame::Input> Frame::Build() const {
  auto b = std::make_unique<Input>();
  const auto counts = Counts();
  for (int t = 0; t < kTiles; ++t) {
    for (int v = 0; v < 256; ++v) {
      b->glb[v] += counts[t][v];
      // A tile has 128 local bins, each joining two levels: level 200 in tile 3 goes to loc[484],
      // and every such pixel adds 100 to the tile's sum.
      b->loc[t * 128 + v / 2] += counts[t][v];
      b->sum[t] += counts[t][v] * static_cast<uint32_t>(v / 2);
      b->cnt[t] += counts[t][v];
    }
    b->diff[t] = diff_[t];
  }
  Describe(b.get());
  return b;
}

inline std::unique_ptr<Frame::Input> Frame::FromGlobal(uint32_t width, uint32_t height,
                                                       const std::vector<uint32_t>& glb) {
  auto b = std::make_unique<Input>();
  for (int v = 0; v < 256; ++v) {
    // The vector is indexed without a check, so it needs at least 256 entries.
    b->glb[v] = glb[v];
    b->loc[v / 2] += glb[v];
    b->sum[0] += glb[v] * static_cast<uint32_t>(v / 2);
    b->cnt[0] += glb[v];
  }
  // The temporary frame lends only its size and grid, with the region off; its default tile
  // weights are never used.
  Frame(width, height).Describe(b.get());
  return b;
}

inline void Frame::Describe(Input* b) const {
  // Must come first, since it sets the pointer dereferenced on the next line.
  b->payload.CreatePayload(b->in);
  LtmSwInput& in = *b->in;
  in.width = width_;
  in.height = height_;
  in.enable = roi_ ? 1 : 0;
  in.x = rx_, in.y = ry_, in.w = rw_, in.h = rh_;
  // Tiles per pixel with 24 fractional bits, rounded up so that a full width of steps spans at
  // least all columns. Width 1080 with 4 columns gives 67108864 / 1080 = 62137.8, hence 62138. The
  // frame size must not be zero.
  in.phase_inc_x = static_cast<uint32_t>(((uint64_t{1} << 24) * tiles_x_ + width_ - 1) / width_);
  in.phase_inc_y = static_cast<uint32_t>(((uint64_t{1} << 24) * tiles_y_ + height_ - 1) / height_);
  in.phase_init_x = in.phase_init_y = 0;
  b->Point(&in);
}

inline Levels Single(int level) {
  Levels l{};
  l[level] = 1.0;
  return l;
}

// A smooth bump around a level: photographic content.
inline Levels Smooth(double center, double sigma) {
  // No normalising is needed, because Counts divides by the tile's total; sigma must not be zero.
  Levels l{};
  for (int v = 0; v < 256; ++v)
    l[v] = std::exp(-0.5 * (v - center) * (v - center) / (sigma * sigma));
  return l;
}

// Isolated spikes at a few levels: user-interface content.
inline Levels Spikes(std::initializer_list<int> levels) {
  Levels l{};
  // Assigned rather than added, so a level listed twice weighs no more than the others.
  for (int v : levels) l[v] = 1.0;
  return l;
}

// A fresh output record over its own LUT storage.
struct Output {
  Output() {
    payload.CreatePayload(out);
    // 32 curves of 129 points; an entry the generator does not write still reads 0xAA. Resizing
    // vlut later would invalidate the pointer stored below.
    vlut.assign(32 * 129, 0xAA);
    out->vlut = vlut.data();
  }
  LtmPayload payload;
  LtmOutput* out = nullptr;
  std::vector<uint8_t> vlut;
  const uint8_t* Curve(int t) const { return vlut.data() + 129 * t; }
};

using lutgen_test::Runtime;
using lutgen_test::SetEmpty;
using lutgen_test::SetValue;

inline std::unique_ptr<LtmLutGen> StartedGen() {
  auto gen = std::make_unique<LtmLutGen>();
  // Initialisation comes before the switch to on, and neither call's result is checked here.
  gen->Init();
  SetEmpty(*gen, kLtmOn);
  return gen;
}

inline int RunFrame(LtmLutGen& gen, const Frame::Input& input, Output* out) {
  // The return code is passed on unchanged, so callers can test for refused frames too.
  return gen.ProcessOps(kLtmProcessHist, input.payload, &out->payload);
}

}  // namespace test
}  // namespace ltm
