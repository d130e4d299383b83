// Plain setters and getters, the runtime texts and the frame rates.

#include <cerrno>
#include <string>

#include "ltm/lutgen/ltm_sw/ltm_sw_interface_imp.h"

#define MIVO_LOG_CLASS "LtmSwInterfaceImp"

namespace {

// Processing phases per period: ceil(frame rate / user frame rate), at least 1.
uint32_t NPhase(uint32_t frame_rate, uint32_t user_frame_rate) {
  if (frame_rate == 0 || user_frame_rate == 0) return 1;
  return (frame_rate + user_frame_rate - 1) / user_frame_rate;
}

bool Has(const std::string& text, const char* word) {
  return text.find(word) != std::string::npos;
}

}  // namespace

int LtmSwInterfaceImp::SetHistFilter(const LtmPayload& in) {
  return Forward(kLtmHistFilter, in);
}

int LtmSwInterfaceImp::SetLutBinAdaptivenessEnable(const LtmPayload& in) {
  return Forward(kLtmLutBinAdaptivenessEnable, in);
}

int LtmSwInterfaceImp::SetBacklightReductionEnable(const LtmPayload& in) {
  const bool* value = Usable<bool>(in);
  if (value == nullptr) return -EINVAL;
  user_.bl_reduction_enable = *value;
  return 0;
}

int LtmSwInterfaceImp::SetBacklightToContStrEnable(const LtmPayload& in) {
  const bool* value = Usable<bool>(in);
  if (value == nullptr) return -EINVAL;
  user_.bl_to_cont_str_enable = *value;
  return 0;
}

int LtmSwInterfaceImp::SetAmbLightToContStrEnable(const LtmPayload& in) {
  const bool* value = Usable<bool>(in);
  if (value == nullptr) return -EINVAL;
  user_.als_to_cont_str_enable = *value;
  return 0;
}

// Manual mode reaches the generator as a plain turn-on: it knows no manual mode.
int LtmSwInterfaceImp::SetLtmOn(const LtmPayload& in) { return Forward(kLtmOn, in); }

int LtmSwInterfaceImp::SetLtmOff(const LtmPayload& in) { return Forward(kLtmOff, in); }

int LtmSwInterfaceImp::SetLtmSuspend(const LtmPayload& in) {
  if (Forward(kLtmSuspend, in) != 0) return -EINVAL;
  SuspendReset();
  return 0;
}

int LtmSwInterfaceImp::SetLtmResume(const LtmPayload& in) { return Forward(kLtmResume, in); }

int LtmSwInterfaceImp::SetLogLevel(const LtmPayload& in) {
  return Forward(kLtmLutLogLevel, in);
}

// The transfer function does not change what this control computes.
int LtmSwInterfaceImp::SetGammaTransfer(const LtmPayload&) { return 0; }

int LtmSwInterfaceImp::SetRuntimeParameter(const LtmPayload& in) {
  const std::string* text = Usable<std::string>(in);
  if (text == nullptr) return -EINVAL;
  int ret = Forward(kLtmRuntimeParameter, in);
  if (ret == 0) return 0;
  if (ret != -ENOENT) {
    MIVO_LOGE("failed to set kLtmRuntimeParameter ret %d", ret);
    return ret;
  }
  return SetOwnRuntimeParameter(*text);
}

