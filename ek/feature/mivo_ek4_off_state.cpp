/*
 * Prepares a switch-on from the off state: On() loads both calibration sets and moves to
 * InputPending without touching the hardware. Calibration mode is entered through SetParams(),
 * which writes it to the driver before the state moves. The panel name is also taken here, since
 * the file path built at the next load can depend on it.
 */
#include "ek/feature/mivo_ek4_off_state.h"

#include <cerrno>
#include <string>

#include "ek/feature/mivo_feature_ek4.h"

#define MIVO_LOG_CLASS "MivoEk4States"

int MivoEk4OffState::On() {
  if (feature_ == nullptr) return -EINVAL;
  // This text has to equal kSdrCalibProperty in the feature: BuildCalibPath() compares it to pick
  // the SDR file name. A failure ends the switch-on, and the state stays Off.
  int ret = feature_->EkParseCalibData("ro.vendor.display.ek.sdr_calib_data", &feature_->sdr_set());
  if (ret != 0) {
    MIVO_LOGE("parsing ek SDR calib file failed with ret = %d", ret);
    return ret;
  }
  ret = feature_->EkParseCalibData("ro.vendor.display.ek.hdr_calib_data", &feature_->hdr_set());
  if (ret != 0) {
    MIVO_LOGI(log_level_, "parsing ek HDR calib file failed with ret = %d", ret);
    // HDR data is optional. The whole set is replaced, so nothing from a parse that stopped
    // half-way remains.
    feature_->hdr_set() = feature_->sdr_set();
  }
  feature_->SetState(MivoFeatureEk4::kStateInputPending);
  MIVO_LOGV(log_level_, "EK state moves from off to inputpending");
  return 0;
}

int MivoEk4OffState::Off() {
  MIVO_LOGV(log_level_, "Already in off state");
  return 0;
}

int MivoEk4OffState::SetParams(MivoEkParamType param, void* payload) {
  if (feature_ == nullptr) return -EINVAL;
  MIVO_LOGV(log_level_, "param_type %d ", param);
  switch (param) {
    case kEkSmoothOff:
      return -EALREADY;
    case kEkCalibMode: {
      if (payload == nullptr) return InvalidPayload(payload);
      int ret = feature_->EkSetCalibMode(*static_cast<const uint8_t*>(payload) != 0);
      if (ret != 0) return ret;
      feature_->SetState(MivoFeatureEk4::kStateCalibration);
      MIVO_LOGV(log_level_, "state moves from off to calibration");
      return 0;
    }
    case kEkBackLight:
    case kEkAttBackLight:
      return 0;
    case kEkSelectHdr:
    case kEkSelectSdr:
      feature_->SelectSet(param == kEkSelectHdr);
      return 0;
    case kEkDisableProps: {
      // Whatever a previous user left: the block is switched off even when the
      // backlight scale cannot be written.
      int ret = feature_->EkDisable();
      if (ret != 0) feature_->EkOffAfterFailure(ret);
      return ret;
    }
    case kEkPanelName:
      if (payload == nullptr) {
        MIVO_LOGE("Invalid payload for panel name %p", payload);
        return -EINVAL;
      }
      feature_->set_panel_name(*static_cast<const std::string*>(payload));
      return 0;
    default:
      return Unhandled(param);
  }
}
