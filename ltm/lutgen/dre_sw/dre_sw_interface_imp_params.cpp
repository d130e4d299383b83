// Parameters and queries of the DRE software control other than the inputs of the
// tone-mapping ratio (dre_sw_interface_imp_frame.cpp).

#include <cerrno>
#include <limits>
#include <string>

#include "ltm/lutgen/dre_sw/dre_sw_interface_imp.h"

// Checks and stores the settings of the DRE software control and answers queries about it. A
// configuration is validated here, offered to the generator and copied into ctl_ and the boost
// table only after the generator accepts it. The queries for info and configuration let the
// generator fill the record first and then write the control's own fields over it. Payloads read
// here are unwrapped with ViewOf, whose ok() is tested before the data pointer is used. The
// backlight tables are rescaled in place when the panel's range changes.
#define MIVO_LOG_CLASS "DreSwInterfaceImp"

// A failure at any stage leaves the control's previous values in force, since nothing is stored
// before the last check has passed.
int DreSwInterfaceImp::SetSwConfig(const LtmPayload& in) {
  auto config = ViewOf<LtmSwConfig>(in);
  if (!config.ok()) {
    MIVO_LOGE("Failed to get payload, ret %d, array_size %u, sw_config %p", config.ret,
              config.count, static_cast<void*>(config.data));
    return -EINVAL;
  }
  const DreSwConfig& dre = config.data->dre_config;
  // The order matters: the second check dereferences the speed table, which the first has shown to
  // be non-null.
  if (!ValidateDreConfig(dre) || !ValidateGeneratorConfig(dre)) {
    MIVO_LOGE("Invalid dre_sw_config");
    return -EINVAL;
  }
  // The values are taken only once the generator took the record too (it refuses
  // any configuration while suspended), so the two never disagree.
  int ret = Forward(kLtmSwConfig, in);
  if (ret != 0) return ret;
  // The rows are copied, so the caller's table need not outlive the call.
  als_to_boost_table_ = *dre.als_to_boost_strength_table;
  ctl_.als_ratio_thres = dre.als_ratio_thres;
  ctl_.als_offset = static_cast<int32_t>(dre.als_offset);
  ctl_.tm_ratio_step_size = static_cast<uint32_t>(dre.tm_ratio_step_size);
  ctl_.tm_ratio_max_frame_conv = static_cast<uint32_t>(dre.tm_ratio_max_frame_conv);
  // The configuration carries no phase count; the one last worked out by UpdateNPhase is put back
  // beside the new step values.
  ctl_.tm_ratio_step_n_phase = n_phase_;
  return 0;
}

bool DreSwInterfaceImp::ValidateDreConfig(const DreSwConfig& config) {
  if (config.temporal_filter_speed_table == nullptr ||
      config.als_to_boost_strength_table == nullptr) {
    MIVO_LOGE("Invalid temporal_filter_speed_table %p, als_to_boost_strength_table %p",
              static_cast<void*>(config.temporal_filter_speed_table),
              static_cast<void*>(config.als_to_boost_strength_table));
    return false;
  }
  return true;
}

// What the DRE generator refuses of the block, checked here in every state.
bool DreSwInterfaceImp::ValidateGeneratorConfig(const DreSwConfig& config) {
  if (config.temporal_filter_step_size_one == 0) {
    MIVO_LOGE("Invalid temporal_filter_step_size_one %u", config.temporal_filter_step_size_one);
    return false;
  }
  const LtmTable& speed = *config.temporal_filter_speed_table;
  if (speed.empty()) {
    MIVO_LOGE("Invalid temporal_filter_speed_table, empty");
    return false;
  }
  // Keys may repeat but not fall: 0, 30, 30, 50 passes, while 0, 50, 30 is refused at 30. Starting
  // from 0 lets any unsigned first key through.
  uint32_t prev = 0;
  for (const auto& row : speed) {
    if (row.first < prev) {
      MIVO_LOGE("Invalid temporal_filter_speed_table, prev_val %u, curr_val %u", prev, row.first);
      return false;
    }
    prev = row.first;
  }
  if (config.sat_gain < 0.0f) {
    MIVO_LOGE("Invalid sat_gain %.3f", static_cast<double>(config.sat_gain));
    return false;
  }
  return true;
}