int LtmSwInterfaceImp::SetOwnRuntimeParameter(const std::string& text) {
  bool* enable = nullptr;
  if (Has(text, "bl_reduction")) {
    enable = &user_.bl_reduction_enable;
  } else if (Has(text, "bl_to_cont_str")) {
    enable = &user_.bl_to_cont_str_enable;
  } else if (Has(text, "als_to_cont_str")) {
    enable = &user_.als_to_cont_str_enable;
  } else if (Has(text, "als_tf_wt_mode")) {
    if (Has(text, "als_tf_wt_mode_1")) {
      tune_.als_tf_wt_mode = 1;
    } else if (Has(text, "als_tf_wt_mode_0")) {
      tune_.als_tf_wt_mode = 0;
    } else {
      return -EINVAL;
    }
    return 0;
  } else if (Has(text, "als_tf_mode")) {
    static const struct {
      const char* word;
      uint8_t mode;
    } kModes[] = {{"ByPass", 0}, {"AvgFilt", 1}, {"NLTransf", 2}, {"LevelFilt", 4}};
    for (const auto& m : kModes) {
      if (Has(text, m.word)) {
        tune_.als_tf_mode = m.mode;
        return 0;
      }
    }
  }
  if (enable != nullptr) {
    if (Has(text, "enable")) {
      *enable = true;
      return 0;
    }
    if (Has(text, "disable")) {
      *enable = false;
      return 0;
    }
  }
  MIVO_LOGE("Invalid str %s", text.c_str());
  return -EINVAL;
}

int LtmSwInterfaceImp::SetFrameRate(const LtmPayload& in) {
  int ret = Forward(kLtmFrameRate, in);
  if (ret != 0) {
    MIVO_LOGE("Failed to set kLtmFrameRate ret %d", ret);
    return ret;
  }
  uint32_t count = 0;
  const uint32_t* rate = Usable<uint32_t>(in, &ret, &count);
  if (rate == nullptr) {
    MIVO_LOGE("Failed to GetPayload array_size %u ret %d", count, ret);
    return -EINVAL;
  }
  if (*rate == frame_rate_) return 0;
  n_phase_ = NPhase(*rate, user_frame_rate_);
  user_.bl_scale_step_n_phase = n_phase_;
  user_.alpha_step_n_phase = n_phase_;
  MIVO_LOGV(&log_level_, "Update frame rate from %u to %u, n-phase %u, user frame rate %u",
            frame_rate_, *rate, n_phase_, user_frame_rate_);
  frame_rate_ = *rate;
  return 0;
}

int LtmSwInterfaceImp::SetUserFrameRate(const LtmPayload& in) {
  int ret = Forward(kLtmUserFrameRate, in);
  if (ret != 0) {
    MIVO_LOGE("Failed to set kLtmUserFrameRate ret %d", ret);
    return ret;
  }
  const uint32_t* rate = Usable<uint32_t>(in, &ret);
  if (rate == nullptr) {
    MIVO_LOGE("Failed to GetPayload ret %d", ret);
    return -EINVAL;
  }
  if (*rate == user_frame_rate_) return 0;
  n_phase_ = NPhase(frame_rate_, *rate);
  user_.bl_scale_step_n_phase = n_phase_;
  user_.alpha_step_n_phase = n_phase_;
  MIVO_LOGV(&log_level_, "Update user frame rate from %u to %u, n-phase %u, frame rate %u\n",
            user_frame_rate_, *rate, n_phase_, frame_rate_);
  user_frame_rate_ = *rate;
  return 0;
}

int LtmSwInterfaceImp::GetSwInfo(LtmPayload* out) {
  if (out == nullptr) return -EINVAL;
  LtmSwInfo* info = Usable<LtmSwInfo>(*out);
  if (info == nullptr) return -EINVAL;
  int ret = ltm_lut_gen_->GetParameter(kLtmSwInfo, out);
  info->sw_control = 1;
  info->reserved = 0;
  info->name = "ZLtm";
  return ret;
}

int LtmSwInterfaceImp::GetAls(LtmPayload* out) {
  if (out == nullptr) return -EINVAL;
  uint64_t* lux = Usable<uint64_t>(*out);
  if (lux == nullptr) return -EINVAL;
  *lux = last_als_;
  return 0;
}

int LtmSwInterfaceImp::GetConverged(LtmPayload* out) {
  if (out == nullptr) return -EINVAL;
  bool* converged = Usable<bool>(*out);
  if (converged == nullptr) return -EINVAL;
  if (!filt_.alpha_converged || !filt_.bl_scale_converged) {
    *converged = false;
    return 0;
  }
  return ltm_lut_gen_->GetParameter(kLtmConverged, out) == 0 ? 0 : -EINVAL;
}

