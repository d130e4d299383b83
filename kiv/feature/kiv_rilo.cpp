/*
 * Translates Rilo's quality level between the client's numbers, 1 to 4, and the library's, 0 to 2
 * with 4 added for auto. SetParams checks the request and queries the state, then
 * SetRiloQualityLevel applies it. When that fails, the kept level and the block's auto flag stay
 * as they were.
 */
#include "kiv/feature/kiv_rilo.h"

#include <cerrno>

#include "kiv/feature/kiv_helper.h"

#define MIVO_LOG_CLASS "KivFeatureBase"

KivRilo::KivRilo() : KivFeatureBase(std::make_unique<KivOemRilo>(), kKivFeatureIdRilo) {}

int KivRilo::GetParams(MivoKivFeatureParamType param, void* data) {
  bool handled = false;
  int ret = GetCommonParams(param, data, handled);
  if (handled) return ret;
  if (param != kRiloQualityLevel) {
    MIVO_LOGE("invalid param_type %d", param);
    return -EINVAL;
  }
  uint32_t quality;
  // Before the first successful set, quality_level_ is 4 and the client reads Auto.
  switch (quality_level_) {
    case kRiloLibQualityLow:
      quality = kRiloLow;
      break;
    case kRiloLibQualityMedium:
      quality = kRiloMedium;
      break;
    case kRiloLibQualityHigh:
      quality = kRiloHigh;
      break;
    case kQualityAuto:
      quality = kRiloAuto;
      break;
    default:
      MIVO_LOGE("invalid rilo quality level");
      return -EINVAL;
  }
  *static_cast<uint32_t*>(data) = quality;
  return 0;
}

int KivRilo::SetParams(MivoKivFeatureParamType param, void* data) {
  if (data == nullptr) return -EINVAL;
  if (param != kRiloQualityLevel) {
    MIVO_LOGE("invalid param_type %d", param);
    return -EINVAL;
  }
  const uint32_t quality = *static_cast<const uint32_t*>(data);
  if (quality < kRiloLow || quality > kRiloAuto) {
    MIVO_LOGE("invalid rilo quality enum %d", quality);
    return -EINVAL;
  }
  // Client values are one above the library's: High, 3, becomes 2, while Auto stays 4.
  const uint32_t level = quality == kRiloAuto ? kQualityAuto : quality - 1;
  KivStateType state;
  if (QueryState(state) != 0) return -EINVAL;
  return SetRiloQualityLevel(level, state);
}

// Auto runs the library at its high level with the block's auto flag set.
int KivRilo::SetRiloQualityLevel(uint32_t level, KivStateType state) {
  // Starting from success lets a level chosen while the feature is not running be kept without a
  // library call.
  KivStatusType status = kKivStatusSuccess;
  uint32_t value = level;
  uint32_t auto_flag = 0;
  if (level == kQualityAuto) {
    value = kRiloLibQualityHigh;
    auto_flag = 1;
  } else if (level > kRiloLibQualityHigh) {
    // Refuses 3, the gap between High and Auto, and values above 4. SetParams produces neither,
    // but this method is public.
    status = kKivStatusFail;
  }
  if (status == kKivStatusSuccess && KivHelper::IsStateActive(state))
    status = KivSetQualityLevel(session_, static_cast<RILOQualityLevelType>(value));
  MIVO_LOGV(log_level_, "Set the quality level %d", level);
  if (status != kKivStatusSuccess) {
    MIVO_LOGE("setting quality level failed %d status %s", level,
              KivHelper::ConvertKivStatus(status));
    return -EINVAL;
  }
  quality_level_ = value;
  oem().block().auto_quality = auto_flag;
  return 0;
}
