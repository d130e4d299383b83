#pragma once

// The interface of the adaptive-backlight algorithm library libdisp-kiv.so: one
// session per display, features Rilo, Nuro and Tez inside it, and the parameter
// blocks they are initialised with. The service links the library; on this machine
// the library is our stand-in (platform/kiv).
//
// Every call answers a KivStatusType; anything but kKivStatusSuccess is a failure.
// The library keeps the address of a feature's parameter block, and of the tables the
// block points to, from KivInit until the session ends: the caller must neither move
// nor free them in between.

#include <cstddef>
#include <cstdint>

enum KivStatusType : uint32_t {
  kKivStatusSuccess = 0,
  kKivStatusFail = 1,
  kKivStatusBadParameters = 2,
  kKivStatusNotSupported = 3,
};

enum KivStateType : uint32_t {
  kKivStateUnknown = 0,
  kKivStateNotInit = 1,
  kKivStateDeactivating = 2,
  kKivStateInactive = 3,
  kKivStateActive = 4,
  kKivStateDisabling = 5,
  kKivStateDisabled = 6,
};

// Feature ids of the library.
enum KivFeatureId : uint32_t {
  kKivFeatureIdRilo = 1,
  kKivFeatureIdNuro = 2,
  kKivFeatureIdTez = 4,
};

enum KivPanelType : uint32_t {
  kKivPanelLcd = 0,
  kKivPanelOled = 1,
};

// Passed by value.
struct KivConfigId {
  uint32_t feature_id;  // a KivFeatureId
  KivPanelType panel;
};
static_assert(sizeof(KivConfigId) == 8, "KivConfigId is 8 bytes");

struct KivHardwareInfoType {
  uint32_t hist_bins;
  uint32_t components;
  uint32_t log2_hist_bins;
  uint32_t lut_size;
  uint32_t log2_lut_size;
  uint32_t lut_max_value;  // 2^depth - 1
  uint32_t lut_bit_depth;
  uint32_t reserved7;
  uint32_t reserved8;
  uint32_t reserved9;
  uint32_t panel;  // a KivPanelType
  uint32_t reserved11;
  uint32_t max_brightness;
};
static_assert(sizeof(KivHardwareInfoType) == 52, "KivHardwareInfoType is 13 u32");

// The library's own numbering, 0 to 2; the control protocol's levels run 1 to 3.
enum RILOQualityLevelType : uint32_t {
  kRiloLibQualityLow = 0,
  kRiloLibQualityMedium = 1,
  kRiloLibQualityHigh = 2,
};

// One quality level's Rilo parameters.
struct RILOQualityConfigType {
  uint32_t backlight_min_ratio;
  uint32_t backlight_max_ratio;
  uint32_t backlight_step_size;
  uint32_t pixel_distortion;
  double soft_clipping_slope;
  int32_t lut_type;
  uint32_t window_size_threshold;
  uint32_t filter_coefficient_threshold;
  uint32_t backlight_reduction_factor;
  uint32_t backlight_step_size_high_correlation;
  uint32_t scene_correlation_threshold;
  uint32_t scene_change_threshold;
  uint32_t reserved;
};
static_assert(sizeof(RILOQualityConfigType) == 56, "one Rilo quality group is 56 bytes");

struct RILOConfigType {
  uint32_t reserved0;
  uint32_t backlight_threshold;
  RILOQualityConfigType quality[3];  // by RILOQualityLevelType
  uint32_t* gamma_response_luminance;
  uint32_t* gamma_response_grayscale;
  uint32_t gamma_response_table_length;
  uint32_t reserved196;
  uint32_t* backlight_response_values;
  uint32_t* backlight_response_luma;
  uint32_t backlight_response_table_length;
  uint32_t lux_end_point;
  uint32_t reserved224;
  uint32_t max_brightness;
  uint32_t auto_quality;  // 1: the quality follows the content
  uint32_t reserved236[3];
};
static_assert(sizeof(RILOConfigType) == 248, "RILOConfigType is 248 bytes");
static_assert(offsetof(RILOConfigType, quality) == 8, "Rilo quality groups at 8");
static_assert(offsetof(RILOConfigType, gamma_response_luminance) == 176, "Rilo gamma at 176");
static_assert(offsetof(RILOConfigType, backlight_response_values) == 200, "Rilo BL at 200");
static_assert(offsetof(RILOConfigType, lux_end_point) == 220, "Rilo lux end point at 220");
static_assert(offsetof(RILOConfigType, max_brightness) == 228, "Rilo max brightness at 228");

