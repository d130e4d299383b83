/*
 * Passes calibration inputs straight to the feature, casting each payload to the type its id
 * carries. The caller gets the feature's own return code, and no input moves the state: leaving is
 * left to Off(), which disables the hardware first.
 */
#include "ek/feature/mivo_ek4_calibration_state.h"

#include <cerrno>
#include <cstdint>
#include <string>

#include "ek/feature/mivo_feature_ek4.h"

#define MIVO_LOG_CLASS "MivoEk4States"

int MivoEk4CalibrationState::On() {
  MIVO_LOGV(log_level_, "Already in calibration state");
  return 0;
}

int MivoEk4CalibrationState::Off() {
  if (feature_ == nullptr) return -EINVAL;
  return DisableTo(MivoFeatureEk4::kStateOff, "EK state moves from calibration to off");
}

int MivoEk4CalibrationState::SetParams(MivoEkParamType param, void* payload) {
  if (feature_ == nullptr || payload == nullptr) return InvalidPayload(payload);
  MIVO_LOGV(log_level_, "param_type %d ", param);
  // The id alone tells the payload's width: one byte for the mode and commit flags, four for light
  // and kEkBackLight, eight for kEkAttBackLight and kEkCalibBackLight, a std::string for the
  // configuration. A wrong pairing could read past the caller's data.
  switch (param) {
    case kEkAls:
      return feature_->EkSetAlsValue(*static_cast<const uint32_t*>(payload));
    case kEkCalibMode:
      return feature_->EkSetCalibMode(*static_cast<const uint8_t*>(payload) != 0);
    case kEkBackLight:
      return feature_->EkFollowBackLight(*static_cast<const uint32_t*>(payload));
    case kEkAttBackLight:
      return feature_->EkSetBlScale(*static_cast<const uint64_t*>(payload));
    case kEkCalibBackLight:
      return feature_->EkSetBackLight(*static_cast<const uint64_t*>(payload));
    case kEkUpdateConfig:
      return feature_->EkUpdateConfig(static_cast<const std::string*>(payload));
    case kEkCommit:
      return feature_->EkSetCommit(*static_cast<const uint8_t*>(payload) != 0);
    default:
      return Unhandled(param);
  }
}
