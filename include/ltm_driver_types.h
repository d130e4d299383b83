#pragma once

// The LTM driver's parameter vocabulary: every SetParams and GetParams of an LTM
// driver takes a MivoProbePayload (in size, out size, in, out), except kLtmDrvVersion,
// whose payload is a u32 the driver overwrites.

#include <cstddef>
#include <cstdint>

#include "ltm_sw_interface.h"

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

// Payload of kLtmDrvVersion: 1 or 2 as the probe answers.
using MivoLtmVersion = uint32_t;

// kInit: four words the display engine takes as they are.
struct LtmInitRecord {
  uint32_t words[4];
};
static_assert(sizeof(LtmInitRecord) == 16, "LtmInitRecord is 16 bytes");

// kCfg: region of interest, then the input and output alpha.
struct LtmCfgRecord {
  uint32_t x;
  uint32_t y;
  uint32_t width;
  uint32_t height;
  uint32_t in_alpha;
  uint32_t out_alpha;
};
static_assert(sizeof(LtmCfgRecord) == 24, "LtmCfgRecord is 24 bytes");

// The display engine's tone-curve layout: per curve, entries 0..127 four to a word
// (entry 4k in the low byte of word k) and entry 128 alone in word 32.
constexpr uint32_t kLtmVlutCurves = 32;
constexpr uint32_t kLtmVlutEntries = 129;
constexpr uint32_t kLtmVlutRowWords = 33;
struct LtmVlutRecord {
  uint32_t rows[kLtmVlutCurves][kLtmVlutRowWords];
};
static_assert(sizeof(LtmVlutRecord) == 4224, "LtmVlutRecord is 4224 bytes");

// kLtmDrePcc as the host takes it.
struct LtmPccRecord {
  uint32_t size;  // always sizeof(LtmPccRecord)
  uint8_t enable;
  uint8_t reserved[11];
  MivoPccCoeff coeff;
};
static_assert(sizeof(LtmPccRecord) == 280, "LtmPccRecord is 280 bytes");
static_assert(offsetof(LtmPccRecord, coeff) == 16, "coefficients at byte 16");

}  // namespace LTMDRIVER
