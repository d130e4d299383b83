// The operations behind the core's parameters: switching a feature, the library
// calls of one frame, and the questions the context asks of all features at once.

#include <cerrno>
#include <cstring>

#include "kiv/core/kiv_core_feature.h"
#include "kiv/feature/kiv_helper.h"
#include "mivo_result.h"

#define MIVO_LOG_CLASS "KivCoreFeature"

int KivCoreFeature::StartKivFeature(KivFeatures f) {
  if (f >= kKivFeatureCount) {
    MIVO_LOGE("Invalid feature index %d", f);
    return -EINVAL;
  }
  // Indexing and calling need no null check, because SetParams gets here only after Init has
  // filled each slot.
  int ret = features_[f]->On();
  // This result is logged as information and handed back unchanged, so a caller can tell a feature
  // that may not run from one that failed to switch.
  if (ret == kMivoNotConfigured) {
    MIVO_LOGI(log_level_, "feature %d not allowed", f);
    return kMivoNotConfigured;
  }
  if (ret != 0) MIVO_LOGE("failed to enable %d, ret %d", f, ret);
  return ret;
}

int KivCoreFeature::StopKivFeature(KivFeatures f) {
  if (f >= kKivFeatureCount) {
    MIVO_LOGE("Invalid feature index %d", f);
    return -EINVAL;
  }
  // Only this slot is switched; the library session and the other features are left alone.
  int ret = features_[f]->Off();
  if (ret == kMivoNotConfigured) {
    MIVO_LOGI(log_level_, "feature %d not allowed", f);
    return kMivoNotConfigured;
  }
  if (ret != 0) MIVO_LOGE("failed to disable %d, ret %d", f, ret);
  return ret;
}

int KivCoreFeature::SuspendKivCore() {
  // Receives the same LUT buffer and scale as KivProcess, so a later LUT or scale query returns
  // whatever this call left there.
  KivStatusType status = KivSuspend(session_, lut_buffer_.data(), &backlight_scale_);
  if (status == kKivStatusSuccess) return 0;
  MIVO_LOGE("failed to suspend KIV core, status %s", KivHelper::ConvertKivStatus(status));
  return -EINVAL;
}

int KivCoreFeature::UpdateBackLight(uint32_t level) {
  KivStatusType status = KivSetOriginalBacklightLevel(session_, level);
  if (status != kKivStatusSuccess) {
    MIVO_LOGE("KivSetOriginalBacklight failed, status %d", status);
    return -EINVAL;
  }
  MIVO_LOGV(log_level_, "Updated KIV core bl level to %d", level);
  return 0;
}

int KivCoreFeature::UpdateAmbientLight(uint32_t lux) {
  MIVO_LOGV(log_level_, "Invoke KivSetAmbientLightLevel to update lux");
  // The library reports its own lux value here; it is only logged and not kept.
  uint32_t out = 0;
  KivStatusType status = KivSetAmbientLightLevel(session_, lux, &out);
  if (status != kKivStatusSuccess) {
    MIVO_LOGE("KivSetAmbientLightLevel failed to set lux %d, status %d", lux, status);
    return -EINVAL;
  }
  MIVO_LOGV(log_level_, "updated KIV lux level, input lux %d, kiv out lux %d", lux, out);
  return 0;
}

// The library reads hist_bins entries: a shorter record is refused.
int KivCoreFeature::RunKivProcess(MivoKivHistRead& read) {
  // A longer record is accepted: with 256 hardware bins, 255 is refused and 512 passes.
  if (read.histogram == nullptr || read.bins < hardware_.hist_bins) return -EINVAL;
  MIVO_LOGV(log_level_, "run KivProcess");
  // The results stay in members rather than going back to the caller, so a frame's LUT and scale
  // are fetched with separate queries after this call.
  KivStatusType status =
      KivProcess(session_, read.histogram, lut_buffer_.data(), &backlight_scale_);
  if (status == kKivStatusSuccess) return 0;
  MIVO_LOGE("KivProcess failed, status %d", status);
  return -EINVAL;
}

// LUT-size entries are copied whatever the record states, so a shorter record would
// be overrun: it is refused.
int KivCoreFeature::GetKivLut(MivoKivLutData& lut) {
  if (lut.lut == nullptr || lut.length < hardware_.lut_size) return -EINVAL;
  // Only the front part of the larger library buffer is copied: for 1024 entries, 4096 bytes out
  // of 16384. The record's length is not changed.
  memcpy(lut.lut, lut_buffer_.data(), size_t{hardware_.lut_size} * sizeof(uint32_t));
  return 0;
}

int KivCoreFeature::GetKivBackLightScale(uint32_t& scale) {
  // Reads 0 until a library call has stored a scale.
  scale = backlight_scale_;
  return 0;
}

int KivCoreFeature::SlotState(size_t slot, uint32_t& state) {
  // Set before asking, so a feature that returns success without writing a state reads as not
  // initialised instead of leaving the caller's variable undefined.
  state = kKivStateNotInit;
  int ret = features_[slot]->GetParams(kKivFeatureState, &state);
  if (ret != 0) MIVO_LOGE("failed to get KIV state, ret %d", ret);
  return ret;
}

// The first active slot settles the answer and later slots are not asked. A slot that fails before
// that ends the search with its error.
int KivCoreFeature::GetKivHistogramRequirement(bool& needed) {
  needed = false;
  for (size_t slot = 0; slot < kKivFeatureCount; ++slot) {
    uint32_t state;
    int ret = SlotState(slot, state);
    if (ret != 0) return ret;
    if (KivHelper::IsStateActive(state)) {
      needed = true;
      return 0;
    }
  }
  return 0;
}

int KivCoreFeature::GetKivLuxRequirement(bool& needed) {
  needed = false;
  for (size_t slot = 0; slot < kKivFeatureCount; ++slot) {
    // Starts false, so a feature that writes no answer is skipped without its state being read.
    bool uses_als = false;
    features_[slot]->GetParams(kKivFeatureUsesAls, &uses_als);
    if (!uses_als) continue;
    uint32_t state;
    int ret = SlotState(slot, state);
    if (ret != 0) return ret;
    // Tests for on, whereas the histogram query tests for active, so the two answers can differ
    // for the same state.
    if (KivHelper::IsStateOn(state)) {
      needed = true;
      return 0;
    }
  }
  return 0;
}

// One slot that is on is enough to answer false. The answer holds only when the return value is 0,
// since a failing slot leaves it at true.
int KivCoreFeature::KivOffCheck(bool& all_off) {
  all_off = true;
  for (size_t slot = 0; slot < kKivFeatureCount; ++slot) {
    uint32_t state;
    int ret = SlotState(slot, state);
    if (ret != 0) return ret;
    if (KivHelper::IsStateOn(state)) {
      all_off = false;
      return 0;
    }
  }
  return 0;
}

// The library writes a whole 8-byte word.
int KivCoreFeature::CheckKivIsConverged(bool& converged) {
  // A local word receives the result because the caller's bool is smaller than what the library
  // writes.
  uint64_t word = 0;
  static_assert(sizeof(word) == kKivConvergedSize, "the converged flag is one 8-byte word");
  KivStatusType status = KivIsConverged(session_, &word);
  if (status != kKivStatusSuccess) {
    MIVO_LOGE("check for kiv convergence failed, status %d", status);
    return -EINVAL;
  }
  // Only the exact value 1 means converged; any other non-zero word gives false. On a failed call
  // the caller's flag is left untouched.
  converged = word == 1;
  return 0;
}