// The table rows are 0..255 backlights; they follow the panel's range.
int DreSwInterfaceImp::SetMaxPanelBackLight(const LtmPayload& in) {
  auto value = ViewOf<uint64_t>(in);
  if (!value.ok()) {
    MIVO_LOGE("failed to GetPayload, ret %d, sz %u, bl_max %p", value.ret, value.count,
              static_cast<void*>(value.data));
    return -EINVAL;
  }
  const uint64_t max_bl = *value.data;
  // An unchanged range returns before the loops below, so repeating the same value does not scale
  // the rows again.
  if (max_bl == max_panel_bl_) return 0;
  // SetBl converts this maximum to int32_t as the upper bound of a clamp; a larger value would
  // turn negative there and put the bound below 0.
  if (max_bl > static_cast<uint64_t>(std::numeric_limits<int32_t>::max())) {
    MIVO_LOGE("BL exceeds INT32_MAX, %ld", static_cast<long>(max_bl));
    return -EINVAL;
  }
  max_panel_bl_ = static_cast<uint32_t>(max_bl);
  // At 255 the rows are already in the panel's units.
  if (max_bl == 255) return 0;
  // Backlight is the key of one table and the value of the other, hence first here and second
  // below; the nits stay as they are. With a maximum of 510, a backlight of 255 becomes 510 in
  // both.
  for (auto& row : bl_to_nits_table_) row.first = dre::sw::RescaleBacklight(row.first, max_bl);
  for (auto& row : nits_to_bl_table_) row.second = dre::sw::RescaleBacklight(row.second, max_bl);
  return 0;
}

int DreSwInterfaceImp::SetGammaTransfer(const LtmPayload& in) {
  return Forward(kGammaTransfer, in);
}

// The ratio steps once per user frame, spread over the frames in between. The
// generator refuses a rate of 0; one phase stands for it all the same.
void DreSwInterfaceImp::UpdateNPhase(uint32_t frame_rate, uint32_t user_frame_rate) {
  const uint64_t user = user_frame_rate == 0 ? 1 : user_frame_rate;
  // Division rounded up, in 64 bits so that the sum cannot wrap: 120 over 60 gives 2 phases, and
  // 90 over 60 gives (90 + 59) / 60 = 2 rather than 1.
  n_phase_ = static_cast<uint32_t>((frame_rate + user - 1) / user);
  ctl_.tm_ratio_step_n_phase = n_phase_;
}

int DreSwInterfaceImp::GetSwInfo(LtmPayload* out) {
  if (out == nullptr) {
    MIVO_LOGE("Invalid payload nullptr");
    return -EINVAL;
  }
  auto info = ViewOf<LtmSwInfo>(*out);
  if (!info.ok()) {
    MIVO_LOGE("Failed to get payload, ret %d, sz %u, sw_info %p", info.ret, info.count,
              static_cast<void*>(info.data));
    return -EINVAL;
  }
  int ret = ltm_lut_gen_->GetParameter(kLtmSwInfo, out);
  // Written after the generator's answer, so the control's identity stands whatever the generator
  // put in these fields. They are filled even when the generator reports an error, which is still
  // returned.
  info.data->sw_control = 1;
  info.data->reserved = 0;
  info.data->name = "ZX-DRE";
  return ret;
}

