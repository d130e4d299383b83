// Backlight and nits in the DRE software control: the optional calibration plug-in,
// the two conversions through it or, when it is missing or fails, through the
// built-in tables, and the two direct conversion operations.

#include <dlfcn.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <string>

#include "ltm/lutgen/dre_sw/dre_sw_interface_imp.h"

#define MIVO_LOG_CLASS "DreSwInterfaceImp"

namespace {

// Both directions ask with the same percentage, so nits read for a level can be turned back into a
// level under the same condition.
constexpr uint32_t kScreenPercent = 10;

}  // namespace

// Every failure leaves the control on its tables; none fails Init. A library that
// was opened stays open until the next Init or the destructor.
void DreSwInterfaceImp::LoadBlNitsPlugin() {
  // A handle may still be open from an earlier load, because OnDeInit drops the calibration object
  // but not the library. The object is released first, while its code is still mapped.
  bl_nits_intf_.reset();
  lib_handle_.reset();
  // RTLD_NOW resolves undefined symbols at once, so a library with an unmet dependency fails here
  // and not in the middle of a later conversion.
  void* handle = dlopen(lib_name_.c_str(), RTLD_NOW);
  if (handle == nullptr) {
    MIVO_LOGI(&log_level_, "failed to load %s", lib_name_.c_str());
    return;
  }
  // Owned from here on: the early returns below need no dlclose, and the factory's code stays
  // mapped while it is in use.
  lib_handle_.reset(handle);
  // dlsym yields an untyped address, so nothing checks the signature; the plug-in's symbol has to
  // match GetBackLightNitsFactoryIntfFn.
  auto get_factory =
      reinterpret_cast<GetBackLightNitsFactoryIntfFn>(dlsym(handle, factory_symbol_.c_str()));
  if (get_factory == nullptr) {
    MIVO_LOGI(&log_level_, "failed to retrieve = %s from %s", factory_symbol_.c_str(),
              lib_name_.c_str());
    return;
  }
  BackLightNitsFactoryIntf* factory = get_factory();
  if (factory == nullptr) {
    MIVO_LOGI(&log_level_, "failed to get backlight nits factory");
    return;
  }
  std::shared_ptr<BackLightNitsIntf> calibration = factory->Create(panel_name_);
  if (!calibration) {
    MIVO_LOGI(&log_level_, "failed to create backlight to nits interface");
    return;
  }
  int ret = calibration->Init();
  if (ret != 0) {
    MIVO_LOGI(&log_level_, "failed to intialize backlight nits module, ret %d", ret);
    return;
  }
  // Stored only after its Init succeeded, so a non-null bl_nits_intf_ means an initialised
  // plug-in. A rejected object is released on return, with the library still open beneath it.
  bl_nits_intf_ = std::move(calibration);
}

// False whenever the plug-in cannot answer; the caller then uses its table. A nits
// value that is not finite counts as no answer.
bool DreSwInterfaceImp::MapBacklightToNits(uint32_t backlight, double* nits) {
  if (!bl_nits_intf_ || nits == nullptr) {
    MIVO_LOGV(&log_level_, "No BL Nits interface %p nits_out %p",
              static_cast<void*>(bl_nits_intf_.get()), static_cast<void*>(nits));
    return false;
  }
  vdx::GenericPayload input;
  vdx::GenericPayload output;
  vdx::BlBackLight* level = nullptr;
  vdx::BlNitsValue* result = nullptr;
  (void)input.CreatePayload(level);
  int ret = output.CreatePayload(result);
  if (ret != 0) {
    MIVO_LOGE("failed to create BlNitsValue payload, ret %d\n", ret);
    return false;
  }
  level->screen_percent = kScreenPercent;
  level->bl_value = backlight;
  level->hdr = 0;
  ret = bl_nits_intf_->GetParameter(kBLBackLightToNitsValue, input, &output);
  if (ret != 0) {
    MIVO_LOGE("get parameter for kBLBackLightToNitsValue ret %d\n", ret);
    return false;
  }
  MIVO_LOGV(&log_level_, "hdr %d screen percent %u bl_value %u nits value %f\n", level->hdr,
            level->screen_percent, level->bl_value, result->nits_value);
  // Tested before the output is written, so on false the caller's nits keep their old value and
  // the table can take over.
  if (!std::isfinite(result->nits_value)) {
    MIVO_LOGE("invalid nits value %f for backlight %u", result->nits_value, backlight);
    return false;
  }
  *nits = result->nits_value;
  return true;
}

