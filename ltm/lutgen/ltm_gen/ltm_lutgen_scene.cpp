// Scene-change detection, histogram blending and the two histogram filters.

#include <algorithm>
#include <cmath>

#include "ltm/lutgen/common/hist_utils.h"
#include "ltm/lutgen/common/lutgen_scene.h"
#include "ltm/lutgen/ltm_gen/ltm_lutgen.h"
#include "ltm/lutgen/ltm_gen/ltm_lutgen_log.h"
#include "ltm/lutgen/ltm_gen/ltm_lutgen_math.h"

namespace ltm {
namespace {

// Stops at the shorter of n and the vector's length, and adds in 64 bits because the total of many
// 32-bit bins can pass 32 bits.
uint64_t Sum(const std::vector<uint32_t>& h, uint32_t n) {
  uint64_t s = 0;
  for (uint32_t i = 0; i < n && i < h.size(); ++i) s += h[i];
  return s;
}

// Rounding leaves a filtered histogram a little off its pixel count; the largest
// bin takes up the difference either way.
void KeepCount(uint64_t sum, uint32_t count, uint32_t* largest) {
  // The reduction is capped at the bin's own value, so the bin stops at 0 instead of wrapping.
  // With sum 1003, count 1000 and a largest bin of 2, the bin becomes 0 and the histogram still
  // holds 1001.
  if (sum < count) {
    *largest += static_cast<uint32_t>(count - sum);
  } else if (sum > count) {
    *largest -= static_cast<uint32_t>(std::min<uint64_t>(sum - count, *largest));
  }
}

// Sum over a tile's groups of |a - b|, as dre::SumAbsHistDiff gives it for the
// tile's histograms (saturated to 32 bits).
uint32_t SumAbsGroupDiff(const uint32_t* a, const uint32_t* b, int groups) {
  uint64_t diff = 0;
  // The operands are unsigned, so the smaller is taken from the larger; 3 - 5 would wrap to nearly
  // 2^32.
  for (int g = 0; g < groups; ++g) diff += a[g] > b[g] ? a[g] - b[g] : b[g] - a[g];
  return static_cast<uint32_t>(std::min<uint64_t>(diff, UINT32_MAX));
}

}  // namespace

// Flattens peaks and lifts sparse bins of the global histogram, keeping its count.
void LtmLutGen::GlobalHistFilter() {
  // The result is written back into the current slot, so whatever reads this slot after the call
  // sees filtered bins, not the raw ones.
  Hist& h = glb_hist_buf_[cur_idx_];
  const float total = static_cast<float>(roi_glb_sum_);
  float p[kGlbBins];
  // Both start values lie outside the 0 to 1 range of p. For an empty region each p is 0 / 0, a
  // NaN that fails both comparisons, so pmax stays below pmin and the function returns before it
  // divides by their difference.
  float pmax = -1000.0f, pmin = 1000.0f;
  uint32_t imax = 0;
  for (uint32_t i = 0; i < num_bins_; ++i) {
    p[i] = h[i] / total;
    if (p[i] > pmax) {
      pmax = p[i];
      imax = i;
    }
    if (p[i] < pmin) pmin = p[i];
  }
  // An even histogram has nothing to flatten (and would divide 0 by 0).
  if (!(pmax > pmin)) return;
  float q[kGlbBins];
  float t = 0.0f;
  for (uint32_t i = 0; i < num_bins_; ++i) {
    // The exponent below 1 narrows the gap to the peak, which itself stays at pmax. With pmin 0
    // and pmax 0.1, a bin at 0.01 becomes about 0.016, so the peak is 6.3 times as high instead of
    // 10. Bins equal to pmin become 0.
    q[i] = pmax * std::pow((p[i] - pmin) / (pmax - pmin), 0.8f);
    t += q[i];
  }
  uint64_t sum = 0;
  for (uint32_t i = 0; i < num_bins_; ++i) {
    // The factor total / t brings the reshaped shares, which no longer add up to 1, back to pixel
    // counts.
    h[i] = RoundU32((total / t) * q[i]);
    sum += h[i];
  }
  // The power curve keeps the order of the bins, so the imax found before filtering still names
  // the largest one.
  KeepCount(sum, roi_glb_sum_, &h[imax]);
}

// Both LocalSceneChangeDetection and SceneChangeProcess branch on this flag, so it has to be set
// before they run. With checksums disabled it is false and the full comparison takes place.
void LtmLutGen::CheckHistChecksum() {
  scene_.same_checksum =
      frame_.checksum_enable && checksum_buf_[cur_idx_] == checksum_buf_[prev_idx_];
}

void LtmLutGen::LocalSceneChangeDetection(const uint16_t& prev, const uint16_t& cur) {
  // Cleared ahead of the early return, so that a frame with an equal checksum reports no local
  // change rather than the maxima of an earlier frame.
  scene_.max_mean_move = 0;
  scene_.max_local_score = 0;
  if (scene_.same_checksum) {
    if (lut_log_mask_[lutgen::kLogScene]) LTMGEN_LOG_ALWAYS("LtmLog[%d][%d] = %d, 0", 4, 0, 0);
    return;
  }
  for (int t = 0; t < kTiles; ++t) {
    const double move = std::fabs(tile_mean_at_curve_[t] - tile_mean_[t]);
    scene_.max_mean_move = std::max(scene_.max_mean_move, RoundU16(move));
    const uint32_t d = SumAbsGroupDiff(&loc_group_sum_[cur][t * kLocGroups],
                                       &loc_group_sum_[prev][t * kLocGroups], kLocGroups);
    const uint64_t score = lutgen::Score255(d, tile_sum_buf_[cur][t]);
    // The maximum is taken and capped in 64 bits before the cast. A score of 300 becomes 255; cast
    // directly, it would turn into 44.
    scene_.max_local_score = static_cast<uint8_t>(
        std::min<uint64_t>(std::max<uint64_t>(scene_.max_local_score, score), 255));
  }
  const bool moved = scene_.max_mean_move >= lutgen::kRebuildMeanMove;
  // The rebuild request lasts only if UpdateSceneState then sees a static scene, since its other
  // cases overwrite update_state.
  if (moved) {
    converged_ = false;
    scene_.update_state = lutgen::kUpdateRebuild;
  }
  if (lut_log_mask_[lutgen::kLogScene])
    LTMGEN_LOG_ALWAYS("LtmLog[%d][%d] = %d, %d", 4, 0, scene_.max_mean_move, moved);
}

void LtmLutGen::SceneChangeProcess() {
  scene_.texture_flag = 0;
  uint8_t s = 0;
  // Mode 2 classifies even when the checksums match, because its texture_flag depends on a
  // median_mass_ratio measured from this frame. On the short path s stays 0 and prev_glb_hist_
  // keeps its contents.
  if (scene_.same_checksum && ui_protect_mode_ != 2) {
    scene_.scene_class = lutgen::kSceneStatic;
    if (lut_log_mask_[lutgen::kLogScene])
      LTMGEN_LOG_ALWAYS("LtmLog[%d][%d] = StaticScene, %d", 4, 1, 0);
  } else {
    s = ClassifyScene();
  }
  UpdateSceneState(s);
}

// Compares this cycle's global histogram with the last one's; returns the score.
uint8_t LtmLutGen::ClassifyScene() {
  const Hist& cur = glb_hist_buf_[cur_idx_];
  const uint64_t total = roi_glb_sum_;
  scene_.glb_diff =
      dre::SumAbsHistDiff(cur, glb_hist_buf_[prev_idx_], false, static_cast<int>(bins_log2_));
  // GlobalHist filters into the same buffer, and the whole of it is copied to prev_glb_hist_
  // below, so old values must not remain in bins this pass leaves alone.
  std::fill(median_hist_.begin(), median_hist_.end(), 0);
  HistMedianFilter(cur, 7, static_cast<int>(num_bins_), &median_hist_);
  // prev_glb_hist_ holds the filtered histogram left by the previous classification, so filtered
  // is compared with filtered. This has to come before the copy further down replaces it.
  scene_.median_diff =
      dre::SumAbsHistDiff(median_hist_, prev_glb_hist_, false, static_cast<int>(bins_log2_));
  const uint64_t mass = Sum(median_hist_, num_bins_);
  scene_.median_mass_ratio =
      static_cast<uint8_t>(std::min<uint64_t>(lutgen::Score255(mass, total), 255));
  // The flag allows UpdateSceneState to raise the scene score to the largest score of a single
  // tile.
  if (ui_protect_mode_ == 0 || (ui_protect_mode_ == 1 && max_ratio_ > 0.1f) ||
      (ui_protect_mode_ == 2 && scene_.median_mass_ratio >= 201)) {
    scene_.texture_flag = 1;
  }
  // A median-filtered histogram without mass (single levels, as on a black screen)
  // says nothing about change; the raw histograms decide alone then, so that the
  // first frame after Init is always recognised.
  const uint64_t raw = lutgen::Score255(scene_.glb_diff, total);
  // Taking the smaller score means both comparisons must show a change: raw 180 with filtered 12
  // scores 12.
  const uint64_t score =
      mass == 0 ? raw : std::min(lutgen::Score255(scene_.median_diff, mass), raw);
  const uint8_t s = static_cast<uint8_t>(std::min<uint64_t>(score, 255));
  std::copy(median_hist_.begin(), median_hist_.end(), prev_glb_hist_.begin());

  const char* name;
  // A full score is not enough for a first frame; the previous region must also have had no
  // pixels. Otherwise the same score goes through the ordinary thresholds.
  if (score >= 255 && prev_roi_glb_sum_ == 0) {
    scene_.scene_class = lutgen::kSceneFirst;
    name = "FirstFrame";
  } else if (s >= lutgen::kDifferentScore) {
    scene_.scene_class = lutgen::kSceneDifferent;
    name = "DifferentScene";
  } else if (s > lutgen::kStaticScore) {
    scene_.scene_class = lutgen::kSceneSimilar;
    name = "SimilarScene";
  } else {
    scene_.scene_class = lutgen::kSceneStatic;
    name = "StaticScene";
  }
  if (lut_log_mask_[lutgen::kLogScene]) {
    LTMGEN_LOG_ALWAYS("LtmLog[%d][%d] = %s, %d", 4, 1, name,
                      scene_.scene_class == lutgen::kSceneFirst ? 255 : s);
  }
  return s;
}

void LtmLutGen::UpdateSceneState(uint8_t s) {
  switch (scene_.scene_class) {
    case lutgen::kSceneSimilar:
      // Only a similar frame that arrives with no hold running starts one. Further similar frames
      // during a hold neither extend it nor reset the score and static_count.
      if (scene_.similar_hold == 0 && scene_.different_hold == 0) {
        converged_ = false;
        scene_.static_count = 0;
        scene_.similar_hold = lutgen::kSimilarHold;
        scene_.scene_score = s;
      }
      scene_.update_state = lutgen::kUpdateSimilar;
      break;
    case lutgen::kSceneDifferent:
      converged_ = false;
      scene_.different_hold = lutgen::kDifferentHold;
      scene_.static_count = 0;
      // A different scene supersedes a similar one, so its hold replaces whatever was still
      // running.
      scene_.similar_hold = 0;
      scene_.scene_score = s;
      scene_.update_state = lutgen::kUpdateDifferent;
      break;
    case lutgen::kSceneFirst:
      converged_ = false;
      scene_.different_hold = 0;
      scene_.static_count = 0;
      scene_.similar_hold = 0;
      scene_.scene_score = 255;
      scene_.update_state = lutgen::kUpdateDifferent;
      break;
    // A static scene leaves update_state alone, which preserves a rebuild requested by
    // LocalSceneChangeDetection.
    default:
      break;
  }
  if (lut_log_mask_[lutgen::kLogScene])
    LTMGEN_LOG_ALWAYS("LtmLog[%d][%d] = %d", 4, 2, scene_.update_state);

  if (scene_.different_hold != 0 || scene_.similar_hold != 0 ||
      scene_.update_state != lutgen::kUpdateNone) {
    // With the texture flag set, s = 20 and a strongest tile of 90 give x = 90. The score can only
    // rise while a hold or an update is active.
    const uint8_t x =
        scene_.texture_flag && scene_.max_local_score > s ? scene_.max_local_score : s;
    scene_.scene_score = std::max(scene_.scene_score, x);
  } else if (converged_ && scene_.scene_class == lutgen::kSceneStatic) {
    // The score drops to 0 only once the curves have converged; until then a static scene keeps
    // the last score.
    scene_.scene_score = 0;
  }
  // Counted before the two NextHold calls, so that both already take this frame into account.
  if (scene_.scene_class == lutgen::kSceneStatic) ++scene_.static_count;

  scene_.different_hold = lutgen::NextHold(scene_.different_hold, scene_.static_count);
  scene_.similar_hold = lutgen::NextHold(scene_.similar_hold, scene_.static_count);
  if (lut_log_mask_[lutgen::kLogScene]) {
    LTMGEN_LOG_ALWAYS("LtmLog[%d][%d] = %d, %d, %d", 4, 3, scene_.static_count,
                      scene_.different_hold, scene_.similar_hold);
  }
}

// Tiles whose content moved take the global histogram, scaled to their pixel count,
// in proportion to how far they moved.
void LtmLutGen::BlendLocGlbHist(const uint16_t& /*prev*/, const uint16_t& cur) {
  // After a scene cut the tiles keep their own histograms, without any share of the global one.
  if (scene_.scene_class == lutgen::kSceneDifferent || scene_.scene_class == lutgen::kSceneFirst) {
    const uint32_t* tiles = TileHists(static_cast<uint8_t>(cur));
    for (int t = 0; t < kTiles; ++t) {
      std::copy(tiles + t * kLocBins, tiles + (t + 1) * kLocBins, blended_tile_hist_[t].begin());
    }
    return;
  }
  const Hist& glb = glb_hist_buf_[cur];
  // Global bins per tile bin: 2 for a 256-bin histogram, where g[10] sums bins 20 and 21, and 1
  // for a 128-bin one.
  const uint32_t group = 1u << (bins_log2_ - 7);
  uint32_t g[kLocBins];
  for (int b = 0; b < kLocBins; ++b) {
    uint64_t sum = 0;
    for (uint32_t i = 0; i < group; ++i) sum += glb[b * group + i];
    g[b] = static_cast<uint32_t>(std::min<uint64_t>(sum, UINT32_MAX));
  }
  for (int t = 0; t < kTiles; ++t) {
    // The divisor is about 0.996, so a mean that moved by half a bin gives a of about 0.5, and a
    // move of one bin or more replaces the tile's histogram entirely.
    const float a = std::min(
        std::fabs(tile_mean_at_phase3_[t] - tile_mean_[t]) / (2.0f * tile_mean_scale_), 1.0f);
    // A region without pixels gives no share of the global histogram.
    const float r = roi_glb_sum_ == 0 ? 0.0f
                                      : static_cast<float>(tile_cnt_buf_[cur][t]) /
                                            static_cast<float>(roi_glb_sum_);
    const uint32_t* loc = TileHists(static_cast<uint8_t>(cur)) + t * kLocBins;
    Hist& out = blended_tile_hist_[t];
    for (int b = 0; b < kLocBins; ++b) {
      // Both parts are sized to the tile's pixel count, so the mix keeps that count apart from
      // rounding, which LocalHistFilter evens out.
      const float v = (1.0f - a) * static_cast<float>(loc[b]) + r * (a * static_cast<float>(g[b]));
      out[b] = RoundU32(v);
    }
  }
}

// Smooths each blended tile histogram with the 13-tap kernel, keeping its count.
void LtmLutGen::LocalHistFilter() {
  // k[0] is the centre tap and k[1] to k[6] each serve both sides, which makes 13 taps.
  const uint16_t* k = &hist_smooth_kernel_[10];
  for (int t = 0; t < kTiles; ++t) {
    Hist& h = blended_tile_hist_[t];
    // Kept apart from h, because later bins still need their neighbours' unsmoothed values.
    uint32_t y[kLocBins];
    for (int i = 0; i < kLocBins; ++i) {
      // 512 is half the divisor 1024, so the division rounds to nearest: 1536 gives 2 and 1535
      // gives 1.
      uint64_t acc = uint64_t{k[0]} * h[i] + 512;
      for (int d = 1; d <= 6; ++d) {
        // Outside the histogram the position mirrored about i stands in.
        const int lo = i - d >= 0 ? i - d : i + d;
        const int hi = i + d < kLocBins ? i + d : i - d;
        // At i = 2 and d = 5 both lo and hi are 7, so that bin counts twice and the edge bins
        // still receive the full kernel weight.
        acc += uint64_t{k[d]} * (uint64_t{h[lo]} + h[hi]);
      }
      y[i] = static_cast<uint32_t>(std::min<uint64_t>(acc / 1024, UINT32_MAX));
    }
    int imax = 6;
    auto visit = [&](int from, int to) {
      for (int i = from; i <= to; ++i) {
        // The >= lets the bin visited last win a tie, so the order of the three visits matters:
        // equal maxima at 40 and 3 select 3, and a flat histogram selects 127.
        if (y[i] >= y[imax]) imax = i;
      }
    };
    visit(6, 121);
    visit(0, 5);
    visit(122, 127);
    uint64_t sum = 0;
    for (int i = 0; i < kLocBins; ++i) sum += y[i];
    KeepCount(sum, tile_cnt_buf_[cur_idx_][t], &y[imax]);
    uint64_t weighted = 0;
    for (int i = 0; i < kLocBins; ++i) {
      h[i] = y[i];
      weighted += uint64_t{y[i]} * static_cast<uint32_t>(i);
    }
    // Replaces the sum with that of the smoothed bins. TileCurve divides it by the pixel count to
    // get the tile's mean, so this filter has to run first.
    tile_sum_buf_[cur_idx_][t] = weighted;
  }
}

}  // namespace ltm
