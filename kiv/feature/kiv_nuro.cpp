/*
 * Answers parameter requests for Nuro and switches its run-time mode. A set request goes from
 * SetParams, which checks the library's state, to SetMode, which checks the range, has
 * PopulateDynamicConfig build the record and sends it through UpdateDynamicConfig. current_mode_
 * changes only once the library has accepted the record, so a failed switch leaves the old mode in
 * place.
 */
#include "kiv/feature/kiv_nuro.h"

#include <cerrno>

#include "kiv/feature/kiv_helper.h"

#define MIVO_LOG_CLASS "KivFeatureBase"

KivNuro::KivNuro() : KivFeatureBase(std::make_unique<KivOemNuro>(), kKivFeatureIdNuro) {}

int KivNuro::GetParams(MivoKivFeatureParamType param, void* data) {
  bool handled = false;
  int ret = GetCommonParams(param, data, handled);
  if (handled) return ret;
  MIVO_LOGE("invalid param_type %d", param);
  return -EINVAL;
}

int KivNuro::SetParams(MivoKivFeatureParamType param, void* data) {
  if (data == nullptr) return -EINVAL;
  KivStateType state;
  if (QueryState(state) != 0) return -EINVAL;
  if (param != kNuroMode) {
    MIVO_LOGE("invalid param_type, %d", param);
    return -EINVAL;
  }
  // INACTIVE, 3, is accepted too; states below 2 or above 5 are refused.
  if (!KivHelper::IsStateOn(state)) {
    MIVO_LOGE("failed to set NURO mode, NURO disabled");
    return -EINVAL;
  }
  return SetMode(*static_cast<const uint32_t*>(data));
}

int KivNuro::SetMode(uint32_t mode) {
  MIVO_LOGV(log_level_, "Setting nuro mode:%d", mode);
  // 255 lies outside 0 to 9 and is let through separately, while 10 to 254 are refused.
  // PopulateDynamicConfig uses the mode as an index into the ten records and relies on this test.
  if (mode != kStaticMode && (mode < lowest_mode_ || mode > highest_mode_)) {
    MIVO_LOGE("nuro mode to be set is not in range, mode:%d, range[%d,%d]", mode, lowest_mode_,
              highest_mode_);
    return -EINVAL;
  }
  // Repeating the current mode succeeds without a library call. current_mode_ starts at 255, so a
  // first request for 255 also ends here.
  if (mode == current_mode_) {
    MIVO_LOGV(log_level_, "requested mode:%d is same as current mode", mode);
    return 0;
  }
  NURODynamicConfigType cfg{};
  int ret = PopulateDynamicConfig(mode, cfg);
  if (ret != 0) return ret;
  if (UpdateDynamicConfig(cfg) != 0) {
    MIVO_LOGE("nuro set mode:%d failed ret %d", mode, -EINVAL);
    return -EINVAL;
  }
  MIVO_LOGV(log_level_, "nuro set mode:%d success", mode);
  current_mode_ = mode;
  return 0;
}

int KivNuro::PopulateDynamicConfig(uint32_t mode, NURODynamicConfigType& cfg) {
  cfg = {};
  // The block is a different type from the dynamic record, so the shared fields are copied one by
  // one. The two table pointers are copied without their tables, so cfg is usable only while the
  // holder keeps them.
  if (mode == kStaticMode) {
    const NUROConfigType& b = oem().block();
    cfg.op_mode = b.op_mode;
    cfg.contrast_strength = b.contrast_strength;
    cfg.lut_update_delay_count = b.lut_update_delay_count;
    cfg.static_scene_threshold = b.static_scene_threshold;
    cfg.power_save_ratio_table_length = b.power_save_ratio_table_length;
    cfg.power_save_ratio_input = b.power_save_ratio_input;
    cfg.power_save_ratio_output = b.power_save_ratio_output;
    cfg.enable_gradient_detection = b.enable_gradient_detection;
    cfg.gradient_detection_threshold = b.gradient_detection_threshold;
  } else {
    cfg = oem().mode(mode);
    // A mode within 0 to 9 can still fail here, when its record has no operating mode.
    if (cfg.op_mode == kNuroOpModeUndefined) {
      MIVO_LOGE("mode:%d not valid", mode);
      return -EINVAL;
    }
  }
  if (MivoLogEnabled(log_level_, kMivoLogInfo)) DumpDynamicConfig(mode, cfg);
  return 0;
}

int KivNuro::UpdateDynamicConfig(NURODynamicConfigType& cfg) {
  // Validation comes first, so a record the library finds out of range is not sent as an update.
  if (KivDynamicConfigValidate(session_, &cfg, sizeof(cfg), kKivFeatureIdNuro) !=
      kKivStatusSuccess) {
    MIVO_LOGE("Mode config validation failed, out of range config");
    return -EINVAL;
  }
  KivStatusType status = KivDynamicConfigUpdate(session_, &cfg, sizeof(cfg), kKivFeatureIdNuro);
  if (status != kKivStatusSuccess) {
    MIVO_LOGE("nuro dynamic config update failed with status:%s",
              KivHelper::ConvertKivStatus(status));
    return -EINVAL;
  }
  return 0;
}

void KivNuro::DumpDynamicConfig(uint32_t mode, const NURODynamicConfigType& cfg) {
  MIVO_LOGI(log_level_, "Dumping the dynamic configuration for mode:%d", mode);
  MIVO_LOGI(log_level_, "eOpMode:%d", cfg.op_mode);
  MIVO_LOGI(log_level_, "uContrastStrength:%d", cfg.contrast_strength);
  MIVO_LOGI(log_level_, "uLutUpdateDelayCount:%d", cfg.lut_update_delay_count);
  MIVO_LOGI(log_level_, "uStaticSceneThreshold:%d", cfg.static_scene_threshold);
  MIVO_LOGI(log_level_, "uPowerSaveRatioTableLength:%d", cfg.power_save_ratio_table_length);
  // One length serves both tables; a null table prints just its heading.
  const uint32_t length = cfg.power_save_ratio_table_length;
  MIVO_LOGI(log_level_, "PowerSaveRatioInput: ");
  for (uint32_t i = 0; cfg.power_save_ratio_input != nullptr && i < length; ++i)
    MIVO_LOGI(log_level_, "\t%d ", cfg.power_save_ratio_input[i]);
  MIVO_LOGI(log_level_, "uPowerSaveRatioOutput: ");
  for (uint32_t i = 0; cfg.power_save_ratio_output != nullptr && i < length; ++i)
    MIVO_LOGI(log_level_, "\t%d ", cfg.power_save_ratio_output[i]);
  MIVO_LOGI(log_level_, "bGradientDetection:%d", static_cast<int>(cfg.enable_gradient_detection));
  MIVO_LOGI(log_level_, "uGradientThreshold:%d", cfg.gradient_detection_threshold);
}