int LtmSwInterfaceImp::GetRuntimeResult(LtmPayload* out) {
  if (out == nullptr) return -EINVAL;
  std::string* text = Usable<std::string>(*out);
  if (text == nullptr) return -EINVAL;
  int ret = ltm_lut_gen_->GetParameter(kLtmRuntimeResult, out);
  if (ret == 0) return 0;
  if (ret != -ENOENT) {
    MIVO_LOGE("failed to GetParameter of runtime result ret %d", ret);
    return ret;
  }
  return OwnRuntimeResult(text);
}

int LtmSwInterfaceImp::OwnRuntimeResult(std::string* text) {
  // Tested in this order; the first key found answers.
  static const char* const kKeys[] = {"bl_scale",    "in_alpha",       "out_alpha",
                                      "converge",    "als_tf_mode",    "swInfo",
                                      "als_tf_wt_mode", "bl_reduction", "bl_to_cont_str",
                                      "als_to_cont_str"};
  for (size_t i = 0; i < sizeof(kKeys) / sizeof(kKeys[0]); ++i) {
    if (Has(*text, kKeys[i])) return RuntimeAnswer(i, text);
  }
  MIVO_LOGE("Invalid str %s", text->c_str());
  return -EINVAL;
}

int LtmSwInterfaceImp::RuntimeAnswer(size_t key, std::string* text) {
  switch (key) {
    case 0: *text = std::to_string(filt_.bl_scale); break;
    case 1: *text = std::to_string(filt_.in_alpha); break;
    case 2: *text = std::to_string(filt_.out_alpha); break;
    case 3: *text = converged_ ? "true" : "false"; break;
    case 4: *text = std::to_string(tune_.als_tf_mode); break;
    case 5: return SwInfoName(text);
    case 6: *text = std::to_string(tune_.als_tf_wt_mode); break;
    case 7: *text = user_.bl_reduction_enable ? "1" : "0"; break;
    case 8: *text = user_.bl_to_cont_str_enable ? "1" : "0"; break;
    default: *text = user_.als_to_cont_str_enable ? "1" : "0"; break;
  }
  return 0;
}

int LtmSwInterfaceImp::SwInfoName(std::string* text) {
  LtmPayload payload;
  LtmSwInfo* info = nullptr;
  int ret = payload.CreatePayload(info);
  if (ret == 0) ret = GetSwInfo(&payload);
  if (ret != 0) return ret;
  *text = info->name;
  return 0;
}

int LtmSwInterfaceImp::GetAlgorithmIsOn(LtmPayload* out) {
  if (out == nullptr) {
    MIVO_LOGE("Invalid payload nullptr");
    return -EINVAL;
  }
  int ret = 0;
  uint32_t count = 0;
  bool* on = Usable<bool>(*out, &ret, &count);
  if (on == nullptr) {
    MIVO_LOGE("Failed to get payload, ret %d, sz %u, is_on %p", ret, count, out->data);
    return -EINVAL;
  }
  if (!InState(kLtmSwStateOff)) {
    *on = true;
    return 0;
  }
  ret = ltm_lut_gen_->GetParameter(kLtmAlgorithmIsOn, out);
  if (ret != 0) MIVO_LOGE("Failed to get kLtmAlgorithmIsOn from LtmLutGen, ret %d", ret);
  return ret;
}

int LtmSwInterfaceImp::GetAlsRatioValid(LtmPayload* out) {
  if (out == nullptr) {
    MIVO_LOGE("Invalid payload is nullptr");
    return -EINVAL;
  }
  int ret = 0;
  uint32_t count = 0;
  bool* valid = Usable<bool>(*out, &ret, &count);
  if (valid == nullptr) {
    MIVO_LOGE("Failed to GetPayload array_size %u ret %d", count, ret);
    return -EINVAL;
  }
  *valid = als_ratio_valid_;
  MIVO_LOGV(&log_level_, "als_ratio_valid_ is %d", als_ratio_valid_);
  return 0;
}
