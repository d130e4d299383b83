#pragma once

// The host display manager's notifications to the service and their records.
// Little-endian, as the host lays them out.

#include <cstddef>
#include <cstdint>

namespace vdx {

enum MivoNotifyOps : uint32_t {
  kNotifyCommitEvent = 0,      // u32 host display type (the size argument is not used)
  kNotifyColorSpaceEvent = 1,  // MivoBlendSpaceInfo, 12 bytes
  kNotifyUpdateFpsEvent = 2,   // MivoNotifyValueInfo with a u32 frame rate
  kNotifyHdrPresentEvent = 3,  // MivoNotifyValueInfo with a u8 flag
};

// Gamma transfers the service acts on; every other value is refused.
enum MivoGammaTransfer : uint32_t {
  kGammaTransferSrgb = 1,
  kGammaTransfer22 = 4,
};

// The blending colour space of a display.
struct MivoBlendSpaceInfo {
  uint32_t gamut;
  uint32_t gamma_transfer;
  uint8_t is_primary;
};
static_assert(sizeof(MivoBlendSpaceInfo) == 12, "colour space record is 12 bytes");
static_assert(offsetof(MivoBlendSpaceInfo, gamma_transfer) == 4, "gamma transfer at 4");
static_assert(offsetof(MivoBlendSpaceInfo, is_primary) == 8, "primary flag at 8");

// A value of the frame-rate and HDR-present notifications, held by the host.
struct MivoNotifyValueInfo {
  uint8_t is_primary;
  void* value;
  uint32_t size;  // 4 for a frame rate, 1 for the HDR flag
};
static_assert(sizeof(MivoNotifyValueInfo) == 24, "value notification record is 24 bytes");
static_assert(offsetof(MivoNotifyValueInfo, value) == 8, "value pointer at 8");
static_assert(offsetof(MivoNotifyValueInfo, size) == 16, "value size at 16");

}  // namespace vdx