int DreSwInterfaceImp::GetSwConfig(LtmPayload* out) {
  if (out == nullptr) {
    MIVO_LOGE("Invalid payload nullptr");
    return -EINVAL;
  }
  auto config = ViewOf<LtmSwConfig>(*out);
  if (!config.ok()) {
    MIVO_LOGE("Failed to get payload, ret %d, sz %u, sw_config %p", config.ret, config.count,
              static_cast<void*>(config.data));
    return -EINVAL;
  }
  // The generator goes first because the fields below belong to the control, whose values must be
  // the last ones written.
  int ret = ltm_lut_gen_->GetParameter(kLtmSwConfig, out);
  DreSwConfig& dre = config.data->dre_config;
  // Without a vector to copy into the table is not reported.
  if (dre.als_to_boost_strength_table != nullptr)
    *dre.als_to_boost_strength_table = als_to_boost_table_;
  dre.als_ratio_thres = ctl_.als_ratio_thres;
  dre.als_offset = ctl_.als_offset;
  dre.tm_ratio_step_size = ctl_.tm_ratio_step_size;
  dre.tm_ratio_max_frame_conv = ctl_.tm_ratio_max_frame_conv;
  return ret;
}

// Reports the last reading after clamping, including one whose change was too small to move the
// ratio's target.
int DreSwInterfaceImp::GetAls(LtmPayload* out) {
  if (out == nullptr) {
    MIVO_LOGE("Invalid payload nullptr");
    return -EINVAL;
  }
  auto lux = ViewOf<uint64_t>(*out);
  if (!lux.ok()) {
    MIVO_LOGE("failed to GetPayload, ret %d, sz %u, val %p", lux.ret, lux.count,
              static_cast<void*>(lux.data));
    return -EINVAL;
  }
  *lux.data = last_als_;
  return 0;
}

// Converged only once the ratio has reached its target and the curves settled.
int DreSwInterfaceImp::GetConverged(LtmPayload* out) {
  if (out == nullptr) {
    MIVO_LOGE("Invalid output nullptr");
    return -EINVAL;
  }
  auto converged = ViewOf<bool>(*out);
  if (!converged.ok()) {
    MIVO_LOGE("Failed to get payload, ret %d, sz %u", converged.ret, converged.count);
    return -EINVAL;
  }
  // While the ratio is still moving the answer is already known to be false, so the generator is
  // not asked.
  if (!ctl_.tm_converged) {
    *converged.data = false;
    return 0;
  }
  int ret = ltm_lut_gen_->GetParameter(kLtmConverged, out);
  if (ret != 0) {
    MIVO_LOGE("Failed to get kLtmConverged, ret %d", ret);
    // Whatever code the generator returned, the caller sees -EINVAL; the original goes to the log
    // only.
    return -EINVAL;
  }
  return 0;
}

int DreSwInterfaceImp::GetRuntimeResult(LtmPayload* out) {
  if (out == nullptr) {
    MIVO_LOGE("Invalid payload nullptr");
    return -EINVAL;
  }
  auto text = ViewOf<std::string>(*out);
  if (!text.ok()) {
    MIVO_LOGE("failed to GetPayload, ret %d, sz %u, val %p", text.ret, text.count,
              static_cast<void*>(text.data));
    return -EINVAL;
  }
  // One string serves as both key and answer: the text holds the key on entry and is overwritten
  // with the result.
  return AskRuntimeResult(out, text.data);
}

// The generator did not know the key: the control's own keys, first found answers.
int DreSwInterfaceImp::OwnRuntimeResult(std::string* text) {
  // Keys match as substrings, so the order of the tests decides when several fit: "alpha_converge"
  // is answered with the convergence flag, because "converge" is tested before "alpha". Numbers
  // are printed raw, so a scale of 1.0 reads "1024". An unknown key leaves the text unchanged.
  if (text->find("bl_scale") != std::string::npos) {
    *text = std::to_string(ctl_.bl_scale);
  } else if (text->find("converge") != std::string::npos) {
    *text = converged_ ? "true" : "false";
  } else if (text->find("alpha") != std::string::npos) {
    *text = std::to_string(ctl_.alpha);
  } else if (text->find("pcc_thresh") != std::string::npos) {
    return QueryCalibration(kPccThresh, text);
  } else if (text->find("bl_gamma") != std::string::npos) {
    return QueryCalibration(kBLGamma, text);
  } else {
    MIVO_LOGE("Invalid str %s", text->c_str());
    return -EINVAL;
  }
  return 0;
}
