// Feature switching, backlight, histogram frames, suspend and resume, shutdown: the
// work behind the commands and events, on KIV_THREAD.

#include <cerrno>
#include <cstdio>

#include "kiv/context/kiv_context.h"
#include "kiv_driver_types.h"
#include "mivo_result.h"

#define MIVO_LOG_CLASS "KivContext"

// A core query whose failure is logged; `ret` takes the result, the answer is false
// on failure.
bool KivContext::CoreAnswer(MivoKivCoreParamType param, const char* what, int& ret) {
  bool answer = false;
  ret = core_->GetParams(param, &answer);
  if (ret != 0) {
    MIVO_LOGE("%s, ret %d", what, ret);
    return false;
  }
  return answer;
}

int KivContext::RegisterLightObserver() {
  int ret = als_subject_->Register(light_observer_, this);
  if (ret != 0) MIVO_LOGE("failed to register als client, ret %d", ret);
  return ret;
}

void KivContext::DeRegisterLightObserver(const char* what) {
  if (als_subject_ && als_subject_->DeRegister(light_observer_) != 0) MIVO_LOGE("%s", what);
}

int KivContext::StartKivFeature(KivFeatures f) {
  int unused = 0;
  int ret = driver_->SetParams(kKivDrvStartHistogram, &unused);
  if (ret != 0) {
    MIVO_LOGE("failed to start histogram, ret %d", ret);
    return ret;
  }
  uint32_t feature = f;
  bool activated = false;
  bool light_registered = false;
  ret = core_->SetParams(kKivFeatureOn, &feature);
  if (ret != 0 && ret != kMivoNotConfigured) MIVO_LOGE("failed to start feature %d ret %d", f, ret);
  if (ret == 0) {
    activated = true;
    ret = driver_->GetParams(kKivDrvBackLight, &backlight_level_);
    if (ret != 0) MIVO_LOGE("failed to get backlight level, ret %d", ret);
  }
  if (ret == 0) {
    ret = core_->SetParams(kKivBackLightLevel, &backlight_level_);
    if (ret != 0) MIVO_LOGE("failed to set KIV core backlight level, ret %d", ret);
  }
  if (ret == 0) {
    // Registered also when the need cannot be told: a frame drops an unneeded one.
    int query = 0;
    if (CoreAnswer(kKivNeedsLux, "failed to get lux requirement", query) || query != 0) {
      ret = RegisterLightObserver();
      light_registered = ret == 0;
    }
  }
  if (ret == 0) {
    ret = pu_subject_->Register(pu_observer_, nullptr);
    if (ret != 0) {
      MIVO_LOGE("Failed to register with PU subject ret %d", ret);
      if (light_registered) DeRegisterLightObserver("failed to deregister als client");
    }
  }
  if (ret == 0) {
    RefreshScreen();
  } else {
    // A feature the core switched on does not stay on after a later step failed.
    if (activated) core_->SetParams(kKivFeatureOff, &feature);
    // Another feature may be running, and this one may be fading out.
    FollowHistogramNeed();
  }
  MIVO_LOGV(log_level_, "Start feature %s ret %d", ConvertFeatureName(f), ret);
  return ret;
}

int KivContext::StopKivFeature(KivFeatures f) {
  bool all_off = false;
  int ret = core_->GetParams(kKivOffCheck, &all_off);
  if (ret != 0) {
    MIVO_LOGE("failed to check kiv off, ret %d", ret);
    return ret;
  }
  if (all_off) {
    MIVO_LOGV(log_level_, "All kiv features are off");
    return 0;
  }
  uint32_t feature = f;
  ret = core_->SetParams(kKivFeatureOff, &feature);
  if (ret != 0) {
    MIVO_LOGE("failed to stop feature, ret %d", ret);
    return ret;
  }
  RefreshScreen();
  // The feature is off in the library now: the steps that give its resources back all
  // run, whichever of them fails.
  int query = 0;
  int dereg = 0;
  if (!CoreAnswer(kKivNeedsLux, "failed to get lux requirement", query) && query == 0) {
    dereg = als_subject_->DeRegister(light_observer_);
    if (dereg != 0) MIVO_LOGE("failed to deregister als client, ret %d", dereg);
  }
  // A feature that was INACTIVE fades out through DISABLING, which needs frames.
  ret = FollowHistogramNeed();
  if (dereg != 0) ret = dereg;
  KivFeatureOffNotify();
  MIVO_LOGV(log_level_, "Stop feature %s ret %d", ConvertFeatureName(f), ret);
  return ret;
}

