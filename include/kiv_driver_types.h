#pragma once

// The Kiv driver's vocabulary and the records that pass through it: what the Kiv
// context, the event poll and the factory ask of KivDrmDriver, and what it answers.

#include <cstddef>
#include <cstdint>

// SetParams (S) or GetParams (G) of MivoDriverInterface<MivoKivDriverParamType>; the
// comment says what the caller passes.
enum MivoKivDriverParamType : uint32_t {
  kKivDrvStartHistogram = 0,   // S any, not read
  kKivDrvStopHistogram = 1,    // S any, not read
  kKivDrvHistogram = 2,        // G MivoKivHistRead*
  kKivDrvBackLightScale = 3,   // S u32* scale, 1024 = 100 %
  kKivDrvLut = 4,              // S MivoKivLutData*
  kKivDrvEventType = 5,        // G MivoProbePayload, data -> MivoDriverEventInfo
  kKivDrvBackLight = 6,        // G u32* level
  kKivDrvHwInfo = 7,           // G MivoKivHwInfo*
  kKivDrvDrmEventInfo = 8,     // G MivoProbePayload, data -> one raw DRM event
  kKivDrvPowerEvent = 9,       // S MivoProbePayload, size 1, data -> bool
  kKivDrvBackLightEvent = 10,  // S as kKivDrvPowerEvent
  kKivDrvHistEvent = 11,       // S as kKivDrvPowerEvent
  kKivDrvSuspend = 12,         // S any
  kKivDrvResume = 13,          // S any
  kKivDrvDisableProps = 14,    // S any
  kKivDrvParamMax = 15,
};

// What the display engine offers the adaptive backlight.
struct MivoKivHwInfo {
  uint32_t hist_bins = 0;
  uint32_t components = 0;
  uint32_t lut_size = 0;
  uint32_t lut_bit_depth = 0;
  uint32_t panel_type = 0;  // kKivPanelTypeLcd or kKivPanelTypeOled
  uint32_t display_type = 0;
  uint32_t max_brightness = 0;
};
static_assert(sizeof(MivoKivHwInfo) == 28, "MivoKivHwInfo is seven u32");

constexpr uint32_t kKivPanelTypeLcd = 1;
constexpr uint32_t kKivPanelTypeOled = 2;

// The display engine's fixed shape.
constexpr uint32_t kKivHwHistBins = 256;
constexpr uint32_t kKivHwComponents = 1;
constexpr uint32_t kKivHwLutSize = 256;
constexpr uint32_t kKivHwLutBitDepth = 10;

// Both blobs: 8 header bytes, then 256 u32 (histogram bins, or VLUT entries).
constexpr size_t kKivBlobHeaderSize = 8;
constexpr size_t kKivBlobSize = kKivBlobHeaderSize + 256 * sizeof(uint32_t);
static_assert(kKivBlobSize == 1032, "the display engine's blobs are 1032 bytes");

// The backlight scale that leaves the panel's backlight as it is.
constexpr uint32_t kKivFullBacklightScale = 1024;

// One histogram read: the caller names the blob and owns the bins.
struct MivoKivHistRead {
  uint32_t blob_id = 0;
  uint32_t bins = 0;  // entries behind histogram; must be 256
  uint32_t* histogram = nullptr;
};

// One LUT write: with disable set the display's LUT is switched off instead.
struct MivoKivLutData {
  uint32_t length = 0;  // entries behind lut; must be 256 unless disable is set
  uint32_t* lut = nullptr;
  bool disable = false;
};
