// Per-frame processing of the LTM feature: the state's frame step, then the frame's
// writes (region and alphas, the backlight scale when it changed and the colour
// correction when it is new, by the LtmHwWriter), and a refresh request while the
// output has not converged. Nothing here allocates: every payload lives on the stack.

#include <cerrno>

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
  ret = refused ? 0 : hw_writer_.WriteFrame(*output, on, user_ctrl_info_, unity_alpha_);
  if (!output->converged) TriggerUpdate();
  if (ret != 0) MIVO_LOGE("failed to process cmd %d ret %d", current_op_, ret);
  return ret;
}

int LtmFeatureImp::Ops(const LtmPayload& in, LtmPayload* out) {
  return Running()->ProcessOps(current_op_, in, out);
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
  return hw_writer_.SkipSaturation(*value, on[FeatureDre]);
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
