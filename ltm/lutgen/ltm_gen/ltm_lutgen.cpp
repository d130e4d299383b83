// The LTM generator object: its own dispatch rows and Init. The entry points, which do
// nothing but check that the generator is usable and ask the current state, are
// LtmGenEntry's.

#include "ltm/lutgen/ltm_gen/ltm_lutgen.h"

#include <algorithm>

#include "ltm/lutgen/common/lutgen_scene.h"

namespace ltm {

// Sets up the LTM generator: finds the handler for a parameter, brings the working state to a
// neutral start and restarts the phase schedule on request. Handler lookup joins the generator's
// own rows with the shared ones. Init writes a straight reference curve into every tile's target,
// output and accumulator, so filtering starts from a consistent picture, and raises init_done_
// last.
LtmLutGen::LtmLutGen() { StartStates(); }

LtmLutGen::Getter LtmLutGen::FindGetter(LtmSwParams id) {
  static constexpr GetterRow kOwnGetters[] = {
      {kLtmHistFilter, &LtmLutGen::GetHistFilter},
      {kLtmLutBinAdaptivenessEnable, &LtmLutGen::GetLutBinAdaptivenessEnable},
  };
  // A parameter listed in both tables stops the build, so moving a handler into the shared rows
  // means removing it here.
  static_assert(ltm_state_util::RowsApart(kOwnGetters, kSharedGetters), "one row a param");
  return ltm_state_util::FindOwnOrShared(kOwnGetters, kSharedGetters, id);
}

LtmLutGen::Setter LtmLutGen::FindSetter(LtmSwParams id) {
  static constexpr SetterRow kOwnSetters[] = {
      {kLtmHistFilter, &LtmLutGen::SetHistFilter},
      {kLtmLutBinAdaptivenessEnable, &LtmLutGen::SetLutBinAdaptivenessEnable},
      {kLtmRuntimeParameter, &LtmLutGen::SetLtmRuntimeParameter},
  };
  static_assert(ltm_state_util::RowsApart(kOwnSetters, kSharedSetters), "one row a param");
  return ltm_state_util::FindOwnOrShared(kOwnSetters, kSharedSetters, id);
}

LtmLutGen::~LtmLutGen() = default;

// Resets working state only; settings such as the filter mode and the frame rates keep their
// values.
int LtmLutGen::Init() {
  // A straight line from 0 to 255 over 129 entries, rounded to nearest: entry 64 gives (16320 +
  // 64) / 128 = 128, entry 128 gives 255.
  for (int i = 0; i < kLutLen; ++i) reference_lut_[i] = static_cast<uint8_t>((255 * i + 64) / 128);
  prev_glb_hist_.assign(kGlbBins, 0);
  median_hist_.assign(kGlbBins, 0);
  for (Hist& h : blended_tile_hist_) h.assign(kLocBins, 0);
  tile_ratio_.fill(0.0f);
  tile_mean_at_curve_.fill(0.0f);
  tile_mean_at_phase3_.fill(0.0f);
  tile_mean_.fill(0.0f);
  max_ratio_ = 0.0f;
  tile_rect_.fill(RectCoordinates{});
  tile_roi_area_.fill(0);
  tile_in_roi_.fill(true);
  for (int t = 0; t < kTiles; ++t) {
    std::copy(reference_lut_.begin(), reference_lut_.end(), target_lut_[t].begin());
    std::copy(reference_lut_.begin(), reference_lut_.end(), output_lut_[t].begin());
    // The accumulator holds the curve with 10 fractional bits, so 255 is stored as 261120.
    for (int i = 0; i < kLutLen; ++i) lut_accumulator_[t][i] = uint32_t{reference_lut_[i]} << 10;
  }
  for (int half = 0; half < 2; ++half) {
    glb_hist_buf_[half].assign(kGlbBins, 0);
    loc_hist_buf_[half].fill(0);
    loc_group_sum_[half].fill(0);
    tile_sum_buf_[half].fill(0);
    tile_cnt_buf_[half].fill(0);
    tile_cnt_diff_buf_[half].fill(0);
  }
  checksum_buf_.fill(0);
  roi_glb_sum_ = 0;
  prev_roi_glb_sum_ = 0;
  loc_hist_view_ = nullptr;
  curves_equal_ = false;
  // Needs output_lut_ filled above, since it makes the 8-bit copy of it.
  UpdateOutputVlut();
  write_idx_ = read_idx_ = cur_idx_ = 0;
  // Current and previous start on different halves of the two-part buffers.
  prev_idx_ = 1;
  features_.assign(kTiles, std::vector<float>(kFeatureGroups, 0.0f));
  norms_.assign(kTiles, 0.0f);

  // The arrays are filled as flat memory, so these counts must follow their declared dimensions.
  std::fill(&pair_ratio_weight_[0][0], &pair_ratio_weight_[0][0] + kTiles * 4, 0.0f);
  std::fill(&pair_corr_weight_[0][0], &pair_corr_weight_[0][0] + kTiles * 4, 0.0f);
  std::fill(&pair_shift_[0][0], &pair_shift_[0][0] + kTiles * 4, int16_t{0});
  std::fill(&bin_weight_[0][0][0], &bin_weight_[0][0][0] + kTiles * 9 * kReducedPoints, 0.0f);
  converged_ = false;
  scene_ = SceneState();

  frame_count_ = 0;
  phase_flags_.set();
  supported_user_frame_rates_.clear();
  supported_user_frame_rates_ = {30, 60};
  init_done_ = true;
  return 0;
}

int LtmLutGen::DeInit() { return 0; }

bool LtmLutGen::InOffPending() const {
  // Compares object identity, not a state number.
  return current_state_ == states_[kLtmStateOffPending].get();
}

// A setting that changes the curves: rebuild them and start the phase schedule over.
void LtmLutGen::Restart() {
  // The output curves and accumulators are left alone, so the rebuild starts from the curves in
  // use.
  converged_ = false;
  scene_.update_state = lutgen::kUpdateRebuild;
  frame_count_ = 0;
}

}  // namespace ltm
