// Region of interest: tile rectangles from the hardware's tile phases, the overlap
// of each tile with the region, and a 128-bin histogram of the region built from the
// tile histograms.

#include <algorithm>

#include "ltm/lutgen/common/hist_utils.h"
#include "ltm/lutgen/ltm_gen/ltm_lutgen.h"

namespace ltm {
namespace {

constexpr uint64_t kOnePhase = uint64_t{1} << 24;

// Inclusive end of tile row (or column) r: the last pixel whose phase is still
// inside the tile. 64-bit, since the Q24 sums pass 32 bits for large increments.
int64_t TileEnd(uint32_t r, uint32_t init, uint32_t inc) {
  const uint64_t phase_end = (r + 1) * kOnePhase - init;
  return static_cast<int64_t>((phase_end + inc - 1) / inc) - 1;
}

// Pixels of [a0, a1] inside [b0, b1]; 0 when they do not meet.
int64_t Overlap(int64_t a0, int64_t a1, int64_t b0, int64_t b1) {
  return std::max<int64_t>(std::min(a1, b1) - std::max(a0, b0) + 1, 0);
}

}  // namespace

void LtmLutGen::RoiProcess(std::vector<uint32_t>* glb_out) {
  tile_in_roi_.fill(true);
  if (frame_.WholeImage()) {
    roi_glb_sum_ = glb_hist_sum_;
    bins_log2_ = 8;
    num_bins_ = kGlbBins;
    tile_mean_scale_ = 127.0f / 255.0f;
    glb_bin_scale_ = 1.0f;
    return;
  }
  bins_log2_ = 7;
  num_bins_ = kLocBins;
  TileRectangles();

  const int64_t rx0 = frame_.roi_x, rx1 = int64_t{frame_.roi_x} + frame_.roi_width - 1;
  const int64_t ry0 = frame_.roi_y, ry1 = int64_t{frame_.roi_y} + frame_.roi_height - 1;
  for (int t = 0; t < kTiles; ++t) {
    const RectCoordinates& r = tile_rect_[t];
    // Within the region, so at most width x height: it fits 32 bits.
    tile_roi_area_[t] =
        static_cast<uint32_t>(Overlap(r.x0, r.x1, rx0, rx1) * Overlap(r.y0, r.y1, ry0, ry1));
  }

  roi_glb_sum_ =
      lutgen::RoiHistogram(frame_.tile_cnt, tile_roi_area_, TileHists(write_idx_), glb_out);
  FindRoiTiles();
  tile_mean_scale_ = 127.0f / 255.0f;
  glb_bin_scale_ = 127.0f / 255.0f;
}

void LtmLutGen::TileRectangles() {
  const lutgen::FrameInput& f = frame_;
  int64_t y0 = 0;
  for (uint32_t r = 0; r < tiles_y_; ++r) {
    const int64_t y1 =
        r + 1 == tiles_y_ ? int64_t{f.image_height} - 1 : TileEnd(r, f.phase_init_y, f.phase_inc_y);
    int64_t x0 = 0;
    for (uint32_t c = 0; c < tiles_x_; ++c) {
      const int64_t x1 = c + 1 == tiles_x_ ? int64_t{f.image_width} - 1
                                           : TileEnd(c, f.phase_init_x, f.phase_inc_x);
      tile_rect_[r * tiles_x_ + c] = RectCoordinates{x0, x1, y0, y1};
      x0 = x1 + 1;
    }
    y0 = y1 + 1;
  }
}

// Marks the tiles the region touches and the bounds of the block they form.
void LtmLutGen::FindRoiTiles() {
  int tmin = kTiles, tmax = 0;
  for (int t = 0; t < kTiles; ++t) {
    if (tile_roi_area_[t] == 0) {
      tile_in_roi_[t] = false;
      continue;
    }
    tmin = std::min(tmin, t);
    tmax = std::max(tmax, t);
  }
  if (tmin == kTiles) {
    // The tiles cover the image, so some tile meets the region; should none, every
    // tile keeps its own curve rather than index a block that does not exist.
    tile_in_roi_.fill(true);
    tmin = 0;
    tmax = kTiles - 1;
  }
  row_first_ = static_cast<uint8_t>(tmin / tiles_x_);
  col_first_ = static_cast<uint8_t>(tmin % tiles_x_);
  row_last_ = static_cast<uint8_t>(tmax / tiles_x_);
  col_last_ = static_cast<uint8_t>(tmax % tiles_x_);
}

}  // namespace ltm
