/*
 * Gives the feature states their shared answers and their shared step out of running hardware.
 * DisableTo() and UpdateThreshold() use feature_ without a null check, so a state tests it before
 * calling them, while AnswerConfigType() checks for itself.
 */
#include "ek/feature/mivo_ek4_state.h"

#include <cerrno>
#include <cstdint>

#define MIVO_LOG_CLASS "MivoEk4States"

MivoEk4State::MivoEk4State(MivoFeatureEk4* feature) : feature_(feature) {}

int MivoEk4State::GetParams(MivoEkParamType param, void* payload) { return Refuse(param, payload); }

int MivoEk4State::Refuse(MivoEkParamType param, void* payload) {
  MIVO_LOGE("unsupported function param_type %d payload %p", param, payload);
  return -EINVAL;
}

int MivoEk4State::AnswerConfigType(MivoEkParamType param, void* payload) {
  // A null feature or payload is refused like a wrong id, before the u32 is written.
  if (feature_ == nullptr || param != kEkConfigType || payload == nullptr)
    return Refuse(param, payload);
  *static_cast<uint32_t*>(payload) = feature_->CurrentConfigType();
  return 0;
}

int MivoEk4State::Unhandled(MivoEkParamType param) {
  MIVO_LOGE("unhandled param_type %d", param);
  return -EINVAL;
}

int MivoEk4State::InvalidPayload(const void* payload) {
  MIVO_LOGE("Invalid payload %p", payload);
  return -EINVAL;
}

int MivoEk4State::DisableTo(MivoFeatureEk4::StateIndex next, const char* line) {
  int ret = feature_->EkDisable();
  if (ret != 0) return ret;
  feature_->SetState(next);
  MIVO_LOGV(log_level_, "%s", line);
  return 0;
}

// False with ret 0 means manual mode ignored the threshold; false with an error means the update
// failed. Either way the caller returns ret and leaves the light alone.
bool MivoEk4State::UpdateThreshold(uint32_t threshold, int& ret) {
  ret = 0;
  if (feature_->manual()) {
    MIVO_LOGV(log_level_, "Ignore the ALS threshold in EK4 manual strength mode");
    return false;
  }
  ret = feature_->EkAlsThresholdUpdate(threshold);
  if (ret == 0) return true;
  MIVO_LOGE("EkAlsThresholdUpdate failed %d", ret);
  return false;
}