int KivContext::HandleBLNotify() {
  int ret = driver_->GetParams(kKivDrvBackLight, &backlight_level_);
  if (ret != 0) {
    MIVO_LOGE("failed to get backlight value, ret %d", ret);
    return ret;
  }
  MIVO_LOGV(log_level_, "BL Notify event, bl level %d", backlight_level_);
  ret = core_->SetParams(kKivBackLightLevel, &backlight_level_);
  if (ret != 0) {
    MIVO_LOGE("failed to set kiv backlight level, ret %d", ret);
    return ret;
  }
  bool needed = CoreAnswer(kKivNeedsLux, "failed to get lux requirement", ret);
  if (ret != 0) return ret;
  if (needed && (ret = RegisterLightObserver()) != 0) return ret;
  needed = CoreAnswer(kKivNeedsHistogram, "failed to get histogram requirement", ret);
  if (ret != 0) return ret;
  if (needed) {
    ret = CtrlHistogram(true);
    if (ret == kMivoNotConfigured) ret = 0;
  }
  RefreshScreen();
  return ret;
}

int KivContext::RunKivAlgorithm(MivoQueuePayload& payload) {
  if (suspended_) {
    MIVO_LOGV(log_level_, "Skipping processing as suspend event already occurred");
    return 0;
  }
  // The library gets the current lux before every frame; the core logs a refusal.
  if (ambient_light_ != kNoLux) core_->SetParams(kKivAmbientLightLevel, &ambient_light_);
  hist_read_.blob_id = payload.value;
  int ret = driver_->GetParams(kKivDrvHistogram, &hist_read_);
  if (ret == kMivoNotConfigured) {
    MIVO_LOGV(log_level_, "failed to read hist from driver intf, ret %d", ret);
    return 0;
  }
  if (ret != 0) {
    MIVO_LOGE("failed to read hist from driver intf, ret %d", ret);
    return ret;
  }
  if (hist_dump_) PrintHistogram();
  ret = core_->SetParams(kKivCoreHistogram, &hist_read_);
  if (ret != 0) {
    MIVO_LOGE("failed to process histogram in KIV core, ret %d", ret);
    return ret;
  }
  // The library has taken the frame, and may have ended a fade with it: what the
  // features need now is looked at whatever became of the writes.
  ret = WriteKivFrame();
  const int needs = FinishKivFrame();
  return ret != 0 ? ret : needs;
}

// The LUT and scale of a processed frame. When convergence cannot be told, they are
// written as for a frame that has not converged.
int KivContext::WriteKivFrame() {
  int ret = 0;
  bool converged = CoreAnswer(kKivIsConverged, "failed to get convergence from KIV core", ret);
  MIVO_LOGV(log_level_, "Kiv algorithms converged %d", converged);
  // After a refused write the display is behind the library, converged or not.
  if (converged && !display_behind_) return ret;
  const int update = UpdateKivDriver();
  if (update == kMivoNotConfigured) {
    MIVO_LOGV(log_level_, "failed to update KIV resources in driver, ret %d", update);
    return ret;
  }
  if (update != 0) {
    MIVO_LOGE("failed to update KIV resources in driver, ret %d", update);
    return update;
  }
  RefreshScreen();
  return ret;
}

// Histograms and the light observer as the features need them after the frame. A
// requirement that cannot be told switches nothing off; the next frame asks again.
int KivContext::FinishKivFrame() {
  int query = 0;
  if (!CoreAnswer(kKivNeedsHistogram, "failed to get histogram requirement", query) && query == 0) {
    MIVO_LOGV(log_level_, "histogram is not needed by KIV");
    CtrlHistogram(false);
  }
  int ret = 0;
  if (!CoreAnswer(kKivNeedsLux, "failed to get lux requirement", ret) && ret == 0) {
    MIVO_LOGV(log_level_, "light sensor is not needed by KIV");
    als_subject_->DeRegister(light_observer_);
  }
  KivFeatureOffNotify();
  return ret;
}

