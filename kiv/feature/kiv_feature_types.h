#pragma once

// The Kiv feature slots and the parameters each feature object answers.

#include <cstdint>

enum KivFeatures : uint32_t {
  kRilo = 0,
  kTez = 1,
  kNuro = 2,
  kKivFeatureCount = 3,
};

enum MivoKivFeatureParamType : uint32_t {
  kKivFeatureStatus = 1,   // get, bool: running (library state 2, 4 or 5)
  kKivFeatureState = 2,    // get, u32 KivStateType
  kKivFeatureUsesAls = 3,  // get, bool
  kRiloQualityLevel = 4,   // set, get: u32 1 Low, 2 Medium, 3 High, 4 Auto
  kTezStrength = 5,        // set, get: u32
  kTezStrengthRange = 6,   // get: two u32, minimum then maximum
  kNuroMode = 7,           // set: u32 0..9, or 255 for the static configuration
};

// Quality levels as a client names them.
enum KivRiloQuality : uint32_t {
  kRiloLow = 1,
  kRiloMedium = 2,
  kRiloHigh = 3,
  kRiloAuto = 4,
};

// Where a feature's backlight and ambient-light ranges end; kind 2 means none.
struct KivFeatureLimit {
  uint32_t value;
  uint32_t kind;
};
constexpr uint32_t kKivLimitNone = 2;

struct KivFeatureLimitParams {
  KivFeatureLimit backlight;
  KivFeatureLimit ambient_light;
};
