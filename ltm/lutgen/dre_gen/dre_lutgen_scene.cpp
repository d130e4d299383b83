// How much the picture changed since the last cycle (phase 0), the blend of each tile
// histogram toward the global one (phase 1), and the temporal filter with its
// convergence test (phase 3).

#include <algorithm>
#include <cmath>

#include "ltm/lutgen/common/hist_utils.h"
#include "ltm/lutgen/common/lutgen_scene.h"
#include "ltm/lutgen/dre_gen/dre_lutgen.h"
#include "ltm/lutgen/dre_gen/dre_lutgen_log.h"

namespace dre {

// An equal checksum short-cuts both comparisons that follow: LocalSceneChangeDetection returns
// early and SceneChangeProcess takes the frame as static without calling ClassifyScene. With
// checksums disabled the result is false, so the histograms are compared in full.
void DreLutGen::CheckHistChecksum() {
  scene_.same_checksum =
      frame_.checksum_enable && checksum_buf_[cur_idx_] == checksum_buf_[prev_idx_];
}

// Keeps the worst tile's mean movement and histogram score. Both maxima are zeroed before the
// early return, so an unchanged frame cannot carry the previous frame's values into
// SceneChangeProcess.
void DreLutGen::LocalSceneChangeDetection(const uint16_t& prev, const uint16_t& cur) {
  const bool log = lut_log_mask_.test(lutgen::kLogScene);
  scene_.max_mean_move = 0;
  scene_.max_local_score = 0;
  if (scene_.same_checksum) {
    if (log) DRE_LOG_ALWAYS("LtmLog[%d][%d] = %d, 0", 4, 0, 0);
    return;
  }
  for (int t = 0; t < kTiles; ++t) {
    // Tile sums are outside input: a mean far beyond the 128 bins still fits.
    const double move = std::fabs(double{tile_mean_at_curve_[t]} - double{tile_mean_[t]}) + 0.5;
    // The 0.5 added above makes this truncation a rounding: means of 10.0 and 12.6 give 3.1 and so
    // 3. The limit comes before the cast because converting a larger value to uint16_t is
    // undefined.
    const uint16_t m = static_cast<uint16_t>(std::min(move, 65535.0));
    scene_.max_mean_move = std::max(scene_.max_mean_move, m);
    const uint32_t d = SumAbsHistDiff(loc_hist_buf_[cur][t], loc_hist_buf_[prev][t], true, 7);
    const uint64_t score = lutgen::Score255(d, tile_sum_buf_[cur][t]);
    // The maximum is taken and capped in 64 bits before narrowing; a score of 256 cast directly
    // would become 0.
    scene_.max_local_score = static_cast<uint8_t>(
        std::min<uint64_t>(255, std::max<uint64_t>(scene_.max_local_score, score)));
  }
  const bool moved = scene_.max_mean_move >= lutgen::kRebuildMeanMove;
  // A moved mean requests a rebuild even if the global histogram looks static. ApplySceneClass
  // leaves this state alone for a static scene but replaces it for a similar, different or first
  // one.
  if (moved) {
    converged_ = false;
    scene_.update_state = lutgen::kUpdateRebuild;
  }
  if (log) DRE_LOG_ALWAYS("LtmLog[%d][%d] = %d, %d", 4, 0, scene_.max_mean_move, moved ? 1 : 0);
}

// Classifies the global change; returns the score of this frame (0..255).
uint8_t DreLutGen::ClassifyScene() {
  const bool log = lut_log_mask_.test(lutgen::kLogScene);
  const std::vector<uint32_t>& cur = glb_hist_buf_[cur_idx_];
  scene_.glb_diff =
      SumAbsHistDiff(cur, glb_hist_buf_[prev_idx_], false, static_cast<int>(bins_log2_));
  // The change is measured twice, on the raw histograms and on their median-filtered forms, and
  // the smaller score counts, so a difference must show in both to be taken as a scene change.
  std::fill(median_hist_.begin(), median_hist_.end(), 0);
  ltm::HistMedianFilter(cur, 7, static_cast<int>(num_bins_), &median_hist_);
  const uint32_t fd =
      SumAbsHistDiff(median_hist_, prev_glb_hist_, false, static_cast<int>(bins_log2_));
  uint64_t mass = 0;
  // The filtered difference is scored against the filtered histogram's own total, as the median
  // can change the sum of the bins.
  for (uint32_t i = 0; i < num_bins_; ++i) mass += median_hist_[i];
  scene_.texture_flag = max_ratio_ > 0.1f;
  const uint64_t a = lutgen::Score255(fd, mass);
  const uint64_t b = lutgen::Score255(scene_.glb_diff, roi_glb_sum_);
  const uint8_t score = static_cast<uint8_t>(std::min<uint64_t>({a, b, 255}));
  // Replaced only after fd has been computed from it. Frames with an equal checksum do not come
  // here, so this holds the smoothed histogram of the last frame that was classified.
  prev_glb_hist_ = median_hist_;
  // A first frame needs both uncapped scores at 255 or more and an empty previous region. The test
  // stands ahead of the threshold tests so that such a frame is not classed by its score alone.
  if (std::min(a, b) >= 255 && prev_roi_glb_sum_ == 0) {
    scene_.scene_class = kSceneFirst;
    scene_.scene_score = static_cast<uint8_t>(std::min<uint32_t>(scene_.glb_diff, 255));
    if (log) DRE_LOG_ALWAYS("LtmLog[%d][%d] = FirstFrame, %d", 4, 1, score);
  } else if (score >= lutgen::kDifferentScore) {
    scene_.scene_class = kSceneDifferent;
    if (log) DRE_LOG_ALWAYS("LtmLog[%d][%d] = DifferentScene, %d", 4, 1, score);
  } else if (score <= lutgen::kStaticScore) {
    scene_.scene_class = kSceneStatic;
    if (log) DRE_LOG_ALWAYS("LtmLog[%d][%d] = StaticScene, %d", 4, 1, score);
  } else {
    scene_.scene_class = kSceneSimilar;
    if (log) DRE_LOG_ALWAYS("LtmLog[%d][%d] = SimilarScene, %d", 4, 1, score);
  }
  return score;
}

// Turns the class into holds, score and update state. A static scene changes nothing here, so a
// rebuild requested by LocalSceneChangeDetection survives.
void DreLutGen::ApplySceneClass(uint8_t score) {
  switch (scene_.scene_class) {
    case kSceneSimilar:
      // A hold starts only when none is running. Further similar frames during a hold refresh the
      // update state but neither restart the hold nor clear the static count.
      if (scene_.similar_hold == 0 && scene_.different_hold == 0) {
        converged_ = false;
        scene_.different_hold = 0;
        scene_.static_count = 0;
        scene_.similar_hold = lutgen::kSimilarHold;
        scene_.scene_score = score;
      }
      scene_.update_state = lutgen::kUpdateSimilar;
      break;
    case kSceneDifferent:
    case kSceneFirst: {
      // A first frame has nothing to hold against and follows at full speed.
      const bool first = scene_.scene_class == kSceneFirst;
      converged_ = false;
      scene_.static_count = 0;
      scene_.similar_hold = 0;
      scene_.different_hold = first ? 0 : lutgen::kDifferentHold;
      scene_.scene_score = first ? 255 : score;
      scene_.update_state = lutgen::kUpdateDifferent;
      break;
    }
    default:
      break;
  }
}

// Must follow the update of static_count for this frame, because both holds are stepped from that
// count.
void DreLutGen::UpdateHolds() {
  scene_.different_hold = lutgen::NextHold(scene_.different_hold, scene_.static_count);
  scene_.similar_hold = lutgen::NextHold(scene_.similar_hold, scene_.static_count);
}

void DreLutGen::SceneChangeProcess() {
  const bool log = lut_log_mask_.test(lutgen::kLogScene);
  // Cleared here because ClassifyScene, which sets it, is skipped when the checksums match.
  scene_.texture_flag = 0;
  uint8_t score = 0;
  if (scene_.same_checksum) {
    scene_.scene_class = kSceneStatic;
    if (log) DRE_LOG_ALWAYS("LtmLog[%d][%d] = StaticScene, %d", 4, 1, 0);
  } else {
    score = ClassifyScene();
  }
  ApplySceneClass(score);
  if (log) DRE_LOG_ALWAYS("LtmLog[%d][%d] = %d", 4, 2, scene_.update_state);
  // While a hold runs or an update is pending, the score can only rise. With 90 stored, a global
  // score of 40 and a local one of 60 on a textured frame, x is 60 and 90 stays.
  if (scene_.different_hold != 0 || scene_.similar_hold != 0 ||
      scene_.update_state != lutgen::kUpdateNone) {
    const uint8_t x = scene_.texture_flag ? std::max(scene_.max_local_score, score) : score;
    scene_.scene_score = std::max(scene_.scene_score, x);
  } else if (converged_ && scene_.scene_class == kSceneStatic) {
    // The score drops to 0 only once the curves have converged on a static scene; until then the
    // filter keeps the speed that the last change gave it.
    scene_.scene_score = 0;
  }
  if (scene_.scene_class == kSceneStatic)
    scene_.static_count = static_cast<uint16_t>(std::min(scene_.static_count + 1, 0xFFFF));
  UpdateHolds();
  if (log)
    DRE_LOG_ALWAYS("LtmLog[%d][%d] = %d, %d, %d", 4, 3, scene_.static_count, scene_.different_hold,
                   scene_.similar_hold);
}

// After a cut or on a first frame each tile keeps its own histogram unmixed. Otherwise it is drawn
// toward the global shape as its mean moves away from the one recorded at phase 3.
void DreLutGen::BlendLocGlbHist(const uint16_t&, const uint16_t& cur) {
  if (scene_.scene_class == kSceneDifferent || scene_.scene_class == kSceneFirst) {
    for (int t = 0; t < kTiles; ++t)
      std::copy(loc_hist_buf_[cur][t].begin(), loc_hist_buf_[cur][t].end(),
                blended_tile_hist_[t].begin());
    return;
  }
  const std::vector<uint32_t>& glb = glb_hist_buf_[cur_idx_];
  // Global bins per tile bin: 256 global bins (log2 of 8) give 2, and 128 give 1. The shift needs
  // bins_log2_ to be at least 7.
  const int group = 1 << (bins_log2_ - 7);
  uint32_t g128[kLocBins];
  for (int b = 0; b < kLocBins; ++b) {
    uint64_t sum = 0;
    for (int k = 0; k < group; ++k) sum += glb[b * group + k];
    g128[b] = static_cast<uint32_t>(std::min<uint64_t>(sum, UINT32_MAX));
  }
  for (int t = 0; t < kTiles; ++t) {
    // The global share grows linearly and is full at a movement of twice tile_mean_scale_; with a
    // scale of 4, a movement of 2 gives 0.25.
    const float w = std::min(
        std::fabs(tile_mean_at_phase3_[t] - tile_mean_[t]) / (2.0f * tile_mean_scale_), 1.0f);
    // Without region pixels the global shape has nothing to scale to.
    const float r = roi_glb_sum_ == 0 ? 0.0f
                                      : static_cast<float>(tile_cnt_buf_[cur][t]) /
                                            static_cast<float>(roi_glb_sum_);
    for (int b = 0; b < kLocBins; ++b) {
      // r brings the global counts down to the tile's size. With w = 0.25, r = 0.01, a local bin
      // of 8 and a global bin of 500, the result is 6 + 1.25 = 7.25, stored as 7.
      const float v = (1.0f - w) * static_cast<float>(loc_hist_buf_[cur][t][b]) +
                      r * (w * static_cast<float>(g128[b]));
      blended_tile_hist_[t][b] = RoundSaturate(v, UINT32_MAX);
    }
  }
}

void DreLutGen::GetTemporalFilterCoefficient(uint16_t* keep, uint16_t* weight) {
  TemporalWeightInputs in;
  in.scene_class = scene_.scene_class;
  in.scene_score = scene_.scene_score;
  in.lut_max_diff = scene_.lut_max_diff;
  in.converged = converged_;
  in.update_state = scene_.update_state;
  in.step_size_one = temporal_filter_step_size_one_;
  in.speed_table = &temporal_filter_speed_table_;
  in.similar_scene_update_coeff = similar_scene_update_coeff_;
  in.different_scene_update_coeff = different_scene_update_coeff_;
  const TemporalWeight w = GetTemporalWeight(in, &scene_.speed_step_acc);
  *weight = w.weight;
  // On an overrun the weight is 0 and *keep stays as the caller set it, so the filter pass leaves
  // the published curves where they are.
  if (w.table_overrun) {
    DRE_LOGE("x_index is larger than temporal_filter_speeds table size");
    return;
  }
  *keep = static_cast<uint16_t>(1024 - w.weight);
  if (lut_log_mask_.test(lutgen::kLogScene))
    DRE_LOG_ALWAYS("LtmLog[%d][%d] = %d, %d, %d, %d", 4, 4, scene_.scene_score, scene_.lut_max_diff,
                   scene_.speed_step_acc, *weight);
}

// The difference is measured before the pass because the weight depends on it. CheckConvergence
// reads the same value, so a pass that reaches the target does not yet count as converged.
void DreLutGen::TemporalFilter() {
  scene_.lut_max_diff = MaxLutDiff(target_lut_, output_lut_);
  uint16_t keep = 1024, weight = 0;
  GetTemporalFilterCoefficient(&keep, &weight);
  TemporalFilterPass(target_lut_, weight, &lut_accumulator_, &output_lut_);
}

void DreLutGen::CheckConvergence() {
  converged_ = false;
  int c = 0;
  if (!InOffPending()) {
    if (scene_.lut_max_diff == 0 && scene_.different_hold == 0 && scene_.similar_hold == 0 &&
        scene_.sat_update == 0) {
      c = 1;
      // Steps left over from this transition are dropped, so the next one starts its accumulation
      // from zero.
      scene_.speed_step_acc = 0;
      converged_ = true;
    }
    if (scene_.different_hold == 0 && scene_.similar_hold == 0 &&
        scene_.static_count >= lutgen::kStaticFramesToCut)
      scene_.static_count = 0;
  } else if (scene_.sat_update == 0) {
    c = 1;
    scene_.speed_step_acc = 0;
    converged_ = true;
  }
  if (lut_log_mask_.test(lutgen::kLogScene))
    DRE_LOG_ALWAYS("LtmLog[%d][%d] = %d, %d", 4, 5, scene_.lut_max_diff, c);
}

}  // namespace dre
