/*
 * Reads and changes the Tez strength, which is stored in the holder's block. SetStrength copies
 * the run-time values out of the block, replaces the strength and passes the record to
 * UpdateDynamicConfig, which writes it back after the library has accepted it. GetStrength
 * therefore reports the block's value and not a refused request.
 */
#include "kiv/feature/kiv_tez.h"

#include <cerrno>

#include "kiv/feature/kiv_helper.h"
#include "mivo_result.h"

#define MIVO_LOG_CLASS "KivFeatureBase"

KivTez::KivTez() : KivFeatureBase(std::make_unique<KivOemTez>(), kKivFeatureIdTez) {}

int KivTez::GetParams(MivoKivFeatureParamType param, void* data) {
  bool handled = false;
  int ret = GetCommonParams(param, data, handled);
  if (handled) return ret;
  // Relies on GetCommonParams to have turned null data away.
  if (param == kTezStrength) return GetStrength(static_cast<uint32_t*>(data));
  if (param == kTezStrengthRange) {
    std::pair<uint32_t, uint32_t> range;
    GetStrengthRange(&range);
    // The caller's buffer must have room for two u32 values.
    auto* out = static_cast<uint32_t*>(data);
    out[0] = range.first;
    out[1] = range.second;
    return 0;
  }
  MIVO_LOGE("invalid param_type %d", param);
  return -EINVAL;
}

int KivTez::SetParams(MivoKivFeatureParamType param, void* data) {
  if (data == nullptr) return -EINVAL;
  if (param != kTezStrength) {
    MIVO_LOGE("invalid param_type %d", param);
    return -EINVAL;
  }
  KivStateType state;
  if (QueryState(state) != 0) return -EINVAL;
  // A feature that is switched off gets its own result, distinct from the -EINVAL of a bad
  // request.
  if (!KivHelper::IsStateOn(state)) return kMivoNotConfigured;
  return SetStrength(*static_cast<const uint32_t*>(data));
}

int KivTez::GetStrength(uint32_t* strength) {
  *strength = block().brightness_strength;
  return 0;
}

int KivTez::GetStrengthRange(std::pair<uint32_t, uint32_t>* range) {
  *range = {strength_min_, strength_max_};
  return 0;
}

int KivTez::SetStrength(const uint32_t& strength) {
  // Both ends are allowed: 0 and 255 pass, 256 is refused.
  if (strength < strength_min_ || strength > strength_max_) {
    MIVO_LOGE("strength to set not in range, strength %d, range[%d,%d]", strength, strength_min_,
              strength_max_);
    return -EINVAL;
  }
  TEZDynamicConfigType cfg{};
  // The update carries the whole record, so the other six values come from the block first;
  // otherwise they would be sent as zero.
  PopulateDynamicConfig(cfg);
  cfg.brightness_strength = strength;
  int ret = UpdateDynamicConfig(cfg);
  if (ret != 0) {
    MIVO_LOGE("tez set strength failed ret %d", ret);
    return -EINVAL;
  }
  return 0;
}

int KivTez::PopulateDynamicConfig(TEZDynamicConfigType& cfg) {
  const TEZConfigType& b = block();
  // The values are matched by position, so their order must follow the fields of
  // TEZDynamicConfigType.
  cfg = {b.contrast_strength,      b.brightness_strength,   b.filter_step_size_ui,
         b.filter_step_size_video, b.indoor_max_brightness, b.outdoor_max_lux,
         b.outdoor_max_brightness};
  return 0;
}

// The block keeps its old values unless the library took the new ones.
int KivTez::UpdateDynamicConfig(TEZDynamicConfigType& cfg) {
  KivStatusType status = KivDynamicConfigUpdate(session_, &cfg, sizeof(cfg), kKivFeatureIdTez);
  if (status != kKivStatusSuccess) {
    MIVO_LOGE("tez dynamic config update failed status %s", KivHelper::ConvertKivStatus(status));
    return -EINVAL;
  }
  TEZConfigType& b = block();
  b.contrast_strength = cfg.contrast_strength;
  b.brightness_strength = cfg.brightness_strength;
  b.filter_step_size_ui = cfg.filter_step_size_ui;
  b.filter_step_size_video = cfg.filter_step_size_video;
  b.indoor_max_brightness = cfg.indoor_max_brightness;
  b.outdoor_max_lux = cfg.outdoor_max_lux;
  b.outdoor_max_brightness = cfg.outdoor_max_brightness;
  return 0;
}