// False leaves *backlight untouched, and the caller looks the nits up in nits_to_bl_table_. The
// range is the caller's job: ProcessNitsToBl and MapNitsToBrightnessScale both bound the nits
// between the panel's minimum and maximum before they call.
bool DreSwInterfaceImp::MapNitsToBacklight(double nits, uint32_t* backlight) {
  if (!bl_nits_intf_ || backlight == nullptr) {
    MIVO_LOGV(&log_level_, "No BL Nits interface %p backlight_out %p",
              static_cast<void*>(bl_nits_intf_.get()), static_cast<void*>(backlight));
    return false;
  }
  vdx::GenericPayload input;
  vdx::GenericPayload output;
  vdx::BlNitsValue* request = nullptr;
  vdx::BlNitsValue* result = nullptr;
  int ret = input.CreatePayload(request);
  if (ret != 0) {
    MIVO_LOGE("failed to create input BlNitsValue payload, ret %d\n", ret);
    return false;
  }
  ret = output.CreatePayload(result);
  if (ret != 0) {
    MIVO_LOGE("failed to create output BlNitsValue payload, ret %d\n", ret);
    return false;
  }
  request->screen_percent = kScreenPercent;
  request->hdr = 0;
  request->nits_value = nits;
  ret = bl_nits_intf_->GetParameter(kBLNitsToBackLightValue, input, &output);
  if (ret != 0) {
    MIVO_LOGE("get parameter for kBLNitsToBackLightValue ret %d\n", ret);
    return false;
  }
  MIVO_LOGV(&log_level_, "hdr %d screen percent %u nits_value %f bl_value %u\n", request->hdr,
            request->screen_percent, request->nits_value, result->bl_value);
  *backlight = result->bl_value;
  return true;
}

// Has no failure result: when the plug-in gives no answer, the table does. The default rows pair a
// level with the same number, so level 128 then reads as 128 nits.
double DreSwInterfaceImp::BacklightNits(uint32_t backlight) {
  double nits = 0.0;
  if (!MapBacklightToNits(backlight, &nits)) {
    nits = static_cast<double>(LinearLutIntp(bl_to_nits_table_, backlight));
  }
  return nits;
}

// Only the plug-in knows these values; without it there is nothing to answer.
int DreSwInterfaceImp::QueryCalibration(int id, std::string* text) {
  // An id other than kPccThresh is handled as kBLGamma, so callers must pass one of these two.
  const char* name = id == kPccThresh ? "kPccThresh" : "kBLGamma";
  if (!bl_nits_intf_) {
    MIVO_LOGE("No BL Nits interface for %s", name);
    return -ENODEV;
  }
  vdx::GenericPayload output;
  double value = 0.0;
  int ret = 0;
  if (id == kPccThresh) {
    vdx::PccThresh* thresh = nullptr;
    (void)output.CreatePayload(thresh);
    ret = bl_nits_intf_->GetParameter(kPccThresh, &output);
    value = thresh->pcc_thresh;
  } else {
    vdx::BLGamma* gamma = nullptr;
    (void)output.CreatePayload(gamma);
    ret = bl_nits_intf_->GetParameter(kBLGamma, &output);
    value = gamma->bl_gamma;
  }
  if (ret != 0) {
    MIVO_LOGE("get parameter for %s ret %d\n", name, ret);
    return ret;
  }
  // Six decimals, so 2.2 is answered as "2.200000". snprintf cuts a huge value to the buffer, and
  // text is written only on success.
  char answer[64];
  snprintf(answer, sizeof(answer), "%f", value);
  *text = answer;
  return 0;
}

