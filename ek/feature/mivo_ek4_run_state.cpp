/*
 * Applies inputs to running hardware and decides when it may stop. TakeAls() keeps light within
 * the configured range and compares it with previous_als() before writing, and too little light is
 * written as 0 rather than disabling the block at once. The disable follows in TakeCommitTick(),
 * which goes back to InputPending, while a smooth off goes to OffPending. SetParams() settles the
 * ids that need no u32 first, then checks the payload for null.
 */
#include "ek/feature/mivo_ek4_run_state.h"

#include <cerrno>

#include "ek/feature/mivo_feature_ek4.h"

#define MIVO_LOG_CLASS "MivoEk4States"

int MivoEk4RunState::On() {
  MIVO_LOGV(log_level_, "Already in run state");
  return 0;
}

int MivoEk4RunState::Off() {
  if (feature_ == nullptr) return -EINVAL;
  return DisableTo(MivoFeatureEk4::kStateOff, "EK state moves from run to off");
}

int MivoEk4RunState::SetInRange(uint32_t lux) {
  MIVO_LOGV(log_level_, "ALS in range");
  // -ECANCELED tells the caller that the change was too small and nothing was written.
  if (!feature_->EkAlsThresholdCheck(feature_->previous_als(), lux)) return -ECANCELED;
  return feature_->EkSetAlsValue(lux);
}

int MivoEk4RunState::TakeAls(uint32_t lux) {
  if (feature_->manual()) {
    MIVO_LOGV(log_level_, "Ignore ALS value in EK4 manual strength mode");
    return 0;
  }
  feature_->set_stored_als(lux);
  const uint32_t low = feature_->Cfg(kEk4CfgAlsLowLimit);
  const uint32_t high = feature_->Cfg(kEk4CfgAlsHighLimit);
  const uint32_t previous = feature_->previous_als();
  // With limits 10 and 1000, a light of 500 goes to the threshold check, 10 is written as 0 and
  // 1200 as 1000. The last two skip the write when previous_als() was already at or beyond that
  // limit.
  if (lux > low && lux <= high) return SetInRange(lux);
  if (lux <= low) {
    MIVO_LOGV(log_level_, "ALS value lower than low limit");
    return previous <= low ? 0 : feature_->EkSetAlsValue(0);
  }
  MIVO_LOGV(log_level_, "ALS value higher than high limit");
  return previous >= high ? 0 : feature_->EkSetAlsValue(high);
}

int MivoEk4RunState::TakeThreshold(uint32_t threshold) {
  int ret = 0;
  if (!UpdateThreshold(threshold, ret)) return ret;
  const uint32_t stored = feature_->stored_als();
  const uint32_t low = feature_->Cfg(kEk4CfgAlsLowLimit);
  const uint32_t high = feature_->Cfg(kEk4CfgAlsHighLimit);
  if (stored > low && stored <= high) return SetInRange(stored);
  if (stored > high) return 0;
  MIVO_LOGV(log_level_, "ALS value lower than low limit");
  return feature_->EkSetAlsValue(0);
}

// 0 when the tick switched the hardware off (the display is to be redrawn without
// Ek), -ECANCELED when it changed nothing.
int MivoEk4RunState::TakeCommitTick() {
  // Too little light switches auto mode off; manual mode has no light to wait for.
  if (feature_->manual()) return -ECANCELED;
  // With a low limit of 10, a previous light of 10 lets the tick disable the block and 11 keeps it
  // running.
  if (feature_->previous_als() > feature_->Cfg(kEk4CfgAlsLowLimit)) return -ECANCELED;
  return DisableTo(MivoFeatureEk4::kStateInputPending, "EK state moves from run to inputpending");
}

int MivoEk4RunState::TakeSmoothOff() {
  // Read before the 0 is written and put back on success and failure alike.
  const uint32_t kept = feature_->previous_als();
  int ret = feature_->EkSetAlsValue(0);
  if (ret == 0) {
    feature_->SetState(MivoFeatureEk4::kStateOffPending);
    MIVO_LOGV(log_level_, "EK state moves from run to offpending");
  }
  // OffPending's On() writes it again when Ek comes back before the tick.
  feature_->set_previous_als(kept);
  return ret;
}

int MivoEk4RunState::TakeBackLight(uint32_t brightness) {
  if (feature_->manual()) {
    MIVO_LOGV(log_level_, "Ignore BL value in EK4 manual strength mode");
    return 0;
  }
  return feature_->EkFollowBackLight(brightness);
}

int MivoEk4RunState::TakeAntiFlicker(bool on) {
  // The block is already running, so the config is written at once; InputPending leaves that to
  // EkEnable().
  feature_->EkAntiFlickercfgUpdate(on);
  return feature_->WriteConfig();
}

int MivoEk4RunState::SelectSet(bool hdr) {
  // Must come first: both writes below take their data from the current set. If one fails, the new
  // selection stays.
  feature_->SelectSet(hdr);
  int ret = feature_->WriteInit();
  if (ret != 0) return ret;
  return feature_->WriteConfig();
}

int MivoEk4RunState::SetParams(MivoEkParamType param, void* payload) {
  if (feature_ == nullptr) return -EINVAL;
  MIVO_LOGV(log_level_, "param_type %d", param);
  if (param < kEkAls || param > kEkCommit) return Unhandled(param);
  switch (param) {
    case kEkCommitTick:
      return TakeCommitTick();
    case kEkSmoothOff:
      return TakeSmoothOff();
    case kEkSelectHdr:
    case kEkSelectSdr:
      return SelectSet(param == kEkSelectHdr);
    case kEkManualStrength:
      if (payload == nullptr || !feature_->manual()) {
        MIVO_LOGE("Invalid payload %p, EK mode %d", payload, feature_->mode());
        return -EINVAL;
      }
      if (int ret = feature_->EkSetManualStrength(static_cast<const uint32_t*>(payload))) {
        MIVO_LOGE("EK set manual strength failed");
        return ret;
      }
      return 0;
    default:
      break;
  }
  if (payload == nullptr) return InvalidPayload(payload);
  // Payloads of one byte and of eight bytes first; the rest carry a u32.
  if (param == kEkCommit) return feature_->EkSetCommit(*static_cast<const uint8_t*>(payload) != 0);
  if (param == kEkAttBackLight)
    return feature_->EkSetBlScale(*static_cast<const uint64_t*>(payload));
  // The one-byte commit has to be settled before this read, which takes four bytes. For kEkRoi the
  // value is unused and the whole payload is passed on.
  const uint32_t value = *static_cast<const uint32_t*>(payload);
  switch (param) {
    case kEkAls:
      return TakeAls(value);
    case kEkRoi:
      return feature_->WriteRoi(payload);
    case kEkStravicness:
      // Manual mode refuses stravicness here, whereas InputPending ignores it and answers 0.
      return feature_->manual() ? -EINVAL : feature_->EkSetStravicness(value);
    case kEkStrengthLimit:
      return feature_->EkSetStrengthLimit(value);
    case kEkMode:
      return feature_->EkUpdateMode(static_cast<MivoEkMode>(value));
    case kEkBackLight:
      return TakeBackLight(value);
    case kEkAntiFlicker:
      return TakeAntiFlicker(value != 0);
    case kEkAlsThreshold:
      return TakeThreshold(value);
    default:
      return Unhandled(param);
  }
}
