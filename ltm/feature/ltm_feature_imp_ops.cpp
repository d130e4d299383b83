// The small operations of the LTM feature: algorithm and ratio queries, lux points,
// names, frame rates and backlight.

#include <cerrno>

#include "ltm/feature/ltm_feature_imp.h"
#include "mivo_driver_probe.h"

// Answers queries about the two software controls and passes settings on to them, to hw_writer_ or
// to the driver. The controls sit in sw_control_ by feature type and either slot may be empty;
// running_feature_ picks the one used for the current backlight level and the ratio query. Two lux
// limits split the light range into a DRE part below the end point, a gap between the limits and a
// visibility part above the start point. The end point has to be set before the start point,
// because their order is checked when the start is set.
#define MIVO_LOG_CLASS "LtmFeatureImp"

namespace ltmfeature {

// The pointer is borrowed from sw_control_ and is null while the running feature has no control.
LtmSwIntf* LtmFeatureImp::Running() const { return sw_control_[running_feature_].get(); }

LtmFeatureType LtmFeatureImp::RunningFeature() const { return running_feature_; }

// Moves the index alone; no control is switched on or off here.
void LtmFeatureImp::SetRunningFeature(LtmFeatureType type) { running_feature_ = type; }

LtmSwIntf* LtmFeatureImp::Control(LtmFeatureType type) const { return sw_control_[type].get(); }

uint64_t LtmFeatureImp::LastLux() const { return last_lux_; }

void LtmFeatureImp::SetLastLux(uint64_t lux) { last_lux_ = lux; }

// als_low_limit_ is the start point: SetLuxStartPoint writes it and the range tests read it.
uint64_t LtmFeatureImp::LuxStartPoint() const { return als_low_limit_; }

uint64_t LtmFeatureImp::DreLuxEndPoint() const { return dre_als_end_point_; }

// With both limits at 0, any light above 0 falls into the visibility range and 0 into the gap. The
// bound that the end point puts on SetLuxStartPoint is lifted as well.
void LtmFeatureImp::ClearLuxPoints() {
  als_low_limit_ = 0;
  dre_als_end_point_ = 0;
}

bool LtmFeatureImp::HdrPresent() const { return hdr_present_; }

void LtmFeatureImp::SetHdrPresent(bool present) { hdr_present_ = present; }

LtmGammaTransfer LtmFeatureImp::GammaTransfer() const { return gamma_transfer_; }

void LtmFeatureImp::SetGammaTransfer(LtmGammaTransfer gamma) { gamma_transfer_ = gamma; }

bool LtmFeatureImp::SkipSaturation() const { return hw_writer_.skip_saturation(); }

const std::string& LtmFeatureImp::PendingUserMode() const { return pending_user_mode_; }

void LtmFeatureImp::SetPendingUserMode(const std::string& mode) { pending_user_mode_ = mode; }

bool LtmFeatureImp::HistogramOn() const { return histogram_on_; }

void LtmFeatureImp::SetLastBacklightScale(uint64_t scale) { hw_writer_.set_last_bl_scale(scale); }

// Asked at least once per frame: the answer lives on the stack.
int LtmFeatureImp::GetAlgorithmIsOn(std::array<bool, 2>* on) {
  if (on == nullptr) {
    MIVO_LOGE("Invalid input feature_map nullptr");
    return -EINVAL;
  }
  for (uint32_t type = 0; type < kLtmFeatureCount; ++type) {
    // An absent control or a failed query leaves its entry as the caller set it, so callers have
    // to pass a zeroed array. A failed query is logged but does not fail the call.
    if (!sw_control_[type]) continue;
    bool is_on = false;
    LtmPayload payload;
    // The control answers straight into is_on, so the result is read from there and not from the
    // payload.
    BorrowPayload(payload, is_on);
    int ret = sw_control_[type]->GetParameter(kLtmAlgorithmIsOn, &payload);
    if (ret != 0) {
      MIVO_LOGE("Failed to GetParameter kLtmAlgorithmIsOn from %s", GetFeatureName(type));
      continue;
    }
    (*on)[type] = is_on;
    MIVO_LOGV(log_level_, "%s is_on %d", GetFeatureName(type), is_on ? 1 : 0);
  }
  // The array is already filled at this point, so callers have to go by the error and not by its
  // entries.
  if ((*on)[0] && (*on)[1]) {
    MIVO_LOGE("Visibility and DRE should not be enabled together");
    return -EINVAL;
  }
  return 0;
}

int LtmFeatureImp::GetAlsRatioValid(bool* valid) {
  if (valid == nullptr) {
    MIVO_LOGE("invalid out is nullptr");
    return -EINVAL;
  }
  LtmSwIntf* control = Running();
  if (control == nullptr) {
    MIVO_LOGE("sw_control_[%d] is nullptr", running_feature_);
    return -EINVAL;
  }
  // The answer goes to a local first, so *valid keeps its value when the control refuses.
  bool answer = false;
  LtmPayload payload;
  BorrowPayload(payload, answer);
  int ret = control->GetParameter(kLtmAlsRatioValid, &payload);
  if (ret != 0) {
    MIVO_LOGE("Failed to get kLtmAlsRatioValid on feature type %d, ret %d", running_feature_, ret);
    return ret;
  }
  *valid = answer;
  return 0;
}

int LtmFeatureImp::SetLuxStartPoint(const unsigned long& lux) {
  // An end point of 0 sets no bound. With an end of 50, a start of 50 passes while 49 or 0 is
  // refused. SetDreLuxEndPoint caps the end at kMaxLux, so the clamp below cannot bring an
  // accepted start under it.
  if (dre_als_end_point_ != 0 && lux < dre_als_end_point_) {
    MIVO_LOGE("Invalid lux start point (%ld), less than dre_end_point_(%ld)",
              static_cast<long>(lux), static_cast<long>(dre_als_end_point_));
    return -EINVAL;
  }
  if (lux == 0) {
    als_low_limit_ = 0;
    MIVO_LOGI(log_level_, "Ltm als low limit is set to MinVal %ld", static_cast<long>(lux));
  } else if (lux > kMaxLux) {
    // A value of 150000 is stored as 100000 and the call still returns 0, so a caller learns of
    // the clamp by reading the value back.
    als_low_limit_ = kMaxLux;
    MIVO_LOGI(log_level_, "Ltm als low limit is set to MaxVal %ld", static_cast<long>(kMaxLux));
  } else {
    als_low_limit_ = lux;
  }
  MIVO_LOGV(log_level_, "Set als low limit to %ld", static_cast<long>(als_low_limit_));
  return 0;
}

// Clamps as SetLuxStartPoint does, but does not compare with a start point that is already stored.
int LtmFeatureImp::SetDreLuxEndPoint(const unsigned long& lux) {
  if (lux == 0) {
    dre_als_end_point_ = 0;
    MIVO_LOGI(log_level_, "Dre als end point is set to MinVal %ld", static_cast<long>(lux));
  } else if (lux > kMaxLux) {
    dre_als_end_point_ = kMaxLux;
    MIVO_LOGI(log_level_, "Dre als end point is set to MaxVal %ld", static_cast<long>(kMaxLux));
  } else {
    dre_als_end_point_ = lux;
  }
  MIVO_LOGV(log_level_, "Set DRE als end point to %ld", static_cast<long>(dre_als_end_point_));
  return 0;
}

int LtmFeatureImp::GetLuxStartPoint(unsigned long& lux) {
  lux = als_low_limit_;
  MIVO_LOGV(log_level_, "Get als low limit %ld", static_cast<long>(lux));
  return 0;
}

// Both limits belong to the gap, and so does a lux of 0. With an end of 20 and a start of 50, 19
// is DRE, 20 to 50 is gap and 51 is visibility.
bool LtmFeatureImp::AlsInGapRange(unsigned long lux) const {
  return lux == 0 || (dre_als_end_point_ <= lux && lux <= als_low_limit_);
}

// An end point of 0 leaves this range empty.
bool LtmFeatureImp::AlsInDreRange(unsigned long lux) const {
  return lux > 0 && lux < dre_als_end_point_;
}

bool LtmFeatureImp::AlsInVisibilityRange(unsigned long lux) const { return lux > als_low_limit_; }

int LtmFeatureImp::GetUserMode(std::string* mode) {
  if (mode == nullptr) {
    MIVO_LOGE("Invalid mode_name is nullptr");
    return -EINVAL;
  }
  *mode = user_mode_;
  MIVO_LOGV(log_level_, "Current mode is: %s", mode->c_str());
  return 0;
}

int LtmFeatureImp::GetSupportedFeatures(std::string* text) {
  if (text == nullptr) {
    MIVO_LOGE("Invalid feature is nullptr");
    return -EINVAL;
  }
  text->clear();
  // The space separates the names: both controls give "LtmVisibility LtmDre", visibility alone
  // keeps the trailing space, and no control gives an empty text.
  if (sw_control_[FeatureVisibility]) *text += "LtmVisibility ";
  if (sw_control_[FeatureDre]) *text += "LtmDre";
  MIVO_LOGV(log_level_, "Supported features: %s", text->c_str());
  return 0;
}

// Hands the version record to the driver directly, without the probe payload that DriverGet wraps
// around a record.
int LtmFeatureImp::GetVersion(LTMDRIVER::MivoLtmVersion* version) {
  return driver_->GetParams(LTMDRIVER::kLtmDrvVersion, version);
}

// A control that refuses the rate leaves the next one untold.
int LtmFeatureImp::SetRateOnBoth(LtmSwParams id, const LtmPayload& rate, const char* name) {
  // Visibility is told before DRE, so when DRE refuses, visibility already has the new rate. With
  // no control present the result is 0.
  for (uint32_t type = 0; type < kLtmFeatureCount; ++type) {
    if (!sw_control_[type]) continue;
    int ret = sw_control_[type]->SetParameter(id, rate);
    if (ret != 0) {
      MIVO_LOGE("Failed to set %s ret %d from %s", name, ret, GetFeatureName(type));
      return ret;
    }
  }
  return 0;
}

int LtmFeatureImp::SetFrameRate(const LtmPayload& rate) {
  int ret = SetRateOnBoth(kLtmFrameRate, rate, "kLtmFrameRate");
  if (ret == 0) MIVO_LOGV(log_level_, "Set frame rate is successful");
  return ret;
}

int LtmFeatureImp::SetUserFrameRate(const LtmPayload& rate) {
  int ret = SetRateOnBoth(kLtmUserFrameRate, rate, "kLtmUserFrameRate");
  if (ret == 0) MIVO_LOGV(log_level_, "Set user frame rate successful");
  return ret;
}

int LtmFeatureImp::GetBackLight(unsigned int* level) {
  return hw_writer_.DriverGet(LTMDRIVER::kLtmDrvBackLight, sizeof(*level), level);
}

// Goes to the running control alone, with the level widened to 64 bits before it is put in the
// payload.
int LtmFeatureImp::SetBackLight(const unsigned int& level) {
  LtmPayload payload;
  int ret = FillPayload(&payload, uint64_t{level});
  if (ret != 0) return ret;
  return Running()->SetParameter(kLtmBackLight, payload);
}

// Carries the level from the driver to the running control. A failed read returns early, so the
// initial 0 is not passed on as a level.
int LtmFeatureImp::UpdateBackLight() {
  unsigned int level = 0;
  int ret = GetBackLight(&level);
  if (ret != 0) {
    MIVO_LOGE("failed to get BackLight ret %d", ret);
    return ret;
  }
  ret = SetBackLight(level);
  if (ret != 0) MIVO_LOGE("Set backlight failed ret %d", ret);
  return ret;
}

int LtmFeatureImp::GetMaxBackLight(unsigned int* level) {
  return hw_writer_.DriverGet(LTMDRIVER::kLtmDrvMaxBackLight, sizeof(*level), level);
}

// Goes to both controls, whichever is running, unlike SetBackLight. A refusal is logged and the
// next control is still told.
int LtmFeatureImp::SetMaxBackLight(const unsigned int& level) {
  LtmPayload payload;
  int ret = FillPayload(&payload, uint64_t{level});
  if (ret != 0) return ret;
  for (uint32_t type = 0; type < kLtmFeatureCount; ++type) {
    if (!sw_control_[type]) continue;
    ret = sw_control_[type]->SetParameter(kLtmMaxPanelBackLight, payload);
    if (ret != 0) MIVO_LOGE("Failed to set max backlight %d to %s", level, GetFeatureName(type));
  }
  return ret;
}

// Having no refresher counts as success, so callers need no check of their own.
int LtmFeatureImp::TriggerUpdate() { return refresher_ ? refresher_->TriggerUpdate() : 0; }

}  // namespace ltmfeature
