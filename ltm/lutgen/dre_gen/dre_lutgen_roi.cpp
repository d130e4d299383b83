// Region of interest: the tile rectangles from the display engine's phases, each tile's
// area inside the ROI, and the 128-bin ROI histogram built from the tile histograms.

#include <algorithm>

#include "ltm/lutgen/common/hist_utils.h"
#include "ltm/lutgen/dre_gen/dre_lutgen.h"

namespace dre {

namespace {

// Last pixel of grid cell `cell` along one axis: ceil(((cell + 1) << 24 - init) / inc) - 1,
// held inside the image and never before the cell's first pixel minus one (an empty
// cell), so that no phase values can put a tile outside the picture.
int64_t CellEnd(uint32_t cell, bool last, int64_t first, uint32_t init, uint32_t inc,
                uint32_t size) {
  int64_t end = int64_t{size} - 1;
  if (!last) {
    const int64_t phase = (int64_t{cell} + 1) * (int64_t{1} << 24) - init;
    end = (phase + inc - 1) / inc - 1;
  }
  return std::clamp<int64_t>(end, first - 1, int64_t{size} - 1);
}

// Pixels of [lo, hi] inside [roi_lo, roi_hi], 0 when they do not meet.
int64_t Overlap(int64_t lo, int64_t hi, int64_t roi_lo, int64_t roi_hi) {
  const int64_t a = std::min(hi + 1, std::max(lo, roi_lo));
  const int64_t b = std::max(std::min(hi, roi_hi), lo - 1);
  return std::max<int64_t>(b - a + 1, 0);
}

}  // namespace

void DreLutGen::TileRectangles() {
  const lutgen::FrameInput& f = frame_;
  const int64_t rx0 = f.roi_x, rx1 = int64_t{f.roi_x} + f.roi_width - 1;
  const int64_t ry0 = f.roi_y, ry1 = int64_t{f.roi_y} + f.roi_height - 1;
  int64_t y0 = 0;
  for (uint32_t r = 0; r < tiles_y_; ++r) {
    const int64_t y1 =
        CellEnd(r, r + 1 == tiles_y_, y0, f.phase_init_y, f.phase_inc_y, f.image_height);
    int64_t x0 = 0;
    for (uint32_t c = 0; c < tiles_x_; ++c) {
      const int64_t x1 =
          CellEnd(c, c + 1 == tiles_x_, x0, f.phase_init_x, f.phase_inc_x, f.image_width);
      const uint32_t t = r * tiles_x_ + c;
      // An empty cell keeps x1 = x0 - 1; the bounds are stored as the engine's u32.
      tile_rect_[t] = {static_cast<uint32_t>(x0), static_cast<uint32_t>(x1),
                       static_cast<uint32_t>(y0), static_cast<uint32_t>(y1)};
      const int64_t area = Overlap(x0, x1, rx0, rx1) * Overlap(y0, y1, ry0, ry1);
      tile_roi_area_[t] = static_cast<uint32_t>(std::min<int64_t>(area, UINT32_MAX));
      x0 = x1 + 1;
    }
    y0 = y1 + 1;
  }
}

void DreLutGen::RoiProcess(std::vector<uint32_t>* glb_hist) {
  tile_in_roi_.set();
  tile_mean_scale_ = 127.0f / 255.0f;
  if (frame_.WholeImage()) {
    roi_glb_sum_ = glb_hist_sum_;
    bins_log2_ = 8;
    num_bins_ = kGlbBins;
    return;
  }
  bins_log2_ = 7;
  num_bins_ = kLocBins;
  TileRectangles();

  // Phases that disagree with the counts can make bins beyond 32 bits; they saturate.
  roi_glb_sum_ =
      lutgen::RoiHistogram(frame_.tile_cnt, tile_roi_area_, loc_hist_buf_[write_idx_], glb_hist);

  int first = kTiles, last = 0;
  for (int t = 0; t < kTiles; ++t) {
    if (tile_roi_area_[t] == 0) {
      tile_in_roi_.reset(t);
      continue;
    }
    first = std::min(first, t);
    last = std::max(last, t);
  }
  if (first == kTiles) first = 0;  // the checks keep the ROI non-empty; stay on the grid
  row_first_ = static_cast<uint8_t>(first / tiles_x_);
  col_first_ = static_cast<uint8_t>(first % tiles_x_);
  row_last_ = static_cast<uint8_t>(last / tiles_x_);
  col_last_ = static_cast<uint8_t>(last % tiles_x_);
}

}  // namespace dre