int KivContext::UpdateKivDriver() {
  bool all_off = false;
  int ret = core_->GetParams(kKivOffCheck, &all_off);
  if (ret != 0) {
    MIVO_LOGE("failed to check kiv off, ret %d", ret);
    return ret;
  }
  if (!all_off) {
    ret = core_->GetParams(kKivCoreLut, &lut_data_);
    if (ret != 0) MIVO_LOGE("failed to get LUT from KIV core, ret %d", ret);
  }
  lut_data_.disable = all_off;
  const int lut_ret = UpdateVLut(&lut_data_);
  if (lut_ret == 0 && lut_dump_) PrintLut();
  display_behind_ = lut_ret != 0 && lut_ret != kMivoNotConfigured;
  uint32_t scale = backlight_scale_;
  ret = core_->GetParams(kKivCoreBackLightScale, &scale);
  if (ret == kMivoNotConfigured) return kMivoNotConfigured;
  if (ret != 0) MIVO_LOGE("failed to get backlight scale from KIV core, ret %d", ret);
  if (scale == backlight_scale_) return ret;
  ret = driver_->SetParams(kKivDrvBackLightScale, &scale);
  if (ret == 0 || ret == kMivoNotConfigured) {
    MIVO_LOGV(log_level_, "bl_scale updated to %d from %d, ret = %d", scale, backlight_scale_, ret);
    backlight_scale_ = scale;
  } else {
    // The member is what the display has: the next frame sends the scale again.
    MIVO_LOGE("failed to update bl scale, ret %d", ret);
    display_behind_ = true;
  }
  return ret;
}

int KivContext::UpdateVLut(MivoKivLutData* lut) {
  int ret = driver_->SetParams(kKivDrvLut, lut);
  if (ret == 0)
    RefreshScreen();
  else if (ret == kMivoNotConfigured)
    MIVO_LOGV(log_level_, "failed to update KIV lut ret %d", ret);
  else
    MIVO_LOGE("failed to update KIV lut ret %d", ret);
  return ret;
}

// Histogram collection as the features need it now. When the need cannot be told,
// collection stays on: the next frame asks again and switches it off if unneeded. A
// refused switch-on is retried after the next command or event (RetryRefusedSteps), so
// only a refused switch-off is answered.
int KivContext::FollowHistogramNeed() {
  int ret = 0;
  const bool needed = CoreAnswer(kKivNeedsHistogram, "failed to get histogram requirement", ret);
  if (ret == 0 && !needed) MIVO_LOGV(log_level_, "hist not needed. stopping histogram");
  const int ctrl = CtrlHistogram(needed || ret != 0);
  if (ret != 0) return ret;
  return needed ? 0 : ctrl;
}

// A histogram switch the driver refused leaves collection in the wrong state for the
// features, and a refused give-back leaves the LUT or partial-update observer behind
// once every feature is off; no frame would come to mend either.
void KivContext::RetryRefusedSteps() {
  if (hist_switch_refused_) FollowHistogramNeed();
  if (release_refused_) KivFeatureOffNotify();
}

int KivContext::CtrlHistogram(bool on) {
  int unused = 0;
  int ret = driver_->SetParams(on ? kKivDrvStartHistogram : kKivDrvStopHistogram, &unused);
  const char* what = on ? "enable" : "disable";
  hist_switch_refused_ = ret != 0 && ret != kMivoNotConfigured;
  if (ret == 0)
    RefreshScreen();
  else if (ret == kMivoNotConfigured)
    MIVO_LOGV(log_level_, "failed to %s histogram, ret %d", what, ret);
  else
    MIVO_LOGE("failed to %s histogram, ret %d", what, ret);
  return ret;
}

