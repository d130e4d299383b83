/*
 * Looks up the handler method for a parameter id and puts the generator into its start state. Init
 * sizes and clears the frame buffers, starts the curves at a straight ramp and derives the tone
 * tables from the current configuration, which it leaves as set. DeInit only drops the ready flag
 * and keeps the buffers.
 */
#include "ltm/lutgen/dre_gen/dre_lutgen.h"

namespace dre {

DreLutGen::DreLutGen() { StartStates(); }

DreLutGen::Setter DreLutGen::FindSetter(LtmSwParams id) {
  static constexpr SetterRow kOwnSetters[] = {
      {kGammaTransfer, &DreLutGen::SetGammaTransfer},
      {kLtmTmRatio, &DreLutGen::SetTmRatio},
      {kLtmAlpha, &DreLutGen::SetAlpha},
      {kLtmAlphaConverge, &DreLutGen::SetAlphaConverge},
  };
  // An id listed in both tables would have two handlers, so an overlap stops the build.
  static_assert(ltm_state_util::RowsApart(kOwnSetters, kSharedSetters), "one row a param");
  return ltm_state_util::FindOwnOrShared(kOwnSetters, kSharedSetters, id);
}

DreLutGen::~DreLutGen() = default;

int DreLutGen::Init() {
  // A straight ramp from 0 to 255, rounded by the 64: entry 1 gives 319 >> 7 = 2, entry 64 gives
  // 128 and entry 128 gives 255.
  for (int i = 0; i < kLutEntries; ++i)
    reference_lut_[i] = static_cast<uint8_t>((255 * i + 64) >> 7);
  prev_glb_hist_.assign(kGlbBins, 0);
  median_hist_.assign(kGlbBins, 0);
  for (auto& tile : blended_tile_hist_) tile.fill(0);
  tile_ratio_.fill(0.0f);
  tile_mean_at_curve_.fill(0.0f);
  tile_mean_at_phase3_.fill(0.0f);
  tile_mean_.fill(0.0f);
  max_ratio_ = 0.0f;
  tile_rect_.fill(RectCoordinates{0, 0, 0, 0});
  tile_roi_area_.fill(0);
  tile_in_roi_.set();
  for (int t = 0; t < kTiles; ++t) {
    for (int i = 0; i < kLutEntries; ++i) {
      target_lut_[t][i] = reference_lut_[i];
      output_lut_[t][i] = reference_lut_[i];
      // The accumulator carries ten fraction bits, so 255 is held as 261120 and agrees with the
      // output curve.
      lut_accumulator_[t][i] = uint32_t{reference_lut_[i]} << 10;
    }
  }
  for (int half = 0; half < 2; ++half) {
    glb_hist_buf_[half].assign(kGlbBins, 0);
    for (auto& tile : loc_hist_buf_[half]) tile.assign(kLocBins, 0);
    tile_sum_buf_[half].fill(0);
    tile_cnt_buf_[half].fill(0);
    tile_cnt_diff_buf_[half].fill(0);
  }
  checksum_buf_.fill(0);
  roi_glb_sum_ = prev_roi_glb_sum_ = 0;
  write_idx_ = read_idx_ = cur_idx_ = 0;
  // The previous half starts opposite the current one, as both index the same two-entry buffers.
  prev_idx_ = 1;
  col_first_ = row_first_ = 0;
  col_last_ = row_last_ = 0;

  converged_ = false;
  // The fresh state has class kSceneFirst, so the first curves are taken at once.
  scene_ = SceneState();

  frame_count_ = 0;
  phase_flags_.set();
  supported_user_frame_rates_.clear();
  supported_user_frame_rates_ = {30, 60};

  GeneratePccCoeffs(0.0f, &pcc_coeff_);
  for (auto& tile : tile_pdf_) tile.fill(0.0f);
  for (auto& tile : tile_pdf_median_) tile.fill(0.0f);
  GenerateLumPreservedCurve(gamma_transfer_, tm_ratio_);
  GenerateInverseGammaCurve(gamma_transfer_);
  glb_pdf_.fill(0.0f);
  glb_pdf_median_.fill(0.0f);
  glb_median_mass_ = 0.0f;
  glb_params_.fill(0.0f);
  glb_lut_.fill(0);
  texture_weight_.fill(0.0f);
  for (auto& p : tile_params_) p.fill(0.0f);
  glb_blend_weight_ = bright_ui_factor_ = pcc_gain_ = 0.0f;
  init_done_ = true;
  return 0;
}

int DreLutGen::DeInit() {
  init_done_ = false;
  return 0;
}

}  // namespace dre
