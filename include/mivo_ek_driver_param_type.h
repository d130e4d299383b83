#pragma once

// The Ek4 driver's parameter vocabulary. Most parameters take a MivoProbePayload
// {in size, out size, in, out}; kEkDrvOff, kEkRequestRoi, kEkRequestCommit and
// kEkDrvManualStrength take the data itself (S = SetParams, G = GetParams).

#include <cstdint>

enum MivoEkDriverParamType : uint32_t {
  kEkDrvInit = 0,             // S size 1316, MivoEk4Init
  kEkDrvCfg = 1,              // S size 212, MivoEk4Cfg
  kEkDrvInput = 2,            // S size 8, u64 ambient-light input
  kEkDrvOff = 3,              // S any pointer, not read: clears every Ek4 setting
  kEkDrvCalibMode = 4,        // S size 4, u32 MivoEk4Modes (2 or 4)
  kEkDrvBackLight = 5,        // S size 8, u64 backlight; G size 4, u32 panel brightness
  kEkDrvBlScale = 6,          // S size 8, u64 scale, 65535 = 100 %
  kEkDrvMaxBrightness = 7,    // G size 4, u32
  kEkDrvReserved8 = 8,        // no handler
  kEkDrvEventType = 9,        // G sizeof(MivoDriverEventInfo)
  kEkDrvReserved10 = 10,      // no handler
  kEkDrvStravicness = 11,     // S size 8, u64
  kEkDrvMode = 12,            // S size 4, u32 MivoEk4Modes (2 or 4)
  kEkRequestRoi = 13,         // S the six-u32 region itself
  kEkRequestCommit = 14,      // S the one-byte commit flag itself
  kEkDrvPowerEvent = 15,      // S size 1, bool
  kEkDrvDrmEventInfo = 16,    // G size: bytes read from in on; answers through out
  kEkDrvBackLightEvent = 17,  // S size 1, bool
  kEkDrvAttBlEvent = 18,      // S size 1, bool
  kEkDrvManualStrength = 19,  // S the two-u32 strength itself
  kEkDrvParamMax = 20,
};
