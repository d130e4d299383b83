// The curve stages of a rebuild: the global curve (phase 1), the tile searches spread
// over phases 1 to 3, and the colour correction (phase 3).

#include <algorithm>

#include "ltm/lutgen/common/lutgen_scene.h"
#include "ltm/lutgen/dre_gen/dre_lutgen.h"

namespace dre {

// The tables are borrowed from the generator, while the scalars and parameters are copies. A value
// the search writes into the context is therefore lost unless the caller stores it back.
SearchContext DreLutGen::MakeSearchContext() const {
  SearchContext ctx;
  ctx.lum_curve_tf = lum_curve_tf_.data();
  ctx.inverse_gamma = inverse_gamma_.data();
  ctx.glb_median_mass = glb_median_mass_;
  ctx.glb_params = glb_params_;
  ctx.glb_blend_weight = glb_blend_weight_;
  return ctx;
}

// The texture weights prepared here are used later, when DreLocalHist mixes each tile's curve with
// the global one.
void DreLutGen::DreGlobalHist() {
  if (lut_log_mask_.test(lutgen::kLogGlobalHist)) DumpGlobalHist();
  TextureRatioFilter(tile_ratio_.data(), tiles_x_, tiles_y_, texture_weight_.data());
  GenerateGlobalLut(glb_hist_buf_[cur_idx_]);
}

void DreLutGen::GenerateGlobalLut(const std::vector<uint32_t>& hist) {
  const int n = static_cast<int>(num_bins_);
  normalize_hist(hist.data(), n, glb_pdf_.data());
  // Only this pass's bins: a ROI pass (128) must not see the upper half of a full-frame one.
  std::fill(glb_pdf_median_.begin(), glb_pdf_median_.end(), 0.0f);
  HistMedianFilter_float(glb_pdf_.data(), 5, n, glb_pdf_median_.data());
  // Records how much of the pdf survives the median filter. SearchLutParams renormalizes its input
  // and so loses this figure, which the dark boost needs; it must be set before the context copies
  // it.
  glb_median_mass_ = 0.0f;
  for (int i = 0; i < n; ++i) glb_median_mass_ += glb_pdf_median_[i];
  SearchContext ctx = MakeSearchContext();
  glb_params_ = SearchLutParams(glb_pdf_.data(), n, glb_pdf_median_.data(), n, false, &ctx);
  // Stored back so that the contexts made for the tile searches carry the weight of this global
  // pass.
  glb_blend_weight_ = ctx.glb_blend_weight;
  GenerateLutFromParams(glb_params_, kLutEntries, glb_lut_.data());
  bright_ui_factor_ =
      CalcBrightUIBlendFactor(glb_pdf_.data(), glb_pdf_median_.data(), n, glb_params_[kParamX1],
                              glb_params_, inverse_gamma_.data());
}

// Runs in several phases, each doing the steps its flags select. Results pass through members from
// blended histogram to pdf, to parameters, to target curve, so the phases must come in that order.
void DreLutGen::DreLocalHist() {
  const bool p1 = phase_flags_.test(lutgen::kPhaseCurves),
             p2 = phase_flags_.test(lutgen::kPhaseFilter),
             p3 = phase_flags_.test(lutgen::kPhaseOutput);
  const bool textured = max_ratio_ >= 0.0167f;
  // Taken from the members on each call, so the global parameters and blend weight must already be
  // those of this cycle.
  SearchContext ctx = MakeSearchContext();
  for (int t = 0; t < kTiles; ++t) {
    if (tile_in_roi_.test(t) && textured) {
      if (p1)
        PrepareLocHist(blended_tile_hist_[t].data(), tile_pdf_[t].data(),
                       tile_pdf_median_[t].data());
      if (p2)
        tile_params_[t] = SearchLutParams(tile_pdf_[t].data(), kLocBins, tile_pdf_median_[t].data(),
                                          kLocBins, true, &ctx);
      if (p3)
        GenerateLocalLutBlended(tile_params_[t], texture_weight_[t], bright_ui_factor_,
                                lum_curve_.data(), glb_lut_.data(), target_lut_[t]);
    } else if (p3) {
      // Tiles outside the region, and every tile when the picture has too little texture, start
      // from the luminance-preserving curve.
      std::copy(lum_curve_.begin(), lum_curve_.end(), target_lut_[t]);
    }
  }
  if (p3) {
    // Tiles outside the ROI take the curve of the nearest tile inside it.
    for (int t = 0; t < kTiles; ++t) {
      if (tile_in_roi_.test(t)) continue;
      // Clamping the column and row finds the nearest tile of the region. With 8 columns and a
      // region starting at column 2, row 2, tile 9 (column 1, row 1) copies tile 18. This needs a
      // second loop, because the source curve must be finished first.
      const int col = std::min<int>(std::max<int>(t % tiles_x_, col_first_), col_last_);
      const int row = std::min<int>(std::max<int>(t / tiles_x_, row_first_), row_last_);
      const int src = col + row * tiles_x_;
      if (src != t) std::copy_n(target_lut_[src], kLutEntries, target_lut_[t]);
    }
  }
  if (lut_log_mask_.test(lutgen::kLogTargetLut)) DumpLuts(lutgen::kLogTargetLut, target_lut_);
}

void DreLutGen::DreSatAdjustment() {
  uint16_t curve[kLutEntries];
  for (int i = 0; i < kLutEntries; ++i) {
    // Mixes the reference and global curves by alpha_: 0.25 with codes 100 and 140 gives 110. The
    // global curve must be built before this, as the correction gain is computed from the mixture.
    const float v = (1.0f - alpha_) * static_cast<float>(reference_lut_[i]) +
                    alpha_ * static_cast<float>(glb_lut_[i]);
    curve[i] = static_cast<uint16_t>(RoundSaturate(v, 255));
  }
  pcc_gain_ = ComputePccGain(curve, kLutEntries, sat_gain_);
  GeneratePccCoeffs(pcc_gain_, &pcc_coeff_);
}

}  // namespace dre
