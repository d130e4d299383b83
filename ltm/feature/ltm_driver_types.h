#pragma once

// The LTM driver's parameter vocabulary: every SetParams and GetParams of an LTM
// driver takes a MivoProbePayload (in size, out size, in, out), except kLtmDrvVersion,
// whose payload is a u32 the driver overwrites.

#include <cstdint>

namespace LTMDRIVER {

enum LtmDriverParamType : uint32_t {
  kInit = 0,
  kCfg = 1,
  kNoiseThresh = 2,
  kLtmDrvQueueBuffer = 3,
  kLtmDrvHistCtrl = 4,
  kLtmDrvVlut = 5,
  kLtmDrvBufferUva = 6,
  kLtmDrvHistEvent = 7,
  kLtmDrvWbPbEvent = 8,
  kLtmDrvDrmEventInfo = 9,
  kBacklightScale = 10,
  kLtmDrvEventType = 11,
  kLtmDrvBackLightEvent = 12,
  kLtmDrvPowerEvent = 13,
  kLtmDrvBackLight = 14,
  kLtmDrvMaxBackLight = 15,
  kLtmDrvDisplayInfo = 16,
  kLtmDrvVersion = 17,
  kLtmDrvHistOffEvent = 18,
  kLtmDrePcc = 19,
  kLtmDrvParamMax = 20,
};

}  // namespace LTMDRIVER
