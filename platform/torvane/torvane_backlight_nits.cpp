/*
 * Answers calibration queries for one panel by checking the request and then applying the
 * power-law model. Init must succeed before either GetParameter works, and DeInit closes them
 * again. One overload returns constants by id, the other passes a typed input record to a
 * conversion in either direction. A requested fault is reported before the id is looked at, and
 * output records are written only once the checks have passed.
 */
#include "torvane_backlight_nits.h"

#include <cerrno>
#include <cmath>
#include <limits>
#include <utility>

namespace torvane {

namespace {

bool ScreenPercentValid(uint32_t percent) { return percent >= 1 && percent <= 100; }

}  // namespace

TorvaneBackLightNits::TorvaneBackLightNits(std::string panel_name, const TorvaneModel& model,
                                           const TorvaneFaults& faults)
    : panel_name_(std::move(panel_name)), model_(model), faults_(faults) {}

int TorvaneBackLightNits::Init() {
  // A failed Init leaves ready_ false, so later GetParameter calls answer -EINVAL.
  if (faults_.init) return -ENODEV;
  ready_ = true;
  return 0;
}

int TorvaneBackLightNits::DeInit() {
  ready_ = false;
  return 0;
}

// The stand-in takes no settings.
int TorvaneBackLightNits::SetParameter(int, const vdx::GenericPayload&) { return -EOPNOTSUPP; }

int TorvaneBackLightNits::GetParameter(int id, vdx::GenericPayload* out) {
  if (!ready_ || out == nullptr) return -EINVAL;
  if (faults_.query) return -EIO;
  if (id == kBLGamma) {
    vdx::BLGamma* gamma = out->As<vdx::BLGamma>();
    if (gamma == nullptr) return -EINVAL;
    gamma->bl_gamma = model_.gamma;
    return 0;
  }
  if (id == kPccThresh) {
    vdx::PccThresh* thresh = out->As<vdx::PccThresh>();
    if (thresh == nullptr) return -EINVAL;
    thresh->pcc_thresh = kPccThreshold;
    return 0;
  }
  return -EINVAL;
}

int TorvaneBackLightNits::GetParameter(int id, const vdx::GenericPayload& in,
                                       vdx::GenericPayload* out) {
  if (!ready_ || out == nullptr) return -EINVAL;
  if (faults_.convert) return -EIO;
  if (id == kBLBackLightToNitsValue) return BackLightToNits(in, out);
  if (id == kBLNitsToBackLightValue) return NitsToBackLight(in, out);
  return -EINVAL;
}

int TorvaneBackLightNits::BackLightToNits(const vdx::GenericPayload& in,
                                          vdx::GenericPayload* out) const {
  const vdx::BlBackLight* level = in.As<vdx::BlBackLight>();
  vdx::BlNitsValue* result = out->As<vdx::BlNitsValue>();
  if (level == nullptr || result == nullptr) return -EINVAL;
  if (!ScreenPercentValid(level->screen_percent)) return -EINVAL;
  if (level->hdr != 0) return -EOPNOTSUPP;
  // The share is checked and echoed but does not enter the calculation. With the default model,
  // level 300 comes back as bl_value 300 with 500 nits, the value at level 255.
  result->screen_percent = level->screen_percent;
  result->hdr = 0;
  result->bl_value = level->bl_value;
  result->nits_value =
      faults_.nan ? std::numeric_limits<double>::quiet_NaN() : LevelToNits(model_, level->bl_value);
  return 0;
}

int TorvaneBackLightNits::NitsToBackLight(const vdx::GenericPayload& in,
                                          vdx::GenericPayload* out) const {
  const vdx::BlNitsValue* nits = in.As<vdx::BlNitsValue>();
  vdx::BlNitsValue* result = out->As<vdx::BlNitsValue>();
  if (nits == nullptr || result == nullptr) return -EINVAL;
  // NaN would pass through the clamp in NitsToLevel and reach lround, whose result is then
  // unspecified, so it is stopped here.
  if (!ScreenPercentValid(nits->screen_percent) || !std::isfinite(nits->nits_value)) {
    return -EINVAL;
  }
  if (nits->hdr != 0) return -EOPNOTSUPP;
  result->screen_percent = nits->screen_percent;
  result->hdr = 0;
  result->nits_value = nits->nits_value;
  // Only the model's input is clamped: with the defaults, 800 nits gives level 255 while
  // nits_value stays 800.
  result->bl_value = NitsToLevel(model_, nits->nits_value);
  return 0;
}

}  // namespace torvane
