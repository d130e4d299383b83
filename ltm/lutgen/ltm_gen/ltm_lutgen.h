#pragma once

// ltm::LtmLutGen: the LTM LUT generator. Per frame it turns a global histogram and
// 32 tile histograms into 32 tone curves of 129 entries, spreads the work over up to
// four frame phases, filters the curves over space and time and reports
// convergence. Every call passes the generator state machine.
//
// Files by stage: this object, its dispatch and parameters (ltm_lutgen.cpp,
// ltm_lutgen_params.cpp), the frame pipeline (ltm_lutgen_pipeline.cpp), the region
// of interest (ltm_lutgen_roi.cpp), scene change and histogram blending
// (ltm_lutgen_scene.cpp), the global and per-tile curves (ltm_lutgen_tile.cpp),
// LUT filtering and convergence (ltm_lutgen_filter.cpp), debug dumps
// (ltm_lutgen_dump.cpp); the pure curve model in ltm_lutgen_curve.h.

#include <array>
#include <bitset>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "ltm/lutgen/common/ltm_gen_entry.h"
#include "ltm/lutgen/common/ltm_state_base.h"
#include "ltm/lutgen/common/ltm_state_holder.h"
#include "ltm/lutgen/common/lutgen_frame_input.h"
#include "ltm/lutgen/common/lutgen_scene.h"
#include "ltm/lutgen/ltm_gen/ltm_lutgen_curve.h"
#include "ltm_sw_interface.h"

namespace ltm {

// Inclusive pixel bounds of one tile; signed and wide, so that an empty tile
// (x1 = x0 - 1) of any phase setting stays representable.
struct RectCoordinates {
  int64_t x0, x1, y0, y1;
};

int CheckSwImageConfig(const LtmSwInput* input);
int CheckRoi(const LtmSwInput* input);

class LtmLutGen : public LtmGenEntry<LtmLutGen> {
 public:
  static constexpr const char* kLogClass = "LtmLutGen";  // in its log lines
  static constexpr int kTiles = 32;
  static constexpr int kGlbBins = 256;
  static constexpr int kLocBins = 128;
  static constexpr int kLutLen = kLutEntries;
  static constexpr int kFeatureGroups = 32;
  static constexpr int kReducedPoints = 33;
  static constexpr int kLocGroups = 32;  // of 4 bins, as the scene change compares tiles

  LtmLutGen();
  ~LtmLutGen() override;
  LtmLutGen(const LtmLutGen&) = delete;
  LtmLutGen& operator=(const LtmLutGen&) = delete;

  int Init() override;
  int DeInit() override;

  // Not in the dispatch rows; the runtime key "ui_protect_mode" reaches them too.
  int SetUiProtectMode(const LtmPayload& in);
  int GetUiProtectMode(LtmPayload* out);

 private:
  friend class ltm::LtmStateBase<LtmLutGen>;
  friend class ltm::LtmGenEntry<LtmLutGen>;
  friend class LtmLutGenTestPeer;

  // Its own rows first, then those both generators share (ltm_lutgen.cpp).
  static Getter FindGetter(LtmSwParams id);
  static Setter FindSetter(LtmSwParams id);

  using Lut = std::array<uint16_t, kLutLen>;
  using Hist = std::vector<uint32_t>;

  // --- parameter handlers (ltm_lutgen_params.cpp) ---
  int SetSwConfig(const LtmPayload& in);
  int SetHistFilter(const LtmPayload& in);
  int SetLutBinAdaptivenessEnable(const LtmPayload& in);
  int SetLtmOn(const LtmPayload& in);
  int SetLtmOff(const LtmPayload& in);
  int SetLtmSuspend(const LtmPayload& in);
  int SetLtmResume(const LtmPayload& in);
  int SetLtmLutLogLevel(const LtmPayload& in);
  int SetLtmRuntimeParameter(const LtmPayload& in);
  int SetFrameRate(const LtmPayload& in);
  int SetUserFrameRate(const LtmPayload& in);
  int GetSwInfo(LtmPayload* out);
  int GetSwConfig(LtmPayload* out);
  int GetHistFilter(LtmPayload* out);
  int GetLutBinAdaptivenessEnable(LtmPayload* out);
  int GetConverged(LtmPayload* out);
  int GetRuntimeResult(LtmPayload* out);
  int GetAlgorithmIsOn(LtmPayload* out);
  void Restart();
  int SetByteParameter(const LtmPayload& in, uint8_t* member);
  int GetByteParameter(LtmPayload* out, uint8_t value);
  int ApplyRuntimeValue(const std::string& text);

