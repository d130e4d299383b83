// The frame pipeline of the LTM generator: input checks, the phase schedule, the
// double-buffered histograms, per-tile statistics and the output.

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "ltm/lutgen/common/lutgen_scene.h"
#include "ltm/lutgen/common/lutgen_trace_section.h"
#include "ltm/lutgen/ltm_gen/ltm_lutgen.h"
#include "ltm/lutgen/ltm_gen/ltm_lutgen_log.h"
#include "ltm/lutgen/ltm_gen/ltm_lutgen_math.h"

namespace ltm {
namespace {

// The 32 tile histograms, one tile at a time: copied whole, 16 KB make the C library
// choose a string-move instruction that an instruction count (valgrind's) counts per
// byte, where tile-sized copies take its vector loop.
void CopyTileHists(const uint32_t* src, uint32_t* dst) {
  constexpr size_t kTileBins = LtmLutGen::kLocBins;
  for (size_t t = 0; t < LtmLutGen::kTiles; ++t)
    std::memcpy(dst + t * kTileBins, src + t * kTileBins, kTileBins * sizeof(uint32_t));
}

}  // namespace

int CheckSwImageConfig(const LtmSwInput* in) {
  return lutgen::CheckSwImageConfig(*in, "LtmLutGen");
}

int CheckRoi(const LtmSwInput* in) {
  if (in->enable == 0) return 0;
  int ret = 0;
  if (!lutgen::RoiInsideImage(*in)) {
    LTMGEN_LOGE("Invalid ROI: enable %d, ROI[x,y,w,h]: [%u, %u, %u, %u], image[w,h]: [%u, %u]",
                in->enable, in->x, in->y, in->w, in->h, in->width, in->height);
    ret = -EINVAL;
  }
  if (!lutgen::TilePhasesValid(*in)) {
    LTMGEN_LOGE("Invalid phase_init_x %u, phase_init_y %u, phase_inc_x %u, phase_inc_y %u",
                in->phase_init_x, in->phase_init_y, in->phase_inc_x, in->phase_inc_y);
    ret = -EINVAL;
  }
  return ret;
}

int LtmLutGen::ProcessHistogram(const LtmPayload& in, LtmPayload* out) {
  lutgen::TraceSection trace("LtmLutGen", "ProcessHistogram");
  int ret = ExtractImageData(in);
  if (ret != 0) return ret;
  ret = SetPhase(n_phase_);
  if (ret != 0) return ret;
  // A refused output record skips the analysis, not the frame.
  if (ExtractReturnData(out) == 0) GenerateLUT();
  ++frame_count_;
  return 0;
}

int LtmLutGen::ExtractImageData(const LtmPayload& payload) {
  LtmSwInput* in = nullptr;
  uint32_t count = 0;
  payload.GetPayload(in, count);
  if (in == nullptr || count != 1) {
    LTMGEN_LOGE("Invalid sw_image_config %p, array_size %u", static_cast<void*>(in), count);
    return -EINVAL;
  }
  int ret = CheckSwImageConfig(in);
  if (ret != 0) {
    LTMGEN_LOGI("Failed to check sw image config, ret %d", ret);
    return ret;
  }
  if (CheckRoi(in) != 0) {
    LTMGEN_LOGE("Failed to check ROI");
    return -EINVAL;
  }
  if (frame_.Take(*in)) {
    frame_count_ = 0;
    scene_.update_state = lutgen::kUpdateRebuild;
  }
  tiles_x_ = in->width > in->height ? 8 : 4;
  tiles_y_ = in->width > in->height ? 4 : 8;

  // The histograms are checked here but copied only on phase 0 (CopyFrameHistograms),
  // so the half under analysis keeps the histograms of its cycle.
  const lutgen::BinSum glb = lutgen::SumBins(frame_.hist_glb, kGlbBins);
  const lutgen::BinSum loc = lutgen::SumBins(frame_.hist_loc, kTiles * kLocBins);
  if (glb.total > UINT32_MAX || loc.total > UINT32_MAX) {
    LogSumOverflow(glb, loc);
    return -EOVERFLOW;
  }
  const uint32_t pixels = in->width * in->height;
  if (glb.total != pixels || loc.total != pixels) {
    LTMGEN_LOGI("hist sum mismatch, glb_hist_sum %u, local_hist_sum %u, image [%u, %u]",
                static_cast<uint32_t>(glb.total), static_cast<uint32_t>(loc.total), in->width,
                in->height);
    return -EOVERFLOW;
  }
  glb_hist_sum_ = static_cast<uint32_t>(glb.total);
  return 0;
}

// Names the bin at which a 32-bit sum of the histograms overflows.
void LtmLutGen::LogSumOverflow(const lutgen::BinSum& glb, const lutgen::BinSum& loc) const {
  if (glb.total > UINT32_MAX) {
    LTMGEN_LOGI("glb_hist_sum overflow, hist_glb[%d] %u, glb_hist_sum %u",
                static_cast<int>(glb.overflow_at), frame_.hist_glb[glb.overflow_at], glb.before);
    return;
  }
  const uint32_t k = loc.overflow_at;
  LTMGEN_LOGI("local_hist_sum overflow, i %d, j %d, hist_loc %u, local_hist_sum %u",
              static_cast<int>(k / kLocBins), static_cast<int>(k % kLocBins), frame_.hist_loc[k],
              loc.before);
}

int LtmLutGen::SetPhase(uint32_t n) {
  if (n == 0) {
    LTMGEN_LOGE("Invalid num of phases %u", n);
    return -EINVAL;
  }
  phase_flags_.reset();
  const uint32_t m = frame_count_ % n;
  for (uint32_t k = 0; k < 4; ++k) {
    if (m == k * n / 4) phase_flags_.set(k);
  }
  return 0;
}

int LtmLutGen::ExtractReturnData(const LtmPayload* out) {
  if (out == nullptr) {
    LTMGEN_LOGE("Invalid config_payload nullptr");
    return -EINVAL;
  }
  LtmOutput* output = nullptr;
  uint32_t count = 0;
  const int ret = out->GetPayload(output, count);
  if (output == nullptr || count != 1) {
    LTMGEN_LOGE("Failed to get payload, ret %d, array_size %u, return_struct %p", ret, count,
                static_cast<void*>(output));
    return -EINVAL;
  }
  if (output->vlut == nullptr) {
    LTMGEN_LOGE("Invalid nullptr for vlut");
    return -EINVAL;
  }
  output_ = output;
  vlut_ = output->vlut;
  checksum_out_ = &output->checksum;
  needs_apply_ = &output->needs_apply;
  return 0;
}

void LtmLutGen::GenerateLUT() {
  if (phase_flags_[lutgen::kPhaseAnalyse]) {
    CopyFrameHistograms();
    HistSatCheck(frame_.tile_stats_from_hist != 0);
    RoiProcess(&glb_hist_buf_[write_idx_]);
    if (frame_.checksum_enable) checksum_buf_[write_idx_] = frame_.checksum;
    cur_idx_ = read_idx_;
    prev_idx_ = 1 - read_idx_;
    TileStatistics();
  }
  MainProcess();
  if (loc_hist_view_ != nullptr) KeepTileHists();
  if (phase_flags_[lutgen::kPhaseOutput]) {
    write_idx_ = 1 - write_idx_;
    read_idx_ = 1 - read_idx_;
    prev_roi_glb_sum_ = roi_glb_sum_;
    tile_mean_at_phase3_ = tile_mean_;
    WriteOutputLut();
  }
  output_->converged = converged_;
  *checksum_out_ = 0;
  if (lut_log_mask_[lutgen::kLogChecksum]) {
    scene_.lut_checksum = static_cast<uint32_t>(CheckLutSum());
    *checksum_out_ = scene_.lut_checksum;
    LTMGEN_LOG_ALWAYS("LtmCheckSum = %d", static_cast<int32_t>(scene_.lut_checksum));
  }
}

void LtmLutGen::CopyFrameHistograms() {
  std::copy(frame_.hist_glb, frame_.hist_glb + kGlbBins, glb_hist_buf_[write_idx_].begin());
  const uint32_t* __restrict tiles = frame_.hist_loc;
  // The input's sums are checked to fit 32 bits, so every group sum does.
  uint32_t* __restrict groups = loc_group_sum_[write_idx_].data();
  for (int g = 0; g < kTiles * kLocGroups; ++g) {
    const uint32_t* bins = tiles + 4 * g;
    groups[g] = bins[0] + bins[1] + bins[2] + bins[3];
  }
  if (phase_flags_.all()) {
    loc_hist_view_ = tiles;
  } else {
    CopyTileHists(tiles, loc_hist_buf_[write_idx_].data());
  }
}

// The tile histograms of the half being written (at phase 0) or analysed (after).
const uint32_t* LtmLutGen::TileHists(uint8_t half) const {
  return loc_hist_view_ != nullptr ? loc_hist_view_ : loc_hist_buf_[half].data();
}

// A frame that ran all four phases read its tile histograms from the input. Its
// cycle's rebuild can go on in the frames after (a different scene rebuilds twice),
// and a changed phase count can run those steps on a frame without phase 0: they
// then need the histograms, so the copy is taken while the input is still there.
void LtmLutGen::KeepTileHists() {
  if (scene_.update_state != lutgen::kUpdateNone) {
    CopyTileHists(loc_hist_view_, loc_hist_buf_[cur_idx_].data());
  }
  loc_hist_view_ = nullptr;
}

void LtmLutGen::HistSatCheck(bool from_hist) {
  for (int t = 0; t < kTiles; ++t) {
    if (from_hist) {
      const uint32_t* h = TileHists(write_idx_) + t * kLocBins;
      uint32_t count = 0;
      uint64_t sum = 0;
      for (int b = 0; b < kLocBins; ++b) {
        count += h[b];
        sum += uint64_t{h[b]} * static_cast<uint32_t>(b);
      }
      tile_cnt_buf_[write_idx_][t] = count;
      tile_sum_buf_[write_idx_][t] = sum;
    } else {
      tile_cnt_buf_[write_idx_][t] = frame_.tile_cnt[t];
      tile_sum_buf_[write_idx_][t] = frame_.tile_sum[t];
    }
    tile_cnt_diff_buf_[write_idx_][t] = frame_.tile_cnt_diff[t];
  }
}

// Mean bin and difference ratio of every tile. A tile's stated sum can disagree
// with its histogram; the mean is held to the histogram's range.
void LtmLutGen::TileStatistics() {
  max_ratio_ = 0.0f;
  for (int t = 0; t < kTiles; ++t) {
    const uint32_t cnt = tile_cnt_buf_[cur_idx_][t];
    if (cnt == 0) {
      tile_mean_[t] = 0.0f;
      tile_ratio_[t] = 0.0f;
    } else {
      const float mean = static_cast<float>(tile_sum_buf_[cur_idx_][t]) / static_cast<float>(cnt);
      tile_mean_[t] = std::min(mean, static_cast<float>(kLocBins - 1));
      tile_ratio_[t] =
          static_cast<float>(tile_cnt_diff_buf_[cur_idx_][t]) / static_cast<float>(cnt);
    }
    max_ratio_ = std::max(max_ratio_, tile_ratio_[t]);
  }
}

void LtmLutGen::MainProcess() {
  if (phase_flags_[lutgen::kPhaseAnalyse]) DumpPhase0();
  if (!InOffPending()) {
    if (phase_flags_[lutgen::kPhaseAnalyse]) {
      if ((hist_filter_mode_ & kHistFilterGlobal) && roi_glb_sum_ != 0) GlobalHistFilter();
      CheckHistChecksum();
      LocalSceneChangeDetection(prev_idx_, cur_idx_);
      SceneChangeProcess();
    }
    if (scene_.update_state != lutgen::kUpdateNone) {
      if (phase_flags_[lutgen::kPhaseCurves] || phase_flags_[lutgen::kPhaseFilter])
        curves_equal_ = false;
      if (phase_flags_[lutgen::kPhaseCurves]) {
        BlendLocGlbHist(prev_idx_, cur_idx_);
        if (hist_filter_mode_ & kHistFilterLocal) LocalHistFilter();
        GlobalHist();
        LocalHist();
        tile_mean_at_curve_ = tile_mean_;
      }
      if (phase_flags_[lutgen::kPhaseFilter]) LutFilter(lut_bin_adaptiveness_enable_ != 0);
    }
  }
  if (phase_flags_[lutgen::kPhaseOutput]) {
    TemporalFilter();
    CheckConvergence();
    scene_.update_state = scene_.update_state == lutgen::kUpdateDifferent ? lutgen::kUpdateSimilar
                                                                          : lutgen::kUpdateNone;
    if (lut_log_mask_[lutgen::kLogOutputLut]) DumpLuts(lutgen::kLogOutputLut, output_lut_);
  }
}

void LtmLutGen::WriteOutputLut() {
  *needs_apply_ = 1;
  // Tile by tile: a single copy of 4 KB takes the C library's string move, which an
  // instruction count (valgrind's) counts per byte.
  for (int t = 0; t < kTiles; ++t)
    std::memcpy(vlut_ + t * kLutLen, &output_vlut_[t * kLutLen], kLutLen);
}

void LtmLutGen::UpdateOutputVlut() {
  // The curves lie back to back, as in the caller's buffer.
  uint8_t* __restrict dst = output_vlut_.data();
  const uint16_t* __restrict src = output_lut_[0].data();
  for (int i = 0; i < kTiles * kLutLen; ++i) {
    dst[i] = static_cast<uint8_t>(std::min<uint16_t>(src[i], 255));
  }
}

int32_t LtmLutGen::CheckLutSum() const {
  int32_t sum = 0;
  for (int t = 0; t < kTiles; ++t) {
    for (int i = 0; i < kLutLen; ++i) sum += output_lut_[t][i] - reference_lut_[i];
  }
  return sum;
}

}  // namespace ltm
