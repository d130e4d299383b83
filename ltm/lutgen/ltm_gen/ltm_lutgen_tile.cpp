// The global analysis and the per-tile tone curves of a rebuild.

#include <algorithm>

#include "ltm/lutgen/common/hist_utils.h"
#include "ltm/lutgen/common/lutgen_scene.h"
#include "ltm/lutgen/ltm_gen/ltm_lutgen.h"
#include "ltm/lutgen/ltm_gen/ltm_lutgen_log.h"
#include "ltm/lutgen/ltm_gen/ltm_lutgen_math.h"

namespace ltm {
namespace {

// Bounds for a segment's histogram bins after they are scaled to an average of 1. The knots
// include the starting 0, so there are knots - 1 segments, and segment j uses entry j - 1.
struct ClipLimits {
  int knots;
  float upper[4];
  float lower[4];
};

constexpr ClipLimits kFiveKnots = {5, {1.0f, 1.5f, 1.5f, 1.5f}, {0.8f, 0.8f, 0.5f, 0.8f}};
// Four knots make three segments, so the fourth entries are not read.
constexpr ClipLimits kFourKnots = {4, {1.5f, 1.5f, 1.5f, 0.0f}, {0.8f, 0.5f, 0.8f, 0.0f}};

}  // namespace

// Fills glb_centroid_info_, which TilePositions and TileCurve read for each tile, so it has to run
// before LocalHist.
void LtmLutGen::GlobalHist() {
  const Hist& h = glb_hist_buf_[cur_idx_];
  const int n = static_cast<int>(num_bins_);
  LtmCentroidInfo& info = glb_centroid_info_;
  CentroidsAndGrid(h, false, n, tile_mean_scale_, glb_bin_scale_, &info);
  if (lut_log_mask_[lutgen::kLogGlobalHist]) DumpGlobalHist();

  if (ui_protect_mode_ == 0) {
    // Skips the median filter; with 255 the ramp below yields the full gain, capped at 1.
    info.median_ratio = 255;
  } else {
    std::fill(median_hist_.begin(), median_hist_.end(), 0);
    HistMedianFilter(h, num_bins_ == kGlbBins ? 5 : 3, n, &median_hist_);
    uint64_t mass = 0;
    for (int i = 0; i < n; ++i) mass += median_hist_[i];
    info.median_ratio =
        static_cast<uint8_t>(std::min<uint64_t>(lutgen::Score255(mass, roi_glb_sum_), 255));
  }
  CalculateGammaValue(false, num_bins_, bins_log2_, tile_mean_scale_, glb_bin_scale_, &info, &info,
                      brightness_strength_);
  // A linear ramp from 0 at 75 to the gain at 255: with a gain of 1, a ratio of 165 gives 90 / 180
  // = 0.5. The separate branch keeps lower ratios from going negative.
  info.strength = info.median_ratio < 75
                      ? 0.0f
                      : std::min((info.median_ratio - 75) / 180.0f * glb_strength_gain_, 1.0f);
  if (lut_log_mask_[lutgen::kLogTileStats]) {
    LTMGEN_LOG_ALWAYS("LtmLog[%d][%d] = %d %.2f", 5, 2, info.median_ratio,
                      static_cast<double>(info.strength));
  }
}

void LtmLutGen::LocalHist() {
  for (int t = 0; t < kTiles; ++t) {
    Lut u{};
    if (tile_in_roi_[t]) {
      TileCurve(t, &u);
    } else {
      // A placeholder for tiles outside the region; CopyNearestRoiTile replaces it with a
      // neighbour's curve.
      std::copy(reference_lut_.begin(), reference_lut_.end(), u.begin());
    }
    // Only mode 2 fades the finished curve towards the reference. Mode 1 applies the strength
    // inside TileCurve instead.
    const float wt = ui_protect_mode_ == 2 ? glb_centroid_info_.strength : 1.0f;
    if (wt == 1.0f) {
      // 0 x reference + 1 x u is u exactly, and an integer rounds to itself.
      for (int i = 0; i < kLutLen; ++i) target_lut_[t][i] = std::min<uint16_t>(u[i], 255);
      continue;
    }
    for (int i = 0; i < kLutLen; ++i) {
      const float v = (1.0f - wt) * reference_lut_[i] + wt * u[i];
      // The cap also brings down the 256 that EqualiseSegments puts in the top entry, so target
      // curves end at 255 at most.
      target_lut_[t][i] = static_cast<uint16_t>(std::min<uint32_t>(RoundU32(v), 255));
    }
  }
  // Has to follow the loop, because it copies finished target curves.
  CopyNearestRoiTile();
}

// Curve U of tile t: the blend of the globally and the locally shaped brightness
// curves at five positions, filled in between by clipped histogram equalisation.
void LtmLutGen::TileCurve(int t, Lut* u) {
  const float fl = tile_mean_scale_, fg = glb_bin_scale_;
  const LtmCentroidInfo& glb = glb_centroid_info_;
  const uint32_t n = tile_cnt_buf_[cur_idx_][t];
  LtmCentroidInfo tile;
  tile.mean = static_cast<uint16_t>(
      std::min<uint64_t>(RoundedDiv(tile_sum_buf_[cur_idx_][t], n), kLocBins - 1));
  CentroidsAndGrid(blended_tile_hist_[t], true, static_cast<int>(num_bins_), fl, fg, &tile);
  uint16_t p[5];
  TilePositions(tile, p);
  CalculateGammaValue(true, num_bins_, bins_log2_, fl, fg, &tile, &glb_centroid_info_,
                      brightness_strength_);

  const float a = ui_protect_mode_ == 1 ? glb.strength : 1.0f;
  Lut lg, lt;
  // Both curves are evaluated at the same positions p, one with the global gammas and shape and
  // one with the tile's, so they can be mixed entry by entry below.
  GenerateBrightnessLUT(false, brightness_strength_, a, fl, fg, glb.mean, tile.mean, glb.gamma_low,
                        glb.gamma_high, glb.shape_points, p, lg.data());
  GenerateBrightnessLUT(true, brightness_strength_, a, fl, fg, glb.mean, tile.mean, tile.gamma_low,
                        tile.gamma_high, tile.shape_points, p, lt.data());

  // Converts global bins to tile bins: 127 / 255 with a 256-bin global histogram, 1 with a 128-bin
  // one.
  const float r = fl / fg;
  // The further the tile's high centroid lies below the global one, the more its own curve counts.
  // With 256 global bins a gap of about 32 tile bins gives 0.5; a tile at or above the global
  // centroid uses the global curve alone.
  float wb =
      std::min(std::max(r * glb.high_centroid - tile.high_centroid, 0.0f) / (128.0f * fl), 1.0f);
  if (ui_protect_mode_ == 1) {
    // k is 1 for a tile_ratio_ up to 0.02 and 0 from 0.12 on. At 0.07 it is 0.5, so a global
    // strength of 0.4 scales wb by 0.7.
    const float k = Clamp(1.2f - tile_ratio_[t] / 0.1f, 0.0f, 1.0f);
    wb = wb * (glb.strength * k + 1.0f - k);
  }
  Lut blend;
  for (int i = 0; i < kLutLen; ++i) blend[i] = RoundU16(wb * lt[i] + (1.0f - wb) * lg[i]);
  EqualiseSegments(t, blend, tile, p, u);
}

// The five positions at which tile t's curves are evaluated, non-decreasing.
void LtmLutGen::TilePositions(const LtmCentroidInfo& tile, uint16_t* p) const {
  const float fl = tile_mean_scale_, fg = glb_bin_scale_, r = fl / fg;
  const LtmCentroidInfo& glb = glb_centroid_info_;
  if (max_ratio_ < 0.0167f || glb.median_ratio == 0) {
    for (int k = 0; k < 5; ++k) p[k] = static_cast<uint16_t>(TruncU32(glb.lut_points[k] * fl / fg));
  } else {
    std::copy(tile.lut_points, tile.lut_points + 5, p);
    if (p[2] > TruncU32(r * glb.high_centroid)) {
      // 8 of 256 bins and 4 of 128 are the same tonal distance.
      const uint32_t delta = num_bins_ == kGlbBins ? 8 : 4;
      const uint32_t gl2 = glb.lut_points[2];
      // p[2] is set before p[1], which it limits. With gl2 = 100 and 256 bins, p[2] becomes 53 and
      // p[1] 49, unless p[3] is lower.
      p[2] = static_cast<uint16_t>(std::min<uint32_t>(p[3], TruncU32(r * (gl2 + delta))));
      p[1] = static_cast<uint16_t>(std::min<uint32_t>(p[2], TruncU32(r * gl2)));
    }
  }
  // Knots out of order would give segments of negative length.
  for (int k = 0; k < 5; ++k) p[k] = std::min<uint16_t>(p[k], kLocBins - 1);
  // A running maximum after the cap: 10, 40, 30, 90, 120 becomes 10, 40, 40, 90, 120.
  for (int k = 1; k < 5; ++k) p[k] = std::max(p[k], p[k - 1]);
}

// Between the knots the curve rises in proportion to the tile's clipped, normalised
// histogram; at each knot it meets the blended brightness curve.
void LtmLutGen::EqualiseSegments(int t, const Lut& blend, const LtmCentroidInfo& tile,
                                 const uint16_t* p, Lut* u) const {
  const uint16_t* b = tile.mono_grid;
  // The floor of 2 avoids a division by zero. With b[1] = 20 and b[3] = 50 the ratio is 0.4 and
  // b[3] passes the bound of about 16, so four knots are used.
  const bool four = b[1] / std::max<float>(b[3], 2.0f) > 0.35f && 32.0f * tile_mean_scale_ < b[3];
  const ClipLimits& lim = four ? kFourKnots : kFiveKnots;
  // The four-knot form leaves out p[1] and ends at 127; its fifth entry is not reached.
  const uint16_t knots[5] = {0, four ? p[2] : p[1], four ? p[3] : p[2], four ? uint16_t{127} : p[3],
                             p[4]};

  const float n = static_cast<float>(std::max<uint32_t>(tile_cnt_buf_[cur_idx_][t], 1));
  float h[kLocBins];
  for (int i = 0; i < kLocBins; ++i) h[i] = blended_tile_hist_[t][i] * 256.0f / n;

  u->fill(0);
  float acc = 0.0f;
  int start = 1;
  for (int j = 1; j < lim.knots; ++j) {
    // The last segment always ends at the top entry, so every entry is filled.
    const int end = (knots[j] >= 127 || j == lim.knots - 1) ? kLutLen - 1 : knots[j];
    const int len = end - start + 1;
    // Equal knots give a length of 0, as does any segment after one that already reached the top
    // entry.
    if (len <= 0) continue;
    float s[kLutLen];
    float sum = 0.0f;
    // Entry e takes its rise from bin e - 1, which leaves entry 0 at 0.
    for (int k = 0; k < len; ++k) sum += (s[k] = h[start - 1 + k]);
    float limited = 0.0f;
    for (int k = 0; k < len; ++k) {
      // Bins 8, 4, 2, 2 scale to 2, 1, 0.5, 0.5, and limits of 0.8 and 1.5 make them 1.5, 1, 0.8,
      // 0.8.
      s[k] = Clamp(s[k] * len / std::max(sum, 1.0f), lim.lower[j - 1], lim.upper[j - 1]);
      limited += s[k];
    }
    // Dividing by the clipped total makes up for what clipping added or removed: for that 4.1 and
    // a rise of 41 the step is 10, and the entries climb by 15, 10, 8 and 8.
    const float step = static_cast<float>(blend[end] - blend[start - 1]) / std::max(limited, 1.0f);
    for (int k = 0; k < len; ++k) {
      // acc stays unrounded from one segment to the next, so rounding errors do not build up along
      // the curve.
      acc += s[k] * step;
      (*u)[start + k] = RoundU16(acc);
    }
    start = end + 1;
  }
  (*u)[kLutLen - 1] = 256;
}

// Tiles outside the region take the curve of the nearest tile inside it.
void LtmLutGen::CopyNearestRoiTile() {
  for (int t = 0; t < kTiles; ++t) {
    if (tile_in_roi_[t]) continue;
    // Row and column are clamped separately: with a block of rows 2 to 4 and columns 3 to 5, the
    // tile at row 0, column 7 takes the curve from row 2, column 5.
    const int row = Clamp<int>(t / tiles_x_, row_first_, row_last_);
    const int col = Clamp<int>(t % tiles_x_, col_first_, col_last_);
    const int src = row * tiles_x_ + col;
    if (src != t && src < kTiles) target_lut_[t] = target_lut_[src];
  }
}

}  // namespace ltm