  // --- frame pipeline (ltm_lutgen_pipeline.cpp) ---
  int ProcessHistogram(const LtmPayload& in, LtmPayload* out);
  int ExtractImageData(const LtmPayload& in);
  void LogSumOverflow(const lutgen::BinSum& glb, const lutgen::BinSum& loc) const;
  int SetPhase(uint32_t n);
  int ExtractReturnData(const LtmPayload* out);
  void GenerateLUT();
  void CopyFrameHistograms();
  const uint32_t* TileHists(uint8_t half) const;
  void KeepTileHists();
  void HistSatCheck(bool from_hist);
  void TileStatistics();
  void MainProcess();
  void WriteOutputLut();
  void UpdateOutputVlut();
  int32_t CheckLutSum() const;
  bool InOffPending() const;

  // --- region of interest (ltm_lutgen_roi.cpp) ---
  void RoiProcess(std::vector<uint32_t>* glb_out);
  void TileRectangles();
  void FindRoiTiles();

  // --- scene change and histogram blending (ltm_lutgen_scene.cpp) ---
  void GlobalHistFilter();
  void CheckHistChecksum();
  void LocalSceneChangeDetection(const uint16_t& prev, const uint16_t& cur);
  void SceneChangeProcess();
  uint8_t ClassifyScene();
  void UpdateSceneState(uint8_t score);
  void BlendLocGlbHist(const uint16_t& prev, const uint16_t& cur);
  void LocalHistFilter();

  // --- global and per-tile curves (ltm_lutgen_tile.cpp) ---
  void GlobalHist();
  void LocalHist();
  void TileCurve(int t, Lut* target);
  void TilePositions(const LtmCentroidInfo& tile, uint16_t* p) const;
  void EqualiseSegments(int t, const Lut& blend, const LtmCentroidInfo& tile, const uint16_t* p,
                        Lut* u) const;
  void CopyNearestRoiTile();

  // --- LUT filtering and convergence (ltm_lutgen_filter.cpp) ---
  void LutFilter(bool bin_adaptive);
  void HistFeatures();
  void CalcLutFiltWeight();
  void CalcLutFiltWeightBinAdaptive();
  void CalcFutureTileLutFiltWeight(int8_t t, int8_t n, int8_t k,
                                   const std::vector<std::vector<float>>& features,
                                   const std::vector<float>& norms);
  void BinMask(int t, int n, int slot, int shift);
  int Neighbour(int t, int slot) const;
  float PairWeight(int t, int slot) const;
  void BuildFilterWindows(bool bin_adaptive);
  void TemporalFilter();
  void GetTemporalFilterCoefficient(uint16_t* rest, uint16_t* weight);
  uint32_t SpeedSteps(uint32_t score) const;
  void CheckConvergence();

  // --- debug dumps (ltm_lutgen_dump.cpp) ---
  void DumpPhase0();
  void DumpGlobalHist();
  void DumpLuts(int group, const std::array<Lut, kTiles>& luts);

  // Configuration.
  uint8_t hist_filter_mode_ = kHistFilterOff;
  uint8_t lut_bin_adaptiveness_enable_ = 0;
  uint8_t ui_protect_mode_ = 1;
  uint32_t temporal_filter_step_size_one_ = 8;
  LtmTable temporal_filter_speed_table_{{0, 1}, {30, 2}, {50, 4}, {128, 4}, {160, 4}, {256, 4}};
  uint16_t different_scene_update_coeff_ = 256;
  uint16_t similar_scene_update_coeff_ = 128;
  uint16_t brightness_strength_ = 256;

  // Copy of the frame input, and the pixel count its histograms sum to.
  lutgen::FrameInput frame_;
  uint32_t glb_hist_sum_ = 0;

  float glb_strength_gain_ = 1.2f;
  std::vector<uint16_t> hist_smooth_kernel_{0,   0,   0,  0,  2, 9, 28, 66, 124, 181, 204,
                                            181, 124, 66, 28, 9, 2, 0,  0,  0,   0};

  // Bin layout of the frame.
  uint32_t bins_log2_ = 8;
  uint32_t num_bins_ = kGlbBins;
  float glb_bin_scale_ = 1.0f;
  float tile_mean_scale_ = 127.0f / 255.0f;

  // Scene and convergence state; Init brings back a fresh one.
  struct SceneState {
    uint8_t texture_flag = 0;
    uint8_t scene_score = 0;
    uint16_t lut_max_diff = 0;
    uint32_t lut_checksum = 0;
    uint8_t update_state = lutgen::kUpdateNone;
    uint8_t different_hold = 0;
    uint16_t static_count = 0;
    uint16_t similar_hold = 0;
    int32_t speed_step_acc = 0;
    uint16_t max_mean_move = 0;
    uint8_t max_local_score = 0;
    uint32_t glb_diff = 0;
    uint32_t median_diff = 0;
    uint32_t scene_class = lutgen::kSceneFirst;
    uint8_t median_mass_ratio = 0;
    uint8_t same_checksum = 0;
  };
  bool converged_ = false;
  SceneState scene_;

