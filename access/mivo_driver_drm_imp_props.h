#pragma once

// Names the direct probe looks up among the display driver's properties and enums.

#include <xf86drmMode.h>

#include <cstring>
#include <string>

#include "mivo_driver_probe.h"
#include "mivo_driver_probe_drm.h"

// A libdrm name field, which need not end in a NUL.
inline std::string MivoDrmPropName(const char (&name)[DRM_PROP_NAME_LEN]) {
  return std::string(name, strnlen(name, DRM_PROP_NAME_LEN));
}

// The property each parameter writes (for kDisplayEkVersion: the version prefix);
// null for a parameter without one.
inline const char* MivoDrmPropNameOf(MivoDriverProbeParamsType param) {
  switch (param) {
    case kDisplayEkVersion:
      return kPropEkVersionPrefix;
    case kProbeSetEk4Mode:
      return kPropEk4Mode;
    case kProbeSetEk4Init:
      return kPropEk4Init;
    case kProbeSetEk4Cfg:
      return kPropEk4Cfg;
    case kProbeSetEk4Input:
      return kPropEk4Input;
    case kProbeSetEk4Backlight:
      return kPropEk4Backlight;
    case kProbeSetSvBlScale:
      return kPropSvBlScale;
    case kProbeSetEk4Stravicness:
      return kPropEk4Stravicness;
    case kProbeSetEk4ManualStr:
      return kPropEk4Strength;
    case kProbeSetHistogramCtrl:
      return kPropHistCtrl;
    case kProbeSetHistogramIrq:
      return kPropHistIrq;
    case kProbeUpdateLut:
      return kPropVlut;
    case kProbeSetBacklightScale:
      return kPropBlScale;
    default:
      return nullptr;
  }
}

// Enum name of an Ek4 mode (MivoEk4Modes); null outside 1 to 4.
inline const char* MivoEk4ModeName(uint32_t mode) {
  static const char* const kNames[] = {nullptr, kEnumEk4Off, kEnumEk4AutoStrength,
                                       kEnumEk4Calibration, kEnumEk4Manual};
  return mode < sizeof(kNames) / sizeof(kNames[0]) ? kNames[mode] : nullptr;
}

// Enum name of a histogram mode (MivoKivHistModes); null outside 0 and 1.
inline const char* MivoKivHistModeName(uint32_t mode) {
  if (mode == kKivHistOff) return kEnumHistOff;
  if (mode == kKivHistOn) return kEnumHistOn;
  return nullptr;
}