struct TEZConfigType {
  uint32_t contrast_strength;
  uint32_t filter_step_size_ui;
  uint32_t filter_step_size_video;
  uint32_t brightness_strength;
  uint32_t* sensor_response_reference;
  uint32_t* sensor_response_sensor;
  uint32_t sensor_response_table_length;
  uint32_t panel_reflectance_ratio;
  uint32_t panel_peak_brightness;
  uint32_t max_brightness;
  uint32_t* backlight_response_input;
  uint32_t* backlight_response_output;
  uint32_t backlight_response_table_length;
  uint32_t min_backlight_reduction_ratio;
  uint32_t backlight_reduction_mode;
  uint32_t reserved76;
  uint64_t enable_backlight_reduction;
  uint32_t indoor_max_lux;
  uint32_t indoor_max_brightness;
  uint32_t outdoor_max_lux;
  uint32_t outdoor_max_brightness;
  uint32_t lux_start_point;
  uint32_t reserved108;
  uint32_t* temporal_control_input;
  uint32_t* temporal_control_output;
  uint32_t temporal_control_table_length;
  uint32_t reserved132;
};
static_assert(sizeof(TEZConfigType) == 136, "TEZConfigType is 136 bytes");
static_assert(offsetof(TEZConfigType, max_brightness) == 44, "Tez max brightness at 44");
static_assert(offsetof(TEZConfigType, enable_backlight_reduction) == 80, "Tez u64 at 80");
static_assert(offsetof(TEZConfigType, lux_start_point) == 104, "Tez lux start point at 104");
static_assert(offsetof(TEZConfigType, temporal_control_table_length) == 128, "Tez at 128");

// eOpMode of a Nuro configuration.
constexpr uint32_t kNuroOpModeDefined = 1;
constexpr uint32_t kNuroOpModeUndefined = 3;

struct NUROConfigType {
  uint32_t low_brightness_cutoff;
  uint32_t max_brightness;
  uint32_t lux_end_point;
  uint32_t op_mode;
  uint32_t contrast_strength;
  uint32_t lut_update_delay_count;
  uint64_t enable_gradient_detection;
  uint32_t gradient_detection_threshold;
  uint32_t static_scene_threshold;
  uint32_t* power_profile_input;
  uint32_t* power_profile_output;
  uint32_t power_profile_table_length;
  uint32_t reserved60;
  uint32_t* power_save_ratio_input;
  uint32_t* power_save_ratio_output;
  uint32_t power_save_ratio_table_length;
  uint32_t reserved84;
  uint32_t* lut_update_speed_input;
  uint32_t* lut_update_speed_output;
  uint32_t lut_update_speed_table_length;
  uint32_t reserved108;
};
static_assert(sizeof(NUROConfigType) == 112, "NUROConfigType is 112 bytes");
static_assert(offsetof(NUROConfigType, enable_gradient_detection) == 24, "Nuro u64 at 24");
static_assert(offsetof(NUROConfigType, static_scene_threshold) == 36, "Nuro at 36");
static_assert(offsetof(NUROConfigType, power_save_ratio_input) == 64, "Nuro at 64");
static_assert(offsetof(NUROConfigType, lut_update_speed_table_length) == 104, "Nuro at 104");

