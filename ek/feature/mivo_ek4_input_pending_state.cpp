/*
 * Collects settings while the block is off and switches it on at the first input that is enough
 * for the current mode. In auto mode light or a new threshold leads to EnableWith(); in manual
 * mode a strength does the same work in TakeManualStrength(). Both run EkEnable() first, then
 * write the value, and move to Run only when both steps succeeded. Settings such as the region and
 * the stravicness are kept in the feature for EkEnable() to write.
 */
#include "ek/feature/mivo_ek4_input_pending_state.h"

#include <cerrno>

#include "ek/feature/mivo_feature_ek4.h"

#define MIVO_LOG_CLASS "MivoEk4States"

int MivoEk4InputPendingState::On() {
  MIVO_LOGV(log_level_, "Already in InputPending state");
  return 0;
}

int MivoEk4InputPendingState::Off() {
  if (feature_ == nullptr) return -EINVAL;
  feature_->SetState(MivoFeatureEk4::kStateOff);
  MIVO_LOGV(log_level_, "EK state moves from inputpendingi to off");
  return 0;
}

// The hardware is off in this state: a switch-on that fails on the way is undone, and
// the next input tries again.
int MivoEk4InputPendingState::EnableWith(uint32_t lux) {
  int ret = feature_->EkEnable();
  if (ret != 0) {
    MIVO_LOGE("EkEnable failed %d", ret);
    return feature_->EkOffAfterFailure(ret);
  }
  ret = feature_->EkSetAlsValue(lux);
  if (ret != 0) return feature_->EkOffAfterFailure(ret);
  feature_->SetState(MivoFeatureEk4::kStateRun);
  MIVO_LOGV(log_level_, "EK state moves from inputpending to run");
  return 0;
}

int MivoEk4InputPendingState::TakeAls(uint32_t lux) {
  if (feature_->manual()) {
    MIVO_LOGV(log_level_, "Ignore the ALS value in EK4 manual strength mode");
    return 0;
  }
  // Kept even when it is too low to switch on, because TakeThreshold() tests this stored light
  // again after a threshold change.
  feature_->set_stored_als(lux);
  const uint32_t low = feature_->Cfg(kEk4CfgAlsLowLimit);
  // The limit itself does not count as enough: with a low limit of 10, a light of 10 answers
  // -ECANCELED and 11 enables.
  if (lux <= low) {
    MIVO_LOGV(log_level_, "input als %d is below als_low_limit %d", lux, low);
    return -ECANCELED;
  }
  return EnableWith(lux);
}

int MivoEk4InputPendingState::TakeThreshold(uint32_t threshold) {
  int ret = 0;
  if (!UpdateThreshold(threshold, ret)) return ret;
  // Answering 0 here means the threshold was taken but the stored light is still too low to switch
  // on.
  if (feature_->stored_als() <= feature_->Cfg(kEk4CfgAlsLowLimit)) return 0;
  return EnableWith(feature_->stored_als());
}

int MivoEk4InputPendingState::TakeManualStrength(const uint32_t* strength) {
  if (strength == nullptr || !feature_->manual()) {
    MIVO_LOGE("Invalid payload %p, EK mode %d", static_cast<const void*>(strength),
              feature_->mode());
    return -EINVAL;
  }
  if (feature_->EkEnable() != 0) {
    MIVO_LOGE("Enable EK manual strength failed");
    return feature_->EkOffAfterFailure(-EINVAL);
  }
  int ret = feature_->EkSetManualStrength(strength);
  if (ret != 0) {
    MIVO_LOGE("EK set manual strength failed");
    return feature_->EkOffAfterFailure(ret);
  }
  feature_->SetState(MivoFeatureEk4::kStateRun);
  MIVO_LOGV(log_level_, "EK state moves from inputpending to run");
  return 0;
}

int MivoEk4InputPendingState::SetParams(MivoEkParamType param, void* payload) {
  if (feature_ == nullptr) return -EINVAL;
  MIVO_LOGV(log_level_, "param_type %d", param);
  // The hardware is off: a tick has nothing to switch off, a commit nothing to reset.
  if (param == kEkCommitTick || param == kEkCommit) return -ECANCELED;
  // Relies on the enum order: ids outside kEkAls to kEkSelectSdr are refused before the payload is
  // looked at.
  if (param < kEkAls || param > kEkSelectSdr) return Unhandled(param);
  const auto* u32 = static_cast<const uint32_t*>(payload);
  // These ids need no u32 from the payload, so they are settled before the null check; a strength
  // is checked in TakeManualStrength() instead.
  switch (param) {
    case kEkBackLight:
    case kEkAttBackLight:
      return 0;
    case kEkSmoothOff:
      return -EALREADY;
    case kEkSelectHdr:
    case kEkSelectSdr:
      feature_->SelectSet(param == kEkSelectHdr);
      return 0;
    case kEkManualStrength:
      return TakeManualStrength(u32);
    default:
      break;
  }
  if (u32 == nullptr) return InvalidPayload(payload);
  switch (param) {
    case kEkAls:
      return TakeAls(*u32);
    case kEkRoi:
      feature_->EkStoreRoiConfg(payload);
      MIVO_LOGV(log_level_, "store roi config in inputpending state");
      return 0;
    case kEkStravicness:
      if (feature_->manual()) {
        MIVO_LOGV(log_level_, "Ignore stravicness value in EK4 manual strength mode");
        return 0;
      }
      // A value above the maximum is dropped without an error and the earlier one stays.
      if (*u32 <= MivoFeatureEk4::kStravicnessMax) feature_->set_stravicness(*u32);
      return 0;
    case kEkStrengthLimit:
      if (*u32 <= MivoFeatureEk4::kStrengthLimitMax) feature_->SetCfg(kEk4CfgStrengthLimit, *u32);
      return 0;
    case kEkMode:
      return feature_->EkUpdateMode(static_cast<MivoEkMode>(*u32));
    case kEkAntiFlicker:
      return feature_->EkAntiFlickercfgUpdate(*u32 != 0);
    case kEkAlsThreshold:
      return TakeThreshold(*u32);
    default:
      return Unhandled(param);
  }
}
