#pragma once

// Frames and a window into the DRE generator for its tests and benchmarks.

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "ltm/lutgen/dre_gen/dre_lutgen.h"
#include "tests/ltm/lutgen/common/lutgen_test_support.h"

namespace dre {

// Read access to the working members that the tests check against the formulas.
class DreLutGenTestPeer {
 public:
  explicit DreLutGenTestPeer(const DreLutGen& gen) : g_(gen) {}
  uint32_t scene_class() const { return g_.scene_.scene_class; }
  uint8_t different_hold() const { return g_.scene_.different_hold; }
  uint16_t similar_hold() const { return g_.scene_.similar_hold; }
  uint16_t static_count() const { return g_.scene_.static_count; }
  uint8_t update_state() const { return g_.scene_.update_state; }
  uint32_t frame_count() const { return g_.frame_count_; }
  uint32_t num_bins() const { return g_.num_bins_; }
  uint32_t roi_glb_sum() const { return g_.roi_glb_sum_; }
  bool converged() const { return g_.converged_; }
  float tm_ratio() const { return g_.tm_ratio_; }
  float sat_gain() const { return g_.sat_gain_; }
  float pcc_gain() const { return g_.pcc_gain_; }
  float bright_ui_factor() const { return g_.bright_ui_factor_; }
  float glb_blend_weight() const { return g_.glb_blend_weight_; }
  const std::bitset<kTiles>& tile_in_roi() const { return g_.tile_in_roi_; }
  const std::array<RectCoordinates, kTiles>& tile_rect() const { return g_.tile_rect_; }
  const std::array<uint32_t, kTiles>& tile_roi_area() const { return g_.tile_roi_area_; }
  const std::array<uint8_t, kLutEntries>& lum_curve() const { return g_.lum_curve_; }
  const std::array<uint8_t, kLutEntries>& lum_curve_tf() const { return g_.lum_curve_tf_; }
  const std::array<uint8_t, kLutEntries>& reference_lut() const { return g_.reference_lut_; }
  const std::array<float, kInverseGammaSize>& inverse_gamma() const { return g_.inverse_gamma_; }
  const TileLuts& target_lut() const { return g_.target_lut_; }
  const TileLuts& output_lut() const { return g_.output_lut_; }
  const std::array<uint16_t, kLutEntries>& glb_lut() const { return g_.glb_lut_; }
  const CurveParams& glb_params() const { return g_.glb_params_; }
  const std::array<CurveParams, kTiles>& tile_params() const { return g_.tile_params_; }
  const std::array<float, kTiles>& texture_weight() const { return g_.texture_weight_; }
  const std::array<float, 256>& glb_pdf_median() const { return g_.glb_pdf_median_; }
  const PccRows& pcc_coeff() const { return g_.pcc_coeff_; }

 private:
  const DreLutGen& g_;
};

namespace test {

constexpr int kTileW = 32, kTileH = 32;  // 8 x 4 tiles of 32 x 32 pixels
constexpr uint32_t kWidth = 8 * kTileW, kHeight = 4 * kTileH;

// Level (0..255) of pixel p (0..1023) of tile t.
using LevelFn = std::function<uint8_t(int t, int p)>;

// One frame's histograms and the LtmSwInput that points at them.
struct Frame : lutgen_test::FrameArrays {
  LtmSwInput input{};

  // A landscape frame of 256 x 128 pixels; diff_per_tile pixels of each tile are
  // flagged as differing (texture).
  explicit Frame(const LevelFn& level, uint32_t diff_per_tile = 0) {
    for (int t = 0; t < 32; ++t) {
      for (int p = 0; p < kTileW * kTileH; ++p) {
        const uint8_t v = level(t, p);
        glb[v] += 1;
        loc[t * 128 + v / 2] += 1;
        sum[t] += v / 2;
        cnt[t] += 1;
      }
      diff[t] = diff_per_tile;
    }
    Point();
  }

  // The input fields, pointed at this frame's arrays (call again after a copy).
  void Point() {
    input.width = kWidth;
    input.height = kHeight;
    FrameArrays::Point(&input);
    input.phase_inc_x = (1u << 24) / kTileW;
    input.phase_inc_y = (1u << 24) / kTileH;
  }

  void SetRoi(uint32_t x, uint32_t y, uint32_t w, uint32_t h) {
    input.enable = 1;
    input.x = x, input.y = y, input.w = w, input.h = h;
  }
};

// Everything one generator call returns.
struct Result {
  int ret = 0;
  LtmOutput out{};
  std::vector<uint8_t> vlut = std::vector<uint8_t>(4128, 0);
};

using lutgen_test::Runtime;
using lutgen_test::SetValue;

template <typename T>
int Get(DreLutGen& gen, LtmSwParams id, T* value) {
  LtmPayload payload;
  T* data = nullptr;
  payload.CreatePayload(data);
  *data = *value;
  const int ret = gen.GetParameter(id, &payload);
  *value = *data;
  return ret;
}

inline Result Process(DreLutGen& gen, const Frame& frame) {
  LtmPayload in, out;
  LtmSwInput* input = nullptr;
  in.CreatePayload(input);
  *input = frame.input;
  LtmOutput* output = nullptr;
  out.CreatePayload(output);
  Result r;
  output->vlut = r.vlut.data();
  r.ret = gen.ProcessOps(kLtmProcessHist, in, &out);
  r.out = *output;
  r.out.vlut = nullptr;
  return r;
}

// An initialised generator, switched on (Converging).
inline void StartGenerator(DreLutGen& gen) {
  gen.Init();
  lutgen_test::SetEmpty(gen, kLtmOn);
}

// Levels spread evenly over [lo, hi].
inline LevelFn Ramp(int lo, int hi) {
  return [lo, hi](int, int p) { return static_cast<uint8_t>(lo + p % (hi - lo + 1)); };
}

}  // namespace test
}  // namespace dre
