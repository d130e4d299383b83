#pragma once

// The host display manager's property interface and the records of its operations.
// Little-endian, as the host lays them out.

#include <cstddef>
#include <cstdint>
#include <string>

namespace vdx {

enum MivoPropOp : uint32_t {
  kOpSetFeature = 0,      // MivoFeaturePayload, 16 bytes
  kOpGetFeatureInfo = 1,  // MivoFeatureInfoPayload, 24 bytes
  kOpScreenRefresh = 2,   // int32 0, 4 bytes
  kOpPartialUpdate = 3,   // uint8 0 disable / 1 enable
  kOpCommit = 4,          // uint8 flag then 7 zero bytes
  kOpGetDisplayInfo = 5,  // MivoDisplayInfoPayload
  kOpSetLtmPcc = 6,       // LTM colour-correction record, 280 bytes
};

// The host's answer to a partial-update request that timed out; counted as done.
constexpr int kPartialUpdateTimedOut = 12;

constexpr uint32_t kObjectTypeCrtc = 0xCCCCCCCCu;
constexpr uint32_t kObjectTypeConnector = 0xC0C0C0C0u;

class MivoPropIntf {
 public:
  virtual ~MivoPropIntf() = default;
  virtual int MivoProcessOps(uint32_t op, void* payload, uint32_t size) = 0;
};

struct MivoFeaturePayload {
  uint32_t object_type;
  uint32_t feature_id;
  uint64_t value;  // a number, or the address of a block; 0 clears
};
static_assert(sizeof(MivoFeaturePayload) == 16, "op 0 record is 16 bytes");

struct MivoFeatureInfoPayload {
  uint32_t info_id;
  uint32_t reserved;
  uint32_t value;  // written by the host
  uint32_t data_size;
  uint64_t data;  // address of a block the host fills
};
static_assert(sizeof(MivoFeatureInfoPayload) == 24, "op 1 record is 24 bytes");

// Feature ids of kOpSetFeature.
enum MivoFeatureId : uint32_t {
  kFeatureEk4Mode = 0,
  kFeatureEk4Init = 1,
  kFeatureEk4Config = 2,
  kFeatureEk4AmbientInput = 3,
  kFeatureEk4Roi = 4,
  kFeatureEk4Backlight = 5,
  kFeatureEk4Stravicness = 6,
  kFeatureEk4ManualStrength = 7,
  kFeatureHistControl = 8,
  kFeatureHistIrq = 9,
  kFeaturePictureLut = 10,
  kFeatureSunlightBlScale = 11,
  kFeatureBlScale = 12,
  kFeaturePowerEvent = 13,
  kFeatureHistEvent = 14,
  kFeatureBacklightEvent = 15,
  kFeatureEkAttBlEvent = 16,
  kFeatureLtmHistEvent = 17,
  kFeatureLtmWbEvent = 18,
  kFeatureLtmHistOffEvent = 19,
  kFeatureLtmInit = 21,
  kFeatureLtmConfig = 22,
  kFeatureLtmNoiseThreshold = 23,
  kFeatureLtmBufferQueue0 = 25,
  kFeatureLtmBufferQueue1 = 26,
  kFeatureLtmBufferQueue2 = 27,
  kFeatureLtmHistControl = 28,
  kFeatureLtmToneCurveLut = 29,
};

// Info ids of kOpGetFeatureInfo.
enum MivoFeatureInfoId : uint32_t {
  kInfoEkVersion = 0,
  kInfoLtmVersion = 20,
  kInfoLtmBuffers = 24,
};

// The record whose address features 13 to 19 carry; the probe keeps it for its life.
struct MivoEventPayload {
  uint32_t object_type;
  uint32_t event;  // private DRM event code
  int32_t drm_fd;
  uint32_t enable;
};
static_assert(sizeof(MivoEventPayload) == 16, "event registration record is 16 bytes");

// The host's display record. Its stated size of 48 bytes assumes a 24-byte string;
// here the layout follows this machine's std::string.
struct MivoDisplayInfoPayload {
  uint32_t width;
  uint32_t height;
  uint8_t is_primary;
  uint32_t host_value0;
  std::string backlight_dir;  // sysfs backlight directory, assigned by the host
  int32_t display_type;       // 0 to 2
  uint32_t host_value1;
};
static_assert(offsetof(MivoDisplayInfoPayload, host_value0) == 12, "host value at 12");
static_assert(offsetof(MivoDisplayInfoPayload, backlight_dir) == 16, "string at 16");

}  // namespace vdx
