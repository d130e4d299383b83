#pragma once

// The vocabulary between a Kiv context and its core feature: what the context asks
// with SetParams / GetParams, and the records it passes. The records belong to the
// caller; the histogram and LUT records are the Kiv driver's.

#include <cstdint>

#include "kiv_driver_types.h"  // MivoKivHistRead, MivoKivLutData

enum MivoKivCoreParamType : uint32_t {
  kKivFeatureOn = 1,           // set, u32 KivFeatures
  kKivFeatureOff = 2,          // set, u32 KivFeatures
  kKivFeatureProperty = 3,     // set or get, MivoKivFeatureProperty
  kKivSuspend = 4,             // set, no data
  kKivBackLightLevel = 5,      // set, u32 level
  kKivAmbientLightLevel = 6,   // set, u32 lux
  kKivCoreHistogram = 7,       // set, MivoKivHistRead
  kKivCoreLut = 8,             // get, MivoKivLutData
  kKivCoreBackLightScale = 9,  // get, u32 (1024 = 100 %)
  kKivNeedsHistogram = 10,     // get, bool
  kKivNeedsLux = 11,           // get, bool
  kKivIsConverged = 12,        // get, bool
  kKivOffCheck = 13,           // get, bool: every feature off
};

// A parameter of one feature, passed through the core unchanged.
struct MivoKivFeatureProperty {
  uint32_t feature;  // KivFeatures
  uint32_t param;    // MivoKivFeatureParamType
  void* data;
};