// Run-time Tez settings (KivDynamicConfigUpdate, feature kKivFeatureIdTez).
struct TEZDynamicConfigType {
  uint32_t contrast_strength;
  uint32_t brightness_strength;
  uint32_t filter_step_size_ui;
  uint32_t filter_step_size_video;
  uint32_t indoor_max_brightness;
  uint32_t outdoor_max_lux;
  uint32_t outdoor_max_brightness;
};
static_assert(sizeof(TEZDynamicConfigType) == 28, "TEZDynamicConfigType is 28 bytes");

// One Nuro mode (KivDynamicConfigValidate and KivDynamicConfigUpdate, feature
// kKivFeatureIdNuro).
struct NURODynamicConfigType {
  uint32_t op_mode;
  uint32_t contrast_strength;
  uint32_t lut_update_delay_count;
  uint32_t static_scene_threshold;
  uint32_t power_save_ratio_table_length;
  uint32_t reserved20;
  uint32_t* power_save_ratio_input;
  uint32_t* power_save_ratio_output;
  uint64_t enable_gradient_detection;
  uint32_t gradient_detection_threshold;
  uint32_t reserved52;
};
static_assert(sizeof(NURODynamicConfigType) == 56, "NURODynamicConfigType is 56 bytes");
static_assert(offsetof(NURODynamicConfigType, power_save_ratio_input) == 24, "Nuro mode at 24");
static_assert(offsetof(NURODynamicConfigType, enable_gradient_detection) == 40, "at 40");

// KivIsConverged writes this many bytes: 1 when converged, else 0.
constexpr uint32_t kKivConvergedSize = 8;
// KivProcess and KivSuspend write LUT-size entries into a buffer of this many bytes
// per LUT entry.
constexpr uint32_t kKivLutBufferBytesPerEntry = 16;

#define KIV_LIB_EXPORT __attribute__((visibility("default")))

extern "C" {

KIV_LIB_EXPORT KivStatusType KivCreateSession(void** session);
KIV_LIB_EXPORT KivStatusType KivGetDefaultParams(KivConfigId id, void* block, uint32_t size);
KIV_LIB_EXPORT KivStatusType KivInit(KivConfigId id, void* block, uint32_t size,
                                     KivHardwareInfoType* hw, void* session);
KIV_LIB_EXPORT KivStatusType KivGetState(void* session, KivStateType* state, uint32_t feature_id);
KIV_LIB_EXPORT KivStatusType KivActivate(void* session, uint32_t feature_id);
KIV_LIB_EXPORT KivStatusType KivDisable(void* session, uint32_t feature_id);
KIV_LIB_EXPORT KivStatusType KivSetQualityLevel(void* session, RILOQualityLevelType level);
KIV_LIB_EXPORT KivStatusType KivDynamicConfigValidate(void* session, void* cfg, uint32_t size,
                                                      uint32_t feature_id);
KIV_LIB_EXPORT KivStatusType KivDynamicConfigUpdate(void* session, void* cfg, uint32_t size,
                                                    uint32_t feature_id);
KIV_LIB_EXPORT KivStatusType KivSetOriginalBacklightLevel(void* session, uint32_t level);
KIV_LIB_EXPORT KivStatusType KivSetAmbientLightLevel(void* session, uint32_t lux, uint32_t* out);
// histogram: hist_bins entries; lut: a buffer of lut_size * 16 bytes, of which the
// first lut_size u32 are the LUT; scale: 1024 = 100 %.
KIV_LIB_EXPORT KivStatusType KivProcess(void* session, uint32_t* histogram, uint32_t* lut,
                                        uint32_t* scale);
// out: kKivConvergedSize bytes.
KIV_LIB_EXPORT KivStatusType KivIsConverged(void* session, void* out);
KIV_LIB_EXPORT KivStatusType KivSuspend(void* session, uint32_t* lut, uint32_t* scale);
KIV_LIB_EXPORT KivStatusType KivDeinit(void* session);

}  // extern "C"
