// Region of interest: tile rectangles from the hardware's tile phases, the overlap
// of each tile with the region, and a 128-bin histogram of the region built from the
// tile histograms.

#include <algorithm>

#include "ltm/lutgen/ltm_lutgen.h"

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
  const bool whole = roi_x_ == 0 && roi_y_ == 0 && roi_width_ == image_width_ &&
                     roi_height_ == image_height_;
  if (!roi_enable_ || whole) {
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

  const int64_t rx0 = roi_x_, rx1 = int64_t{roi_x_} + roi_width_ - 1;
  const int64_t ry0 = roi_y_, ry1 = int64_t{roi_y_} + roi_height_ - 1;
  for (int t = 0; t < kTiles; ++t) {
    const RectCoordinates& r = tile_rect_[t];
    // Within the region, so at most width x height: it fits 32 bits.
    tile_roi_area_[t] = static_cast<uint32_t>(Overlap(r.x0, r.x1, rx0, rx1) *
                                              Overlap(r.y0, r.y1, ry0, ry1));
  }

  // The region's histogram: each tile's bins weighted by its share inside the region.
  // 64-bit accumulation; a bin saturates rather than wraps.
  std::fill(glb_out->begin(), glb_out->end(), 0);
  uint64_t bins[kLocBins] = {};
  for (int t = 0; t < kTiles; ++t) {
    const uint64_t n = tile_cnt_[t];
    const uint64_t area = tile_roi_area_[t];
    if (n == 0 || area == 0) continue;  // a tile outside adds (n / 2) / n = 0
    const Hist& h = loc_hist_buf_[write_idx_][t];
    if (area == n) {
      // A tile wholly inside: (n / 2 + n h) / n = h, without the divisions.
      for (int b = 0; b < kLocBins; ++b) bins[b] += h[b];
    } else {
      for (int b = 0; b < kLocBins; ++b) bins[b] += (n / 2 + area * h[b]) / n;
    }
  }
  uint64_t sum = 0;
  for (int b = 0; b < kLocBins; ++b) {
    (*glb_out)[b] = static_cast<uint32_t>(std::min<uint64_t>(bins[b], UINT32_MAX));
    sum += (*glb_out)[b];
  }
  roi_glb_sum_ = static_cast<uint32_t>(std::min<uint64_t>(sum, UINT32_MAX));
  FindRoiTiles();
  tile_mean_scale_ = 127.0f / 255.0f;
  glb_bin_scale_ = 127.0f / 255.0f;
}

void LtmLutGen::TileRectangles() {
  int64_t y0 = 0;
  for (uint32_t r = 0; r < tiles_y_; ++r) {
    const int64_t y1 = r + 1 == tiles_y_ ? int64_t{image_height_} - 1
                                         : TileEnd(r, phase_init_y_, phase_inc_y_);
    int64_t x0 = 0;
    for (uint32_t c = 0; c < tiles_x_; ++c) {
      const int64_t x1 = c + 1 == tiles_x_ ? int64_t{image_width_} - 1
                                           : TileEnd(c, phase_init_x_, phase_inc_x_);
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
