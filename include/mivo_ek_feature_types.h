#pragma once

// The vocabulary between the Ek context, the Ek4 feature, its states and the
// calibration reader: parameter ids, strength modes and which calibration set is
// current.

#include <cstdint>

// Parameter ids of SetParams and GetParams of the Ek4 feature (and of the
// calibration reader, which answers kEkInit and kEkConfig).
enum MivoEkParamType : uint32_t {
  kEkVersion = 1,          // get: u32
  kEkEventList = 2,        // get: std::vector<MivoEkEventRequest>
  kEkInit = 3,             // set: text (refused); reader get: the 1316-byte init block
  kEkConfig = 4,           // set: text (refused); reader get: the 212-byte config block
  kEkAls = 5,              // set: u32 lux
  kEkRoi = 6,              // set: six u32
  kEkCommitTick = 7,       // set: none; the frame count was reached
  kEkStravicness = 8,      // get/set: u32
  kEkStrengthLimit = 9,    // get/set: u32
  kEkSmoothOff = 10,       // set: none
  kEkCalibMode = 11,       // set: bool (one byte)
  kEkMode = 12,            // get/set: MivoEkMode
  kEkManualStrength = 13,  // set: two u32
  kEkEnabledEvents = 14,   // get: u32 poll slot count
  kEkConfigType = 15,      // get: EkConfigType
  kEkBackLight = 16,       // set: u32 panel brightness
  kEkAttBackLight = 17,    // set: u64 backlight scale
  kEkCalibBackLight = 18,  // set: u64 backlight
  kEkAntiFlicker = 19,     // set: u32 0/1
  kEkAlsThreshold = 20,    // get/set: u32
  kEkFrameCount = 21,      // get: u32
  kEkSelectHdr = 22,       // set: ignored
  kEkSelectSdr = 23,       // set: ignored
  kEkUpdateConfig = 24,    // set: std::string
  kEkVsyncCount = 25,      // reserved
  kEkCommit = 26,          // get: u32 counter; set: bool (one byte) commit request
  kEkDisableProps = 27,    // set: ignored
  kEkPanelName = 28,       // set: std::string
  kEkParamMax = 29,
};

enum MivoEkMode : uint32_t {
  kEkAutoStrengthMode = 0,
  kEkManualStrengthMode = 2,
};

enum EkConfigType : uint32_t {
  kEkSdrConfig = 0,
  kEkHdrConfig = 1,
  kEkNullConfig = 2,
};
