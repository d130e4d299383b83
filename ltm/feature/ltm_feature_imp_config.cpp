// The configuration record of the software controls: the controls' own
// configuration, overlaid with the current mode of the display's configuration
// store when there is one and it is usable.

#include <cerrno>
#include <cmath>

#include "ltm/feature/ltm_feature_imp.h"

// Both the user mode change and the saturation gain override follow one pattern: change a member,
// rebuild the whole configuration record through GetSwConfig, then hand that record on. A mode
// name is checked against the store first, and the old name is put back if the record cannot be
// built or is refused. The record carries pointers to this feature's own table members, so it
// depends on the feature outliving it. The header declares these methods as requiring mutex_,
// which guards the members they share.
#define MIVO_LOG_CLASS "LtmFeatureImp"

namespace ltmfeature {

int LtmFeatureImp::GetSwConfig(LtmSwParams id, LtmPayload* config) {
  LtmSwConfig* record = config == nullptr ? nullptr : config->As<LtmSwConfig>();
  if (record == nullptr) return -EINVAL;
  // The record only borrows the tables: these pointers lead to members of this feature, so a later
  // change to a member shows through every record filled here.
  record->temporal_filter_speed_table = &temporal_filter_speed_;
  record->ambient_light_to_contrast_strength_table = &als_constr_stren_table_;
  record->backlight_reduction_table = &bl_reduction_table_;
  record->backlight_to_contrast_strength_table = &bl_constr_stren_table_;
  record->als_weight_table = &als_weight_table_;
  record->dre_config.temporal_filter_speed_table = &dre_temporal_filter_speed_table_;
  record->dre_config.als_to_boost_strength_table = &dre_als_to_boost_strength_table_;
  // Both controls fill the same record, visibility first, so a field that both write keeps the DRE
  // value.
  int ret = sw_control_[FeatureVisibility]->GetParameter(id, config);
  if (ret != 0) {
    MIVO_LOGE("failed to get the default config of visibility, ret %d", ret);
    return ret;
  }
  ret = sw_control_[FeatureDre]->GetParameter(id, config);
  if (ret != 0) {
    MIVO_LOGE("failed to get the default config of dre, ret %d", ret);
    return ret;
  }
  if (xml_parser_ && OverlayMode(record) == 0) return 0;
  // Reached without a store as well as after a failed overlay, so a bad mode yields the controls'
  // values instead of an error.
  return AskControlsConfig(id, config);
}

// The fall-back: the controls' configuration again, over whatever the overlay had
// written before it failed.
int LtmFeatureImp::AskControlsConfig(LtmSwParams id, LtmPayload* config) {
  int ret = sw_control_[FeatureVisibility]->GetParameter(id, config);
  if (ret == 0) ret = sw_control_[FeatureDre]->GetParameter(id, config);
  return ret;
}

int LtmFeatureImp::CheckUserMode(const LtmPayload& name) {
  if (!xml_parser_) {
    MIVO_LOGE("xml_parser_ is null, can not to set user mode");
    return -EINVAL;
  }
  auto* mode = name.As<std::string>();
  if (mode == nullptr) {
    MIVO_LOGE("failed to get payload ret %d", -EINVAL);
    return -EINVAL;
  }
  // The answer lives inside this payload; CreatePayload points supported at it, and the store
  // writes it through the same payload.
  LtmPayload supported_payload;
  bool* supported = nullptr;
  int ret = supported_payload.CreatePayload(supported);
  if (ret != 0) {
    MIVO_LOGE("failed to create payload ret %d", ret);
    return ret;
  }
  ret = xml_parser_->ProcessOps(ltmdpi::kIsModeSupported, name, &supported_payload);
  if (ret != 0) {
    MIVO_LOGE("failed to ProcessOps kValidateModeName %d", ret);
    return ret;
  }
  if (!*supported) {
    MIVO_LOGE("mode name %s not found %d", mode->c_str(), 0);
    return -EINVAL;
  }
  return 0;
}

int LtmFeatureImp::SetUserMode(const LtmPayload& name) {
  int ret = CheckUserMode(name);
  if (ret != 0) return ret;
  // No null check is needed, because CheckUserMode has already refused a payload that holds no
  // string.
  const std::string* mode = name.As<std::string>();
  MIVO_LOGV(log_level_, "set user mode to %s from %s", mode->c_str(), user_mode_.c_str());
  // Copied before the overwrite, so that ApplyUserMode can restore it.
  const std::string old_mode = user_mode_;
  user_mode_ = *mode;
  return ApplyUserMode(old_mode);
}

int LtmFeatureImp::ApplyUserMode(const std::string& old_mode) {
  LtmPayload payload;
  LtmSwConfig* config = nullptr;
  int ret = payload.CreatePayload(config);
  // The chain stops at the first failure and keeps its code in ret, so all three steps share the
  // rollback below.
  if (ret != 0) {
    MIVO_LOGE("create cfg payload failed ret %d", ret);
  } else if ((ret = GetSwConfig(kLtmSwConfig, &payload)) != 0) {
    MIVO_LOGE("GetSwConfig failed ret %d", ret);
  } else if ((ret = SetParams(kLtmSwConfig, payload)) != 0) {
    MIVO_LOGE("set kLtmSwConfig failed ret %d", ret);
  }
  if (ret != 0) {
    user_mode_ = old_mode;
    return ret;
  }
  const DreSwConfig& dre = config->dre_config;
  if (dre.dre_enable != 0) {
    // With DRE enabled, its end point may not lie above the lux start point: start 50 with end 80
    // is refused, while 80 with 80 passes.
    if (config->lux_start_point < dre.lux_end_point) {
      MIVO_LOGE("Invalid lux_start_point (%lu), dre lux_end_point (%lu)",
                static_cast<unsigned long>(config->lux_start_point),
                static_cast<unsigned long>(dre.lux_end_point));
      return -EINVAL;
    }
    unsigned long end = dre.lux_end_point;
    SetDreLuxEndPoint(end);
  }
  unsigned long start = config->lux_start_point;
  ret = SetLuxStartPoint(start);
  if (ret != 0) {
    MIVO_LOGE("Failed to set lux start point %lu", start);
    return ret;
  }
  // Only a fully applied mode clears the pending one; each earlier return leaves it as it was.
  pending_user_mode_.clear();
  return 0;
}

int LtmFeatureImp::SetSatGain(const LtmPayload& value) {
  auto* gain = value.As<LTM::LtmDataPayload<float>>();
  if (gain == nullptr) {
    MIVO_LOGE("Failed to get payload ret %d", -EINVAL);
    return -EINVAL;
  }
  if (gain->enable != 0) {
    // NaN counts as 0; the clamp keeps every other value in range.
    float clamped =
        std::isnan(gain->value) ? 0.0f : std::fmin(std::fmax(gain->value, 0.0f), 100.0f);
    if (clamped == 0.0f) clamped = 0.0f;
    // The comparison comes after clamping, so 150 following 100 is a duplicate, as both become
    // 100. The unset value -1 never matches, so a first enable always goes through, even with gain
    // 0.
    if (clamped == sat_gain_override_) {
      MIVO_LOGV(log_level_, "Enable case: duplicate sat gain %f, skipping.",
                static_cast<double>(clamped));
      return 0;
    }
    sat_gain_override_ = clamped;
  } else {
    // A negative value means no override. Zero is a real override, since enabled gains are stored
    // within 0 to 100.
    if (sat_gain_override_ < 0.0f) {
      MIVO_LOGV(log_level_, "Sat gain override is already disable, skipping.");
      return 0;
    }
    sat_gain_override_ = -1.0f;
  }
  LtmPayload payload;
  LtmSwConfig* config = nullptr;
  int ret = payload.CreatePayload(config);
  if (ret != 0) {
    MIVO_LOGE("cfg_payload creation failed ret %d ", ret);
    return ret;
  }
  ret = GetSwConfig(kLtmSwConfig, &payload);
  if (ret != 0) {
    MIVO_LOGE("GetSwConfig failed ret %d ", ret);
    return ret;
  }
  // The rebuilt record goes straight to the DRE control; the visibility control is not given it
  // here.
  ret = sw_control_[FeatureDre]->SetParameter(kLtmSwConfig, payload);
  if (ret != 0) {
    MIVO_LOGE("Failed to set sw config");
    return ret;
  }
  MIVO_LOGV(log_level_, "Set SatGain override enable=%d, value=%f", gain->enable,
            static_cast<double>(sat_gain_override_));
  return 0;
}

}  // namespace ltmfeature
