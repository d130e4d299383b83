// The frame pipeline: input checks and copies, the phase schedule, per-tile statistics,
// the order of the stages and the output.

#include <cerrno>
#include <cstring>

#include "ltm/lutgen/common/lutgen_scene.h"
#include "ltm/lutgen/common/lutgen_trace_section.h"
#include "ltm/lutgen/dre_gen/dre_lutgen.h"
#include "ltm/lutgen/dre_gen/dre_lutgen_log.h"

namespace dre {

namespace {

// Element counts, not bytes; the memcpy calls below multiply by the element size.
constexpr uint32_t kGlbLen = 256, kLocLen = 4096, kTileLen = 32;

}  // namespace

int CheckSwImageConfig(const LtmSwInput& in) { return lutgen::CheckSwImageConfig(in, "DreLutGen"); }

int CheckRoi(const LtmSwInput& in) {
  // A disabled ROI is accepted without looking at its fields. When enabled, both tests run, so one
  // bad frame logs both problems.
  if (!in.enable) return 0;
  int ret = 0;
  if (!lutgen::RoiInsideImage(in)) {
    DRE_LOGE("invalid ROI: enable %d, ROI[x,y,w,h]: [%u, %u, %u, %u], image[w,h]: [%u, %u]",
             in.enable, in.x, in.y, in.w, in.h, in.width, in.height);
    ret = -EINVAL;
  }
  if (!lutgen::TilePhasesValid(in)) {
    DRE_LOGE("Invalid phase_init_x %u, phase_init_y %u, phase_inc_x %u, phase_inc_y %u",
             in.phase_init_x, in.phase_init_y, in.phase_inc_x, in.phase_inc_y);
    ret = -EINVAL;
  }
  return ret;
}

// Runs one frame: choose the phases, take the input if this frame analyses, then compute and
// publish. Histograms are read only on the analyse phase; the other frames work from the
// generator's own copies.
int DreLutGen::ProcessHistogram(const LtmPayload& in, LtmPayload* out) {
  lutgen::TraceSection trace("DreLutGen", "ProcessHistogram");
  int ret = SetPhase(n_phase_);
  if (ret != 0) {
    DRE_LOGE("Failed to set phase, ret %d", ret);
    return ret;
  }
  if (phase_flags_.test(lutgen::kPhaseAnalyse)) {
    ret = ExtractImageData(in);
    // Returning here leaves frame_count_ unadvanced, so the next call tries the analyse phase
    // again.
    if (ret != 0) {
      DRE_LOGI("Failed to extract image data, ret %d", ret);
      return ret;
    }
  }
  // Without a usable output the frame does no LUT work but still counts and returns 0, so the
  // schedule moves on.
  if (ExtractReturnData(out) == 0) GenerateLUT();
  // The output belongs to the caller and is valid only during this call.
  output_ = nullptr;
  frame_.DropArrays();
  frame_count_ += 1;
  return 0;
}

// Spreads the phases over a cycle of n frames: phase k runs on frame k x n / 4, rounded down. With
// n = 1 they share one frame, n = 2 pairs them as 0, 0, 1, 1, n = 4 gives one each, and n = 8 uses
// frames 0, 2, 4, 6 and leaves the odd ones idle.
int DreLutGen::SetPhase(uint32_t n) {
  if (n == 0) {
    DRE_LOGE("Invalid num of phases %u", n);
    return -EINVAL;
  }
  phase_flags_.reset();
  const uint32_t f = frame_count_ % n;
  const float d = 4.0f / static_cast<float>(n);
  for (int k = 0; k < kPhases; ++k)
    if (f == static_cast<uint32_t>(static_cast<float>(k) / d)) phase_flags_.set(k);
  return 0;
}

int DreLutGen::ExtractImageData(const LtmPayload& in) {
  const LtmSwInput* input = in.As<LtmSwInput>();
  if (input == nullptr) {
    DRE_LOGE("Invalid sw_image_config %p, array_size %u",
             in.size == sizeof(LtmSwInput) ? in.data : nullptr,
             in.size == sizeof(LtmSwInput) ? in.array_size : 0);
    return -EINVAL;
  }
  int ret = CheckSwImageConfig(*input);
  if (ret != 0) {
    DRE_LOGI("Failed to check sw image config, ret %d", ret);
    return ret;
  }
  if (CheckRoi(*input) != 0) {
    DRE_LOGE("Failed to check ROI");
    return -EINVAL;
  }
  // Take reports a change that needs a fresh start. Analysis runs only when the count is a
  // multiple of the cycle length, so setting it to 0 does not shift the current phase.
  if (frame_.Take(*input)) {
    frame_count_ = 0;
    scene_.update_state = lutgen::kUpdateRebuild;
  }
  // Landscape uses 8 x 4 tiles, portrait and square 4 x 8; the total stays 32.
  tiles_x_ = input->width > input->height ? 8 : 4;
  tiles_y_ = input->width > input->height ? 4 : 8;
  // The copy goes to the current slot and leaves the other one, with the previous cycle's data,
  // for comparison. If the sum check then fails, the retry simply overwrites this slot.
  std::memcpy(glb_hist_buf_[write_idx_].data(), frame_.hist_glb, kGlbLen * sizeof(uint32_t));
  for (int t = 0; t < kTiles; ++t)
    std::memcpy(loc_hist_buf_[write_idx_][t].data(), frame_.hist_loc + t * kLocBins,
                kLocBins * sizeof(uint32_t));
  return SumHistograms(*input);
}

int DreLutGen::SumHistograms(const LtmSwInput& input) {
  // Totals are kept in 64 bits, so overflow is ruled out before they are narrowed for the log and
  // for glb_hist_sum_.
  const lutgen::BinSum glb = lutgen::SumBins(frame_.hist_glb, kGlbLen);
  if (glb.total > UINT32_MAX) {
    DRE_LOGI("glb_hist_sum overflow, hist_glb[%d] %u, glb_hist_sum %u",
             static_cast<int>(glb.overflow_at), frame_.hist_glb[glb.overflow_at], glb.before);
    return -EOVERFLOW;
  }
  const lutgen::BinSum loc = lutgen::SumBins(frame_.hist_loc, kLocLen);
  if (loc.total > UINT32_MAX) {
    const uint32_t k = loc.overflow_at;
    DRE_LOGI("local_hist_sum overflow, i %d, j %d, hist_loc %u, local_hist_sum %u",
             static_cast<int>(k / kLocBins), static_cast<int>(k % kLocBins), frame_.hist_loc[k],
             loc.before);
    return -EOVERFLOW;
  }
  const uint32_t pixels = input.width * input.height;
  // Each pixel must be counted once in both histograms; a mismatch is reported with the same code
  // as an overflow.
  if (glb.total != loc.total || glb.total != pixels) {
    DRE_LOGI("hist sum mismatch, glb_hist_sum %u, local_hist_sum %u, image [%u, %u]",
             static_cast<uint32_t>(glb.total), static_cast<uint32_t>(loc.total), input.width,
             input.height);
    return -EOVERFLOW;
  }
  glb_hist_sum_ = static_cast<uint32_t>(glb.total);
  return 0;
}

int DreLutGen::ExtractReturnData(const LtmPayload* out) {
  if (out == nullptr) {
    DRE_LOGE("Invalid config_payload nullptr");
    return -EINVAL;
  }
  LtmOutput* output = out->As<LtmOutput>();
  if (output == nullptr) {
    const bool size_ok = out->size == sizeof(LtmOutput);
    DRE_LOGE("Failed to get payload, ret %d, array_size %u, return_struct %p",
             size_ok ? 0 : -EINVAL, size_ok ? out->array_size : 0, size_ok ? out->data : nullptr);
    return -EINVAL;
  }
  // GenerateLUT writes through vlut without testing it, so output_ is set only once this has
  // passed.
  if (output->vlut == nullptr) {
    DRE_LOGE("Invalid nullptr for vlut");
    return -EINVAL;
  }
  output_ = output;
  return 0;
}

// Fills the slot's tile counts and sums, either from the local bins or from the caller's arrays.
// The sum weights each count by its bin: 3 pixels in bin 10 and 1 in bin 20 give count 4 and sum
// 50. The difference counts come from the caller in both cases.
void DreLutGen::HistSatCheck(bool from_hist) {
  const int w = write_idx_;
  if (from_hist) {
    for (int t = 0; t < kTiles; ++t) {
      uint64_t count = 0, sum = 0;
      for (int b = 0; b < kLocBins; ++b) {
        count += loc_hist_buf_[w][t][b];
        sum += uint64_t{loc_hist_buf_[w][t][b]} * b;
      }
      tile_cnt_buf_[w][t] = static_cast<uint32_t>(count);  // bounded by the sum check
      tile_sum_buf_[w][t] = static_cast<uint32_t>(sum > UINT32_MAX ? UINT32_MAX : sum);
    }
  } else {
    std::memcpy(tile_cnt_buf_[w].data(), frame_.tile_cnt, kTileLen * sizeof(uint32_t));
    std::memcpy(tile_sum_buf_[w].data(), frame_.tile_sum, kTileLen * sizeof(uint32_t));
  }
  std::memcpy(tile_cnt_diff_buf_[w].data(), frame_.tile_cnt_diff, kTileLen * sizeof(uint32_t));
}

// An empty tile gets mean and ratio 0 instead of a division by zero. With count 4 and sum 50 the
// mean is 12.5; 1 differing pixel of those 4 gives ratio 0.25.
void DreLutGen::TileStatistics() {
  max_ratio_ = 0.0f;
  cur_idx_ = read_idx_;
  prev_idx_ = static_cast<uint8_t>(1 - read_idx_);
  for (int t = 0; t < kTiles; ++t) {
    const uint32_t count = tile_cnt_buf_[cur_idx_][t];
    const float c = static_cast<float>(count);
    tile_mean_[t] = count ? static_cast<float>(tile_sum_buf_[cur_idx_][t]) / c : 0.0f;
    tile_ratio_[t] = count ? static_cast<float>(tile_cnt_diff_buf_[cur_idx_][t]) / c : 0.0f;
    if (tile_ratio_[t] > max_ratio_) max_ratio_ = tile_ratio_[t];
  }
}

void DreLutGen::GenerateLUT() {
  if (phase_flags_.test(lutgen::kPhaseAnalyse)) {
    HistSatCheck(frame_.tile_stats_from_hist != 0);
    // Must come before MainProcess: it sets the ROI sum and bin count, and for a partial ROI it
    // also receives the slot's global histogram to build.
    RoiProcess(&glb_hist_buf_[write_idx_]);
    if (frame_.checksum_enable) checksum_buf_[write_idx_] = frame_.checksum;
    TileStatistics();
  }
  MainProcess();
  if (phase_flags_.test(lutgen::kPhaseOutput)) {
    // Flipped only after MainProcess has compared the slots: the one just used becomes the
    // previous one, and the next analysis writes to the other.
    write_idx_ = read_idx_ = static_cast<uint8_t>(1 - read_idx_);
    prev_roi_glb_sum_ = roi_glb_sum_;
    tile_mean_at_phase3_ = tile_mean_;
    output_->needs_apply = 1;
    // The caller's buffer never overlaps the generator's curves.
    const uint16_t* __restrict lut = output_lut_.entries.data();
    uint8_t* __restrict vlut = output_->vlut;
    for (int k = 0; k < TileLuts::kEntries; ++k)
      vlut[k] = static_cast<uint8_t>(lut[k] > 255 ? 255 : lut[k]);
    // Makes PublishOutput copy the rows; on other phases that depends on the flag already in the
    // caller's record.
    output_->pcc_valid = 1;
  }
  PublishOutput();
}

void DreLutGen::PublishOutput() {
  if (output_->pcc_valid) {
    LTMDRIVER::MivoPccChannel* rows[] = {&output_->pcc.r, &output_->pcc.g, &output_->pcc.b};
    for (int c = 0; c < 3; ++c) {
      const PccRow& k = pcc_coeff_[c];
      *rows[c] = {k[0], k[1], k[2], k[3], k[4], k[5], k[6], k[7], k[8], k[9], k[10]};
    }
  }
  output_->converged = converged_;
  // Stays 0 unless the checksum bit is set; scene_.lut_checksum keeps its last value for
  // GetRuntimeResult.
  output_->checksum = 0;
  if (lut_log_mask_.test(lutgen::kLogChecksum)) {
    scene_.lut_checksum = CheckLutSum();
    output_->checksum = scene_.lut_checksum;
    DRE_LOG_ALWAYS("LtmCheckSum = %d", static_cast<int32_t>(scene_.lut_checksum));
  }
  if (lut_log_mask_.test(lutgen::kLogPccGain)) CheckPccGain();
  if (lut_log_mask_.test(lutgen::kLogPccConfig)) DumpPccConfig(&output_->pcc);
}

// Sums signed differences from the reference curve, so an output equal to it gives 0. A negative
// sum wraps: -5 is returned as 4294967291 and logged as -5 by PublishOutput.
uint32_t DreLutGen::CheckLutSum() const {
  int64_t sum = 0;
  for (int t = 0; t < kTiles; ++t)
    for (int i = 0; i < kLutEntries; ++i) sum += int{output_lut_[t][i]} - int{reference_lut_[i]};
  return static_cast<uint32_t>(static_cast<int32_t>(sum));
}

float DreLutGen::CheckPccGain() const {
  DRE_LOG_ALWAYS("LtmCheckSGain = %f", static_cast<double>(pcc_gain_));
  return pcc_gain_;
}

bool DreLutGen::InOffPending() const {
  return current_state_ == states_[ltm::kLtmStateOffPending].get();
}

void DreLutGen::MainProcess() {
  const bool p0 = phase_flags_.test(lutgen::kPhaseAnalyse),
             p1 = phase_flags_.test(lutgen::kPhaseCurves);
  const bool p2 = phase_flags_.test(lutgen::kPhaseFilter),
             p3 = phase_flags_.test(lutgen::kPhaseOutput);
  if (p0 && lut_log_mask_.any()) DRE_LOG_ALWAYS("LtmLog > 0");
  if (p0 && lut_log_mask_.test(lutgen::kLogLocalHist)) DumpLocalHist();
  if (p0 && lut_log_mask_.test(lutgen::kLogTileStats)) DumpTileStats();
  // While turning off is pending, scene detection and curve building are skipped, but the output
  // phase below still runs the filter and the convergence check.
  if (!InOffPending()) {
    if (p0) {
      CheckHistChecksum();
      // Detection and scene processing come first because the test on update_state below must see
      // this frame's decision.
      LocalSceneChangeDetection(prev_idx_, cur_idx_);
      SceneChangeProcess();
    }
    if (scene_.update_state != lutgen::kUpdateNone) {
      if (p1) {
        BlendLocGlbHist(prev_idx_, cur_idx_);
        DreGlobalHist();
      }
      // Called once per frame, even when several of these phases fall on it, and after the global
      // histogram step.
      if (p1 || p2 || p3) DreLocalHist();
      if (p3) tile_mean_at_curve_ = tile_mean_;
    }
  }
  if (!p3) return;
  if (scene_.update_state != lutgen::kUpdateNone || scene_.sat_update != 0) DreSatAdjustment();
  TemporalFilter();
  CheckConvergence();
  // Both requests are cleared only after DreSatAdjustment and the filter have run. A "different"
  // scene steps down to "similar", which gives the curves one more cycle of updates before the
  // state reaches none.
  scene_.sat_update = 0;
  scene_.update_state = scene_.update_state == lutgen::kUpdateDifferent ? lutgen::kUpdateSimilar
                                                                        : lutgen::kUpdateNone;
  if (lut_log_mask_.test(lutgen::kLogOutputLut)) DumpLuts(lutgen::kLogOutputLut, output_lut_);
}

}  // namespace dre
