#pragma once

// dre::DreLutGen: the DRE LUT generator. Per frame it turns the global and 32 tile
// histograms into 32 tone curves of 129 entries, spread over up to four frame phases,
// filtered over time, and a colour-correction block that follows the curves'
// saturation effect. Every call passes the generator state machine.
//
// Files by stage: this object and its dispatch (dre_lutgen.cpp), parameter handlers
// (dre_lutgen_params.cpp), frame pipeline (dre_lutgen_pipeline.cpp), region of
// interest (dre_lutgen_roi.cpp), scene change and temporal filter
// (dre_lutgen_scene.cpp), curve stages (dre_lutgen_stages.cpp), debug dumps
// (dre_lutgen_dump.cpp); the pure numerics sit in dre_lutgen_tf, _curve, _search,
// _pcc and _temporal.

#include <array>
#include <bitset>
#include <cstdint>
#include <vector>

#include "ltm/lutgen/common/ltm_gen_entry.h"
#include "ltm/lutgen/common/ltm_state_base.h"
#include "ltm/lutgen/common/ltm_state_holder.h"
#include "ltm/lutgen/common/lutgen_frame_input.h"
#include "ltm/lutgen/common/lutgen_scene.h"
#include "ltm/lutgen/dre_gen/dre_lutgen_pcc.h"
#include "ltm/lutgen/dre_gen/dre_lutgen_search.h"
#include "ltm/lutgen/dre_gen/dre_lutgen_temporal.h"
#include "ltm/lutgen/dre_gen/dre_lutgen_tf.h"
#include "ltm_sw_interface.h"

namespace dre {

// Inclusive pixel bounds of one tile.
struct RectCoordinates {
  uint32_t x0, x1, y0, y1;
};

int CheckSwImageConfig(const LtmSwInput& input);
int CheckRoi(const LtmSwInput& input);

class DreLutGen : public ltm::LtmGenEntry<DreLutGen> {
 public:
  static constexpr const char* kLogClass = "DreLutGen";  // in its log lines
  DreLutGen();
  ~DreLutGen() override;
  DreLutGen(const DreLutGen&) = delete;
  DreLutGen& operator=(const DreLutGen&) = delete;

  int Init() override;
  int DeInit() override;

 private:
  friend class ltm::LtmStateBase<DreLutGen>;
  friend class ltm::LtmGenEntry<DreLutGen>;
  friend class DreLutGenTestPeer;

  // Its own rows first, then those both generators share (dre_lutgen.cpp).
  static Setter FindSetter(LtmSwParams id);

  static constexpr int kGlbBins = 256;
  static constexpr int kLocBins = 128;
  static constexpr int kPhases = 4;
  static constexpr uint32_t kLogBits = 9;

  // --- parameter handlers (dre_lutgen_params.cpp) ---
  int SetSwConfig(const LtmPayload& in);
  int SetLtmOn(const LtmPayload& in);
  int SetLtmOff(const LtmPayload& in);
  int SetLtmSuspend(const LtmPayload& in);
  int SetLtmResume(const LtmPayload& in);
  int SetLtmLutLogLevel(const LtmPayload& in);
  int SetGammaTransfer(const LtmPayload& in);
  int SetTmRatio(const LtmPayload& in);
  int SetAlpha(const LtmPayload& in);
  int SetFrameRate(const LtmPayload& in);
  int SetUserFrameRate(const LtmPayload& in);
  int SetAlphaConverge(const LtmPayload& in);
  int GetSwInfo(LtmPayload* out);
  int GetSwConfig(LtmPayload* out);
  int GetConverged(LtmPayload* out);
  int GetRuntimeResult(LtmPayload* out);
  int GetAlgorithmIsOn(LtmPayload* out);
  int CheckSwConfig(const DreSwConfig& config) const;
  void Restart();
  void SaturationRefresh();
  int GenerateLumPreservedCurve(uint32_t gamma_transfer, float ratio);
  int GenerateInverseGammaCurve(uint32_t gamma_transfer);

  // --- frame pipeline (dre_lutgen_pipeline.cpp, dre_lutgen_roi.cpp) ---
  int ProcessHistogram(const LtmPayload& in, LtmPayload* out);
  int SetPhase(uint32_t n_phase);
  int ExtractImageData(const LtmPayload& in);
  int SumHistograms(const LtmSwInput& input);
  int ExtractReturnData(const LtmPayload* out);
  void GenerateLUT();
  void TileStatistics();
  void PublishOutput();
  void HistSatCheck(bool from_hist);
  void RoiProcess(std::vector<uint32_t>* glb_hist);
  void TileRectangles();
  void MainProcess();
  uint32_t CheckLutSum() const;
  float CheckPccGain() const;
  bool InOffPending() const;

  // --- scene change and temporal filter (dre_lutgen_scene.cpp) ---
  void CheckHistChecksum();
  void LocalSceneChangeDetection(const uint16_t& prev, const uint16_t& cur);
  void SceneChangeProcess();
  uint8_t ClassifyScene();
  void ApplySceneClass(uint8_t score);
  void UpdateHolds();
  void BlendLocGlbHist(const uint16_t& prev, const uint16_t& cur);
  void TemporalFilter();
  void GetTemporalFilterCoefficient(uint16_t* keep, uint16_t* weight);
  void CheckConvergence();

  // --- curve stages (dre_lutgen_stages.cpp) ---
  void DreGlobalHist();
  void DreLocalHist();
  void GenerateGlobalLut(const std::vector<uint32_t>& hist);
  void DreSatAdjustment();
  SearchContext MakeSearchContext() const;

