/*
 * Waits out a smooth off with the hardware still on. Ek can return to Run through On(), be
 * switched off at once through Off(), or reach the off state with the commit tick. New light and
 * backlight levels are accepted but dropped, so they do not disturb the fade, while the backlight
 * scale and commits still reach the feature.
 */
#include "ek/feature/mivo_ek4_off_pending_state.h"

#include <cerrno>
#include <cstdint>

#include "ek/feature/mivo_feature_ek4.h"

#define MIVO_LOG_CLASS "MivoEk4States"

// Back to Run only with the light from before the smooth off written again: Run
// writes light only when it changes, so the fade to 0 would otherwise stay.
int MivoEk4OffPendingState::On() {
  if (feature_ == nullptr) return -EINVAL;
  int ret = feature_->EkSetAlsValue(feature_->previous_als());
  if (ret != 0) return ret;
  feature_->SetState(MivoFeatureEk4::kStateRun);
  MIVO_LOGV(log_level_, "EK state moves from offpending to run");
  return 0;
}

int MivoEk4OffPendingState::Off() {
  if (feature_ == nullptr) return -EINVAL;
  int ret = DisableTo(MivoFeatureEk4::kStateOff, "EK state moves from offpending to off");
  // EkDisable() leaves the stored light alone. Without this reset, a threshold update after the
  // next On() could enable the hardware from an old reading.
  if (ret == 0) feature_->set_stored_als(0);
  return ret;
}

int MivoEk4OffPendingState::SetParams(MivoEkParamType param, void* payload) {
  if (feature_ == nullptr || payload == nullptr) return InvalidPayload(payload);
  MIVO_LOGV(log_level_, "param_type %d", param);
  if (param < kEkAls || param > kEkCommit) return Unhandled(param);
  switch (param) {
    case kEkAls:
    case kEkBackLight:
      return 0;
    case kEkCommitTick:
      feature_->SetState(MivoFeatureEk4::kStateOff);
      MIVO_LOGV(log_level_, "EK state moves from offpending to off");
      return 0;
    case kEkSmoothOff:
      return -EALREADY;
    case kEkAttBackLight:
      return feature_->EkSetBlScale(*static_cast<const uint64_t*>(payload));
    case kEkSelectHdr:
    case kEkSelectSdr:
      feature_->SelectSet(param == kEkSelectHdr);
      return 0;
    case kEkCommit:
      return feature_->EkSetCommit(*static_cast<const uint8_t*>(payload) != 0);
    default:
      return Unhandled(param);
  }
}