int KivContext::Suspend() {
  int ret = core_->SetParams(kKivSuspend, nullptr);
  if (ret != 0) {
    MIVO_LOGE("failed to suspend KIV core, ret %d", ret);
    return ret;
  }
  // The driver is still awake, so the suspend LUT and scale reach the display.
  ret = UpdateKivDriver();
  if (ret != 0) {
    MIVO_LOGE("failed to update KIV resources in driver, ret %d", ret);
    return ret;
  }
  CtrlHistogram(false);
  DeRegisterLightObserver("failed to deregister als client");
  bool all_off = false;
  ret = core_->GetParams(kKivOffCheck, &all_off);
  if (ret != 0) {
    MIVO_LOGE("failed to check kiv off, ret %d", ret);
    return ret;
  }
  int unused = 0;
  if (all_off) {
    ret = pu_subject_->DeRegister(pu_observer_);
    if (ret != 0) MIVO_LOGE("failed to deregister KIV from partial update subject, ret %d", ret);
  } else {
    ret = driver_->SetParams(kKivDrvSuspend, &unused);
    if (ret != 0) MIVO_LOGE("failed to set suspend into driver, ret %d", ret);
  }
  return ret;
}

// The driver wakes first: a refused light-observer registration must not leave it
// swallowing every frame (the next backlight event registers the observer again).
int KivContext::Resume() {
  int unused = 0;
  int ret = driver_->SetParams(kKivDrvResume, &unused);
  if (ret != 0) {
    MIVO_LOGE("failed to set resume into driver, ret %d", ret);
    return ret;
  }
  int lux_ret = 0;
  if (CoreAnswer(kKivNeedsLux, "failed to get lux requirement", lux_ret) || lux_ret != 0)
    lux_ret = RegisterLightObserver();
  ret = FollowHistogramNeed();
  return lux_ret != 0 ? lux_ret : ret;
}

int KivContext::KivFeatureOffNotify() {
  bool all_off = false;
  int ret = core_->GetParams(kKivOffCheck, &all_off);
  if (ret != 0) {
    MIVO_LOGE("failed to check kiv off, ret %d", ret);
    // This may have been the last frame: ask again after the next command or event.
    release_refused_ = true;
    return ret;
  }
  if (!all_off) {
    release_refused_ = false;
    return 0;
  }
  MIVO_LOGI(log_level_, "All KIV features are off");
  const int pu_ret = pu_subject_->DeRegister(pu_observer_);
  if (pu_ret != 0) MIVO_LOGE("failed to deregister KIV from partial update subject");
  // Whatever a frame's own checks left behind when one of them failed: no frame comes
  // any more to mend it. (A refused histogram switch-off is retried on its own.)
  const int als_ret = als_subject_->DeRegister(light_observer_);
  if (als_ret != 0) MIVO_LOGE("failed to deregister als client, ret %d", als_ret);
  CtrlHistogram(false);
  lut_data_.disable = true;
  ret = UpdateVLut(&lut_data_);
  release_refused_ = pu_ret != 0 || als_ret != 0 || (ret != 0 && ret != kMivoNotConfigured);
  return ret;
}

int KivContext::KivShutdown() {
  shut_down_ = true;
  lut_data_.disable = true;
  int ret = 0;
  if (driver_) {
    UpdateVLut(&lut_data_);
    uint32_t scale = kFullScale;
    ret = driver_->SetParams(kKivDrvBackLightScale, &scale);
    if (ret != 0) MIVO_LOGE("failed to update bl scale, ret %d", ret);
  }
  if (pu_subject_) {
    ret = pu_subject_->DeRegister(pu_observer_);
    if (ret != 0) MIVO_LOGE("failed to deregister pu client, ret %d", ret);
  }
  if (als_subject_) {
    ret = als_subject_->DeRegister(light_observer_);
    if (ret != 0) MIVO_LOGE("failed to deregister als client, ret %d", ret);
  }
  return ret;
}

int KivContext::GetBackLightScale(const MivoQueuePayload& payload) {
  char text[32];
  snprintf(text, sizeof(text), "scale:%d", backlight_scale_);
  MIVO_LOGV(log_level_, "Get the current scale %d", backlight_scale_);
  Reply(text, payload.reply_fd);
  return 0;
}
