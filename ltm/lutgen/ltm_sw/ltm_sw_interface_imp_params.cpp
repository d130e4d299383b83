// Plain setters and getters, the runtime texts and the frame rates.

#include <cerrno>
#include <string>

#include "ltm/lutgen/ltm_sw/ltm_sw_interface_imp.h"

#define MIVO_LOG_CLASS "LtmSwInterfaceImp"

namespace {

// Processing phases per period: ceil(frame rate / user frame rate), at least 1.
uint32_t NPhase(uint32_t frame_rate, uint32_t user_frame_rate) {
  // An unknown rate, given as 0, counts as one phase, which also avoids dividing by zero.
  if (frame_rate == 0 || user_frame_rate == 0) return 1;
  // Rounds up: 60 over 24 gives 83 / 24 = 3 phases, and equal rates give 1.
  return (frame_rate + user_frame_rate - 1) / user_frame_rate;
}

// Matches the word anywhere in the text, so a longer text that contains it matches too.
bool Has(const std::string& text, const char* word) { return text.find(word) != std::string::npos; }

}  // namespace

// Nothing is kept here: the setting belongs to the generator, and its return code is the answer.
int LtmSwInterfaceImp::SetHistFilter(const LtmPayload& in) { return Forward(kLtmHistFilter, in); }

int LtmSwInterfaceImp::SetLutBinAdaptivenessEnable(const LtmPayload& in) {
  return Forward(kLtmLutBinAdaptivenessEnable, in);
}

int LtmSwInterfaceImp::SetBacklightReductionEnable(const LtmPayload& in) {
  const bool* value = Usable<bool>(in);
  if (value == nullptr) return -EINVAL;
  // The three enable flags are part of UserChoices, so they outlast a suspend but not the next
  // configuration record.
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

// The transfer function does not change what this control computes.
int LtmSwInterfaceImp::SetGammaTransfer(const LtmPayload&) { return 0; }

int LtmSwInterfaceImp::SetRuntimeParameter(const LtmPayload& in) {
  const std::string* text = Usable<std::string>(in);
  if (text == nullptr) return -EINVAL;
  int ret = Forward(kLtmRuntimeParameter, in);
  // The generator has the first word on a text. Only -ENOENT passes it on to this control's own
  // keys; any other error ends the call, so those keys are not tried.
  if (ret == 0) return 0;
  if (ret != -ENOENT) {
    MIVO_LOGE("failed to set kLtmRuntimeParameter ret %d", ret);
    return ret;
  }
  return SetOwnRuntimeParameter(*text);
}

// Finds the flag by its key first and the wanted value afterwards, so "bl_reduction disable"
// clears bl_reduction_enable. When a text holds several keys, the first one in this chain wins. A
// refused text changes nothing.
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
    // The numbers are the ones ValidAlsTfMode accepts, so a text cannot set a mode that a
    // configuration would be refused for. An unknown word leaves enable null and ends in the error
    // below.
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
    // The word "disable" does not contain "enable", so testing this one first cannot misread it.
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

void LtmSwInterfaceImp::UpdateNPhase(uint32_t frame_rate, uint32_t user_frame_rate) {
  // Stored as well as copied, because ApplySwConfig reads n_phase_ again with each new
  // configuration. Both step sizes then spread over the same number of frames.
  n_phase_ = NPhase(frame_rate, user_frame_rate);
  user_.bl_scale_step_n_phase = n_phase_;
  user_.alpha_step_n_phase = n_phase_;
}

int LtmSwInterfaceImp::GetSwInfo(LtmPayload* out) {
  if (out == nullptr) return -EINVAL;
  LtmSwInfo* info = Usable<LtmSwInfo>(*out);
  if (info == nullptr) return -EINVAL;
  int ret = ltm_lut_gen_->GetParameter(kLtmSwInfo, out);
  // Written after the generator's answer, so the name and the flag describe this control. They are
  // set even if the generator fails, and its code is returned.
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
  // While alpha or the scale still moves, the answer is false and the generator is not asked. Once
  // both have arrived, the generator writes its own verdict into the same payload.
  if (!filt_.alpha_converged || !filt_.bl_scale_converged) {
    *converged = false;
    return 0;
  }
  // Any generator error is reported as -EINVAL, whatever its own code was.
  return ltm_lut_gen_->GetParameter(kLtmConverged, out) == 0 ? 0 : -EINVAL;
}

int LtmSwInterfaceImp::GetRuntimeResult(LtmPayload* out) {
  if (out == nullptr) return -EINVAL;
  std::string* text = Usable<std::string>(*out);
  if (text == nullptr) return -EINVAL;
  return AskRuntimeResult(out, text);
}

// The string carries the question in and the answer out; when no key matches it is left unchanged.
int LtmSwInterfaceImp::OwnRuntimeResult(std::string* text) {
  // Tested in this order; the first key found answers.
  static const char* const kKeys[] = {
      "bl_scale", "in_alpha",       "out_alpha",    "converge",       "als_tf_mode",
      "swInfo",   "als_tf_wt_mode", "bl_reduction", "bl_to_cont_str", "als_to_cont_str"};
  for (size_t i = 0; i < sizeof(kKeys) / sizeof(kKeys[0]); ++i) {
    // The index is the case number in RuntimeAnswer, so a key that is added or moved in the list
    // needs the same change in that switch.
    if (Has(*text, kKeys[i])) return RuntimeAnswer(i, text);
  }
  MIVO_LOGE("Invalid str %s", text->c_str());
  return -EINVAL;
}

int LtmSwInterfaceImp::RuntimeAnswer(size_t key, std::string* text) {
  switch (key) {
    case 0:
      *text = std::to_string(filt_.bl_scale);
      break;
    case 1:
      *text = std::to_string(filt_.in_alpha);
      break;
    case 2:
      *text = std::to_string(filt_.out_alpha);
      break;
    // This is the verdict ProcessLutGen stored, generator included, whereas GetConverged asks the
    // generator at the time of the call.
    case 3:
      *text = converged_ ? "true" : "false";
      break;
    case 4:
      *text = std::to_string(tune_.als_tf_mode);
      break;
    case 5:
      return SwInfoName(text);
    case 6:
      *text = std::to_string(tune_.als_tf_wt_mode);
      break;
    case 7:
      *text = user_.bl_reduction_enable ? "1" : "0";
      break;
    case 8:
      *text = user_.bl_to_cont_str_enable ? "1" : "0";
      break;
    // Takes index 9, "als_to_cont_str", the last key in the list.
    default:
      *text = user_.als_to_cont_str_enable ? "1" : "0";
      break;
  }
  return 0;
}

// Goes through GetSwInfo with a payload of its own, so the text answer carries the same name as
// the structured one. The name is copied into the string before the payload goes out of scope, and
// a failure leaves the string as it was.
int LtmSwInterfaceImp::SwInfoName(std::string* text) {
  LtmPayload payload;
  LtmSwInfo* info = nullptr;
  int ret = payload.CreatePayload(info);
  if (ret == 0) ret = GetSwInfo(&payload);
  if (ret != 0) return ret;
  *text = info->name;
  return 0;
}
