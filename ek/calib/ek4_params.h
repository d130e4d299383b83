#pragma once

// One Ek4 calibration set as the display engine takes it: the init block and the
// configuration block, both plain u32 words, filled from a calibration file and
// written to the hardware by address.

#include <cstddef>
#include <cstdint>

// Init parameters 1 to 8 are arrays, 9 to 75 single words right after them.
constexpr uint32_t kEk4InitParamCount = 75;
constexpr uint32_t kEk4InitArrayCount = 8;
constexpr uint32_t kEk4InitWords = 329;
constexpr uint32_t kEk4CfgParamCount = 53;

struct MivoEk4Init {
  uint32_t words[kEk4InitWords];
};
static_assert(sizeof(MivoEk4Init) == 1316, "MivoEk4Init is the 1316-byte init block");

// Word N - 1 holds config parameter N.
struct MivoEk4Cfg {
  uint32_t words[kEk4CfgParamCount];
};
static_assert(sizeof(MivoEk4Cfg) == 212, "MivoEk4Cfg is the 212-byte configuration block");

struct Ek4Params {
  MivoEk4Init init;
  MivoEk4Cfg cfg;
};
static_assert(sizeof(Ek4Params) == 1528, "Ek4Params is init then config, 1528 bytes");
static_assert(offsetof(Ek4Params, cfg) == 1316, "the configuration block follows the init block");

// Configuration words the feature reads and writes, by word index (byte offset / 4).
enum Ek4CfgWord : uint32_t {
  kEk4CfgAttBlEnable = 60 / 4,     // non-zero: the attenuated-backlight event is used
  kEk4CfgTuningFirst = 96 / 4,     // five tuning words, 96 to 112
  kEk4CfgStrengthLimit = 124 / 4,  // 0 to 512
  kEk4CfgFlags = 160 / 4,          // bit 5: anti-flicker
  kEk4CfgFrameCount = 184 / 4,     // commits between ticks
  kEk4CfgAlsOffset = 188 / 4,      // added before the logarithm
  kEk4CfgAlsDelta = 192 / 4,       // 1/1024 of a doubling
  kEk4CfgBlDelta = 196 / 4,        // 1/1024 of the current backlight
  kEk4CfgAlsLowLimit = 200 / 4,    // also the ambient-light threshold
  kEk4CfgAlsHighLimit = 204 / 4,
  kEk4CfgBlLowLimit = 208 / 4,
};
static_assert(kEk4CfgBlLowLimit == kEk4CfgParamCount - 1, "the backlight low limit is last");