  // Weights of the LUT spatial filter (slot 4 is the tile itself).
  float pair_ratio_weight_[kTiles][4] = {};
  float pair_corr_weight_[kTiles][4] = {};
  int16_t pair_shift_[kTiles][4] = {};
  float bin_weight_[kTiles][9][kReducedPoints] = {};
  // Per tile, the neighbours of its window and the weight of each reduced point
  // (slot 4 excluded), set once per LutFilter.
  struct FilterWindow {
    int count = 0;
    int8_t neighbour[8] = {};
    float weight[8][kReducedPoints] = {};
    float total[kReducedPoints] = {};
  };
  std::array<FilterWindow, kTiles> filter_window_{};
  std::vector<std::vector<float>> features_;  // kTiles x kFeatureGroups
  std::vector<float> norms_;                  // kTiles
  // Per tile, bit g set where feature group g holds pixels (above the even share).
  std::array<uint32_t, kTiles> occupied_{};

  LtmCentroidInfo glb_centroid_info_;

  uint16_t tiles_x_ = 4, tiles_y_ = 8;
  uint8_t write_idx_ = 0, read_idx_ = 0, cur_idx_ = 0, prev_idx_ = 1;

  // Curves and histograms, sized by Init.
  std::array<uint8_t, kLutLen> reference_lut_{};
  Hist prev_glb_hist_;
  Hist median_hist_;  // working copy of the median-filtered global histogram
  std::array<Hist, kTiles> blended_tile_hist_;
  std::array<float, kTiles> tile_ratio_{};
  std::array<float, kTiles> tile_mean_at_curve_{};
  std::array<float, kTiles> tile_mean_at_phase3_{};
  std::array<float, kTiles> tile_mean_{};
  float max_ratio_ = 0.0f;
  std::array<RectCoordinates, kTiles> tile_rect_{};
  std::array<uint32_t, kTiles> tile_roi_area_{};
  std::array<bool, kTiles> tile_in_roi_{};
  uint8_t col_first_ = 0, col_last_ = 0, row_first_ = 0, row_last_ = 0;
  // Back to back in memory (checked below), as the tile-major output is.
  std::array<Lut, kTiles> target_lut_{};
  std::array<Lut, kTiles> output_lut_{};
  std::array<std::array<uint32_t, kLutLen>, kTiles> lut_accumulator_{};
  // The target and output curves are known equal, entry for entry, since neither
  // changed after a comparison found them so: the temporal filter need not read them.
  bool curves_equal_ = false;
  // output_lut_ as the caller receives it, 8 bits an entry: refreshed when the curves
  // move, it halves what a frame that only sends them on reads.
  std::array<uint8_t, kTiles * kLutLen> output_vlut_{};
  std::array<Hist, 2> glb_hist_buf_;
  // The 32 tile histograms back to back. A frame that runs all four phases reads
  // them from its input (loc_hist_view_, set during that call only) and keeps a copy
  // only should a later frame of the cycle need them; the next cycle's scene change
  // needs no more than each tile's group sums.
  std::array<std::array<uint32_t, kTiles * kLocBins>, 2> loc_hist_buf_{};
  std::array<std::array<uint32_t, kTiles * kLocGroups>, 2> loc_group_sum_{};
  const uint32_t* loc_hist_view_ = nullptr;
  // Sum of bin x count per tile: 64 bits, since it passes 32 bits on large frames.
  std::array<std::array<uint64_t, kTiles>, 2> tile_sum_buf_{};
  std::array<std::array<uint32_t, kTiles>, 2> tile_cnt_buf_{};
  std::array<std::array<uint32_t, kTiles>, 2> tile_cnt_diff_buf_{};
  uint32_t roi_glb_sum_ = 0;
  uint32_t prev_roi_glb_sum_ = 0;
  std::array<uint32_t, 2> checksum_buf_{};

  // Output of the current call.
  LtmOutput* output_ = nullptr;
  uint8_t* vlut_ = nullptr;
  uint32_t* checksum_out_ = nullptr;
  uint8_t* needs_apply_ = nullptr;

  std::bitset<9> lut_log_mask_;
  uint32_t frame_rate_ = 60;
  uint32_t user_frame_rate_ = 60;
  uint32_t n_phase_ = 1;
  std::vector<uint32_t> supported_user_frame_rates_;
  uint32_t frame_count_ = 0;
  std::bitset<4> phase_flags_;
};

static_assert(sizeof(std::array<std::array<uint16_t, kLutEntries>, 32>) ==
                  32 * kLutEntries * sizeof(uint16_t),
              "tone curves are stored back to back");

}  // namespace ltm
