// Per-frame processing of the LTM feature: the state's frame step, then the region
// and alphas, the backlight scale when it changed and the colour correction when it
// is new, and a refresh request while the output has not converged. Nothing here
// allocates: every payload lives on the stack.

#include <cerrno>
#include <cstring>

#include "ltm/feature/ltm_feature_imp.h"
#include "ltm/feature/states/ltm_feature_state_base.h"
#include "ltm/lutgen/common/lutgen_trace_section.h"

#define MIVO_LOG_CLASS "LtmFeatureImp"

namespace ltmfeature {

int LtmFeatureImp::ProcessHist(const LtmPayload& in, LtmPayload* out) {
  lutgen::TraceSection trace("LtmFeatureImp", "ProcessHist");
  int ret = current_state_->ProcessOps(current_op_, in, out);
  const bool refused = ret == -ESHUTDOWN;
  if (ret == -EOVERFLOW) {
    MIVO_LOGI(log_level_, "Ignore invalid histogram data, ret %d", ret);
    return 0;
  }
  if (refused) {
    MIVO_LOGI(log_level_, "Request not to process cmd %d ret %d", current_op_, ret);
  } else if (ret != 0) {
    MIVO_LOGE("failed to process cmd %d ret %d", current_op_, ret);
    return ret;
  }
  LtmOutput* output = out->As<LtmOutput>();
  if (output == nullptr) {
    MIVO_LOGE("failed to get payload for LtmOutput ret %d", -EINVAL);
    return -EINVAL;
  }
  std::array<bool, 2> on{};
  ret = GetAlgorithmIsOn(&on);
  if (ret != 0) {
    MIVO_LOGE("failed to get software algorithm on, ret %d", ret);
    return ret;
  }
  ret = refused ? 0 : WriteFrame(*output, on);
  if (!output->converged) TriggerUpdate();
  if (ret != 0) MIVO_LOGE("failed to process cmd %d ret %d", current_op_, ret);
  return ret;
}

// The frame's result is that of its last driver write.
int LtmFeatureImp::WriteFrame(const LtmOutput& output, const std::array<bool, 2>& on) {
  LTMDRIVER::LtmCfgRecord cfg{0, 0, kFullRegion, kFullRegion, unity_alpha_, unity_alpha_};
  if (on[FeatureVisibility]) {
    cfg.x = user_ctrl_info_.pos_x;
    cfg.y = user_ctrl_info_.pos_y;
    cfg.width = user_ctrl_info_.width;
    cfg.height = user_ctrl_info_.height;
  }
  if (output.in_alpha_valid) cfg.in_alpha = static_cast<uint32_t>(output.in_alpha);
  if (output.out_alpha_valid) cfg.out_alpha = static_cast<uint32_t>(output.out_alpha);
  MIVO_LOGV(log_level_, "ROI %d %d %d %d", cfg.x, cfg.y, cfg.width, cfg.height);
  MIVO_LOGV(log_level_,
            "converged %d in_alpha_valid %d, in_alpha %lu, out_alpha_valid %d, out_alpha %lu, "
            "needs_apply %d",
            output.converged, output.in_alpha_valid, static_cast<unsigned long>(output.in_alpha),
            output.out_alpha_valid, static_cast<unsigned long>(output.out_alpha),
            output.needs_apply);
  int ret = DriverSet(LTMDRIVER::kCfg, sizeof(cfg), &cfg);
  if (ret != 0) MIVO_LOGE("LTMDRIVER::kCfg failed ret %d", ret);
  MIVO_LOGV(log_level_, "backlight_scale_valid %d, backlight_scale %lu, last_bl_scale %lu",
            output.backlight_scale_valid, static_cast<unsigned long>(output.backlight_scale),
            static_cast<unsigned long>(last_bl_scale_));
  uint64_t scale = kFullBlScale;
  if (bl_reduction_enable_ && output.backlight_scale_valid)
    scale = (output.backlight_scale * kFullBlScale) >> 10;
  if (scale != last_bl_scale_) {
    MIVO_LOGV(log_level_, "setting backlight_scale %lu to driver",
              static_cast<unsigned long>(scale));
    ret = DriverSet(LTMDRIVER::kBacklightScale, sizeof(scale), &scale);
    if (ret != 0) MIVO_LOGE("set kBacklightScale failed ret %d", ret);
    last_bl_scale_ = scale;
  }
  if (output.needs_apply) {
    MIVO_LOGV(log_level_, "pcc_valid %d", output.pcc_valid);
    // A step that writes nothing must not turn an earlier refusal into success.
    const bool writes = PccWrites(output);
    LtmOutput copy = output;
    int pcc_ret = SetPccConfig(&copy);
    if (pcc_ret != 0) MIVO_LOGE("Failed to set PCC config, ret %d", pcc_ret);
    if (writes || pcc_ret != 0) ret = pcc_ret;
  }
  return ret;
}

// Whether SetPccConfig would reach the driver with this output.
bool LtmFeatureImp::PccWrites(const LtmOutput& output) const {
  if (!output.pcc_valid) return pcc_applied_;
  return !skip_saturation_ && !PccInForce(output.pcc);
}

// Blocks are compared as bytes: a coefficient that is NaN, or -0 against 0, still
// counts as a change.
bool LtmFeatureImp::PccInForce(const LTMDRIVER::MivoPccCoeff& pcc) const {
  // NOLINTNEXTLINE(bugprone-suspicious-memory-comparison): bytes on purpose, as above
  return pcc_applied_ && std::memcmp(&pcc, &last_pcc_, sizeof(last_pcc_)) == 0;
}

int LtmFeatureImp::Ops(const LtmPayload& in, LtmPayload* out) {
  return Running()->ProcessOps(current_op_, in, out);
}

int LtmFeatureImp::SetPccConfig(LtmOutput* out) {
  if (out->pcc_valid) {
    if (PccInForce(out->pcc)) {
      MIVO_LOGV(log_level_, "skip applying the same PCC config");
      return 0;
    }
    MIVO_LOGV(log_level_, "setting pcc config, saturation skip %s",
              skip_saturation_ ? "On" : "Off");
    if (!skip_saturation_) {
      int ret = DriverSet(LTMDRIVER::kLtmDrePcc, sizeof(out->pcc), &out->pcc);
      if (ret != 0) {
        MIVO_LOGE("set kLtmDrePcc failed ret %d", ret);
        return ret;
      }
      pcc_applied_ = true;
    }
    std::memcpy(&last_pcc_, &out->pcc, sizeof(last_pcc_));
    return 0;
  }
  if (!pcc_applied_) return 0;
  MIVO_LOGV(log_level_, "clearing pcc config");
  int ret = DriverSet(LTMDRIVER::kLtmDrePcc, sizeof(LTMDRIVER::MivoPccCoeff), nullptr);
  if (ret != 0) {
    MIVO_LOGE("set kLtmDrePcc NULL failed ret %d", ret);
    return ret;
  }
  pcc_applied_ = false;
  return 0;
}

int LtmFeatureImp::SkipSaturationControl(const LtmPayload& text) {
  auto* value = text.As<std::string>();
  if (value == nullptr) {
    MIVO_LOGE("Failed to get payload ret %d", -EINVAL);
    return -EINVAL;
  }
  std::array<bool, 2> on{};
  int ret = GetAlgorithmIsOn(&on);
  if (ret != 0) {
    MIVO_LOGE("failed to get software algorithm on, ret %d", ret);
    return ret;
  }
  LtmOutput local{};
  if (*value == "On") {
    skip_saturation_ = true;
  } else if (*value == "Off") {
    if (skip_saturation_ && on[FeatureDre]) {
      local.pcc_valid = 1;
      local.pcc = last_pcc_;
      last_pcc_ = LTMDRIVER::MivoPccCoeff{};
    }
    skip_saturation_ = false;
  } else {
    MIVO_LOGE("Invalid skip saturation control string: %s", value->c_str());
    return -EINVAL;
  }
  if (on[FeatureDre]) ret = SetPccConfig(&local);
  if (ret != 0) {
    MIVO_LOGE("Failed to SetPccConfig, ret %d", ret);
    return ret;
  }
  MIVO_LOGV(log_level_, "Set skip saturation to %s", value->c_str());
  return 0;
}

int LtmFeatureImp::ProcessBlToNits(const LtmPayload& in, LtmPayload* out) {
  if (!sw_control_[FeatureDre]) {
    MIVO_LOGE("Invalid DRE software control interface");
    return -EINVAL;
  }
  int ret = sw_control_[FeatureDre]->ProcessOps(kLtmProcessBlToNits, in, out);
  if (ret != 0) MIVO_LOGE("Failed to process kLtmProcessBlToNits ret %d", ret);
  return ret;
}

int LtmFeatureImp::ProcessNitsToBl(const LtmPayload& in, LtmPayload* out) {
  if (!sw_control_[FeatureDre]) {
    MIVO_LOGE("Invalid DRE software control interface");
    return -EINVAL;
  }
  int ret = sw_control_[FeatureDre]->ProcessOps(kLtmProcessNitsToBl, in, out);
  if (ret != 0) MIVO_LOGE("Failed to process kLtmProcessNitsToBl ret %d", ret);
  return ret;
}

}  // namespace ltmfeature