// The caller prepares both payloads: a uint32_t level in the input and a double in the output. A
// missing one ends in -EINVAL before anything is changed.
int DreSwInterfaceImp::ProcessBlToNits(const LtmPayload& in, LtmPayload* out) {
  auto backlight = ViewOf<uint32_t>(in);
  if (!backlight.ok()) {
    MIVO_LOGE("Failed to GetPayload size %u ret %d, backlight %p", backlight.count, backlight.ret,
              static_cast<void*>(backlight.data));
    return -EINVAL;
  }
  if (out == nullptr) {
    MIVO_LOGE("Invalid output nullptr");
    return -EINVAL;
  }
  auto nits = ViewOf<double>(*out);
  if (!nits.ok()) {
    MIVO_LOGE("Failed to GetPayload size %u ret %d, nits %p", nits.count, nits.ret,
              static_cast<void*>(nits.data));
    return -EINVAL;
  }
  // The caller sees the level that was converted.
  *backlight.data = std::min(*backlight.data, max_panel_bl_);
  double value = 0.0;
  if (!MapBacklightToNits(*backlight.data, &value)) {
    MIVO_LOGV(&log_level_, "Get default params for bl to nit");
    value = static_cast<double>(LinearLutIntp(bl_to_nits_table_, *backlight.data));
  }
  *nits.data = value;
  MIVO_LOGV(&log_level_, "Map backlight %u to nit %f", *backlight.data, value);
  return 0;
}

// The request is bounded first and converted second. With the default tables and a panel maximum
// of 255, a request for 300 nits is cut to 255, written back to the input as 255 and answered with
// level 255.
int DreSwInterfaceImp::ProcessNitsToBl(const LtmPayload& in, LtmPayload* out) {
  auto nits = ViewOf<double>(in);
  if (!nits.ok()) {
    MIVO_LOGE("Failed to GetPayload size %u ret %d, nits %p", nits.count, nits.ret,
              static_cast<void*>(nits.data));
    return -EINVAL;
  }
  if (out == nullptr) {
    MIVO_LOGE("Invalid output nullptr");
    return -EINVAL;
  }
  auto backlight = ViewOf<uint32_t>(*out);
  if (!backlight.ok()) {
    MIVO_LOGE("Failed to GetPayload size %u ret %d, backlight %p", backlight.count, backlight.ret,
              static_cast<void*>(backlight.data));
    return -EINVAL;
  }
  // This must come before the clamp: comparisons with NaN are false, so std::min and std::max
  // would hand a NaN straight through.
  if (!std::isfinite(*nits.data)) {
    MIVO_LOGE("Invalid nits value %f", *nits.data);
    return -EINVAL;
  }
  // Both ends are computed afresh because max_nits_ and min_nits_ are filled only by
  // MapBrightnessToNitsRatio, which may not have run yet.
  const double max = BacklightNits(max_panel_bl_);
  const double min = BacklightNits(0);
  // The caller sees the nits that were converted.
  *nits.data = std::max(std::min(*nits.data, max), min);
  uint32_t value = 0;
  if (!MapNitsToBacklight(*nits.data, &value)) {
    MIVO_LOGV(&log_level_, "Get default params for nit to bl");
    // Table keys are whole numbers, so the fraction is dropped: 127.9 nits is looked up as 127.
    value = LinearLutIntp(nits_to_bl_table_, dre::sw::NitsToKey(*nits.data));
  }
  *backlight.data = value;
  MIVO_LOGV(&log_level_, "Map nits %f to backlight %u", *nits.data, value);
  return 0;
}