  // --- debug dumps (dre_lutgen_dump.cpp) ---
  void DumpGlobalHist() const;
  void DumpLocalHist() const;
  void DumpLuts(int group, const TileLuts& luts) const;
  void DumpTileStats() const;
  void DumpPccConfig(const LTMDRIVER::MivoPccCoeff* pcc) const;

  // Configuration.
  uint64_t tm_ratio_q8_ = 512;
  float tm_ratio_ = 2.0f;
  uint64_t alpha_q8_ = 0;
  float alpha_ = 0.0f;
  uint32_t gamma_transfer_ = kLtmGamma22;
  float sat_gain_ = 1.0f;
  uint32_t temporal_filter_step_size_one_ = 8;
  SpeedTable temporal_filter_speed_table_{{0, 1}, {30, 2}, {50, 4}, {128, 4}, {160, 4}, {256, 4}};
  uint16_t different_scene_update_coeff_ = 256;
  uint16_t similar_scene_update_coeff_ = 128;

  // Copy of the frame input, and the pixel count its histograms sum to.
  lutgen::FrameInput frame_;
  uint32_t glb_hist_sum_ = 0;

  // Scene and convergence state; Init brings back a fresh one.
  struct SceneState {
    uint32_t lut_checksum = 0;
    uint8_t update_state = lutgen::kUpdateNone;
    uint8_t sat_update = 0;
    uint8_t same_checksum = 0;
    uint16_t max_mean_move = 0;
    uint8_t max_local_score = 0;
    uint32_t glb_diff = 0;
    uint8_t texture_flag = 0;
    uint32_t scene_class = kSceneFirst;
    uint8_t scene_score = 0;
    uint8_t different_hold = 0;
    uint16_t similar_hold = 0;
    uint16_t static_count = 0;
    uint16_t lut_max_diff = 0;
    uint32_t speed_step_acc = 0;
  };
  bool converged_ = false;
  SceneState scene_;

  // Tile grid and double buffers.
  uint16_t tiles_x_ = 4, tiles_y_ = 8;
  uint8_t write_idx_ = 0, read_idx_ = 0, cur_idx_ = 0, prev_idx_ = 1;
  std::array<std::vector<uint32_t>, 2> glb_hist_buf_;
  std::array<std::array<std::vector<uint32_t>, kTiles>, 2> loc_hist_buf_;
  std::array<std::array<uint32_t, kTiles>, 2> tile_sum_buf_{};
  std::array<std::array<uint32_t, kTiles>, 2> tile_cnt_buf_{};
  std::array<std::array<uint32_t, kTiles>, 2> tile_cnt_diff_buf_{};
  std::array<uint32_t, 2> checksum_buf_{};

  // Region of interest.
  uint32_t bins_log2_ = 8, num_bins_ = kGlbBins;
  float tile_mean_scale_ = 127.0f / 255.0f;
  uint32_t roi_glb_sum_ = 0, prev_roi_glb_sum_ = 0;
  std::array<RectCoordinates, kTiles> tile_rect_{};
  std::array<uint32_t, kTiles> tile_roi_area_{};
  std::bitset<kTiles> tile_in_roi_;
  uint8_t col_first_ = 0, col_last_ = 0, row_first_ = 0, row_last_ = 0;

  // Tile statistics of the cycle.
  std::array<float, kTiles> tile_mean_{};
  std::array<float, kTiles> tile_ratio_{};
  float max_ratio_ = 0.0f;
  std::array<float, kTiles> tile_mean_at_phase3_{};
  std::array<float, kTiles> tile_mean_at_curve_{};

  // Curves.
  std::array<uint8_t, kLutEntries> reference_lut_{};
  std::vector<uint32_t> prev_glb_hist_;
  std::vector<uint32_t> median_hist_;  // scratch of the scene test
  std::array<std::array<uint32_t, kLocBins>, kTiles> blended_tile_hist_{};
  TileLuts target_lut_{};
  TileLuts output_lut_{};
  TileAccumulators lut_accumulator_{};
  PccRows pcc_coeff_{};
  std::array<uint8_t, kLutEntries> lum_curve_tf_{};
  std::array<uint8_t, kLutEntries> lum_curve_{};
  std::array<float, kInverseGammaSize> inverse_gamma_{};

  // Curve search.
  std::array<float, kGlbBins> glb_pdf_{};
  std::array<float, kGlbBins> glb_pdf_median_{};  // the first num_bins_ hold this pass
  float glb_median_mass_ = 0.0f;
  CurveParams glb_params_{};
  std::array<uint16_t, kLutEntries> glb_lut_{};
  std::array<float, kTiles> texture_weight_{};
  std::array<std::array<float, kLocBins>, kTiles> tile_pdf_{};
  std::array<std::array<float, kLocBins>, kTiles> tile_pdf_median_{};
  std::array<CurveParams, kTiles> tile_params_{};
  float glb_blend_weight_ = 0.0f;
  float bright_ui_factor_ = 0.0f;
  float pcc_gain_ = 0.0f;

  // Output of the current call.
  LtmOutput* output_ = nullptr;

  std::bitset<kLogBits> lut_log_mask_;
  uint32_t frame_rate_ = 60;
  uint32_t user_frame_rate_ = 60;
  uint32_t n_phase_ = 1;
  std::vector<uint32_t> supported_user_frame_rates_;
  uint32_t frame_count_ = 0;
  std::bitset<kPhases> phase_flags_;
};

}  // namespace dre
