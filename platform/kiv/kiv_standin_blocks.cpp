/*
 * Knows the parameter blocks of the Rilo, Tez and Nuro features: their sizes, their default
 * contents and the tables they point to. FillDefaults points a block's table fields at the arrays
 * below, so all default blocks share them and none owns them. CheckBlock goes the other way and
 * reads the tables that a block refers to, finding them by field offset. Both need a non-null
 * block of BlockSize bytes, which KivGetDefaultParams makes sure of before it calls FillDefaults.
 */
#include "kiv_standin_blocks.h"

#include <cstddef>
#include <cstring>
#include <iterator>

namespace kivstandin {

namespace {

// The library's own tables, four points each.
uint32_t rilo_gamma_luminance[] = {0, 60, 300, 1023};
// Entry i belongs with entry i of the partner array, so both arrays of a pair must keep the same
// number of entries.
uint32_t rilo_gamma_grayscale[] = {0, 64, 160, 255};
uint32_t rilo_backlight_values[] = {0, 128, 512, 1023};
uint32_t rilo_backlight_luma[] = {0, 100, 400, 1023};
uint32_t tez_sensor_reference[] = {0, 100, 1000, 10000};
uint32_t tez_sensor_sensor[] = {0, 90, 950, 9800};
uint32_t tez_backlight_input[] = {0, 256, 512, 1023};
uint32_t tez_backlight_output[] = {0, 300, 600, 1023};
uint32_t tez_temporal_input[] = {0, 10, 100, 1000};
uint32_t tez_temporal_output[] = {1, 2, 4, 8};
uint32_t nuro_power_input[] = {0, 64, 128, 255};
uint32_t nuro_power_output[] = {100, 90, 80, 70};
uint32_t nuro_ratio_input[] = {0, 32, 64, 128};
uint32_t nuro_ratio_output[] = {0, 5, 10, 20};
uint32_t nuro_speed_input[] = {0, 10, 20, 30};
uint32_t nuro_speed_output[] = {8, 4, 2, 1};

// length counts entries, not bytes.
struct Table {
  const uint32_t* data;
  size_t length;
};
// IsDefaultTable searches only this list, so a default array added above must be entered here too,
// or it will not be recognised as the library's own.
const Table kDefaultTables[] = {
    {rilo_gamma_luminance, std::size(rilo_gamma_luminance)},
    {rilo_gamma_grayscale, std::size(rilo_gamma_grayscale)},
    {rilo_backlight_values, std::size(rilo_backlight_values)},
    {rilo_backlight_luma, std::size(rilo_backlight_luma)},
    {tez_sensor_reference, std::size(tez_sensor_reference)},
    {tez_sensor_sensor, std::size(tez_sensor_sensor)},
    {tez_backlight_input, std::size(tez_backlight_input)},
    {tez_backlight_output, std::size(tez_backlight_output)},
    {tez_temporal_input, std::size(tez_temporal_input)},
    {tez_temporal_output, std::size(tez_temporal_output)},
    {nuro_power_input, std::size(nuro_power_input)},
    {nuro_power_output, std::size(nuro_power_output)},
    {nuro_ratio_input, std::size(nuro_ratio_input)},
    {nuro_ratio_output, std::size(nuro_ratio_output)},
    {nuro_speed_input, std::size(nuro_speed_input)},
    {nuro_speed_output, std::size(nuro_speed_output)},
};

void RiloDefaults(RILOConfigType& c) {
  // Clears the block first, so that a field not set below is zero rather than whatever the
  // caller's memory held.
  memset(&c, 0, sizeof(c));
  c.backlight_threshold = 512;
  // Four values depend on the level. For q = 0, 1, 2 the minimum ratio is 700, 750, 800, the
  // distortion 2, 3, 4, the slope 0.5, 0.75, 1.0 and the reduction factor 10, 9, 8.
  for (uint32_t q = 0; q < 3; ++q) {
    RILOQualityConfigType& g = c.quality[q];
    g.backlight_min_ratio = 700 + 50 * q;
    g.backlight_max_ratio = 1024;
    g.backlight_step_size = 16;
    g.pixel_distortion = 2 + q;
    g.soft_clipping_slope = 0.5 + 0.25 * q;
    g.lut_type = 1;
    g.window_size_threshold = 8;
    g.filter_coefficient_threshold = 4;
    g.backlight_reduction_factor = 10 - q;
    g.backlight_step_size_high_correlation = 8;
    g.scene_correlation_threshold = 90;
    g.scene_change_threshold = 30;
  }
  c.gamma_response_luminance = rilo_gamma_luminance;
  c.gamma_response_grayscale = rilo_gamma_grayscale;
  // The length comes from the first array of the pair alone, here and in the other defaults; a
  // shorter second array would be read past its end.
  c.gamma_response_table_length = std::size(rilo_gamma_luminance);
  c.backlight_response_values = rilo_backlight_values;
  c.backlight_response_luma = rilo_backlight_luma;
  c.backlight_response_table_length = std::size(rilo_backlight_values);
  c.lux_end_point = 0;  // Rilo on defaults takes no ambient light
}

void TezDefaults(TEZConfigType& c) {
  memset(&c, 0, sizeof(c));
  c.contrast_strength = 128;
  c.filter_step_size_ui = 4;
  c.filter_step_size_video = 2;
  c.brightness_strength = 128;
  c.sensor_response_reference = tez_sensor_reference;
  c.sensor_response_sensor = tez_sensor_sensor;
  c.sensor_response_table_length = std::size(tez_sensor_reference);
  c.panel_reflectance_ratio = 5;
  c.panel_peak_brightness = 600;
  c.backlight_response_input = tez_backlight_input;
  c.backlight_response_output = tez_backlight_output;
  c.backlight_response_table_length = std::size(tez_backlight_input);
  c.min_backlight_reduction_ratio = 80;
  c.backlight_reduction_mode = 1;
  c.enable_backlight_reduction = 1;
  c.indoor_max_lux = 5000;
  c.indoor_max_brightness = 400;
  c.outdoor_max_lux = 30000;
  c.outdoor_max_brightness = 600;
  c.lux_start_point = 500;
  c.temporal_control_input = tez_temporal_input;
  c.temporal_control_output = tez_temporal_output;
  c.temporal_control_table_length = std::size(tez_temporal_input);
}

void NuroDefaults(NUROConfigType& c) {
  memset(&c, 0, sizeof(c));
  c.op_mode = kNuroOpModeDefined;
  c.contrast_strength = 128;
  c.lut_update_delay_count = 3;
  c.enable_gradient_detection = 1;
  c.gradient_detection_threshold = 50;
  c.static_scene_threshold = 10;
  c.power_profile_input = nuro_power_input;
  c.power_profile_output = nuro_power_output;
  c.power_profile_table_length = std::size(nuro_power_input);
  c.power_save_ratio_input = nuro_ratio_input;
  c.power_save_ratio_output = nuro_ratio_output;
  c.power_save_ratio_table_length = std::size(nuro_ratio_input);
  c.lut_update_speed_input = nuro_speed_input;
  c.lut_update_speed_output = nuro_speed_output;
  c.lut_update_speed_table_length = std::size(nuro_speed_input);
}

}  // namespace

// The size that a caller's block must match exactly, or 0 for a feature id that has no block.
uint32_t BlockSize(uint32_t feature_id) {
  switch (feature_id) {
    case kKivFeatureIdRilo:
      return sizeof(RILOConfigType);
    case kKivFeatureIdNuro:
      return sizeof(NUROConfigType);
    case kKivFeatureIdTez:
      return sizeof(TEZConfigType);
    default:
      return 0;
  }
}

KivStatusType FillDefaults(uint32_t feature_id, void* block) {
  if (feature_id == kKivFeatureIdRilo) {
    RiloDefaults(*static_cast<RILOConfigType*>(block));
  } else if (feature_id == kKivFeatureIdTez) {
    TezDefaults(*static_cast<TEZConfigType*>(block));
  } else if (feature_id == kKivFeatureIdNuro) {
    NuroDefaults(*static_cast<NUROConfigType*>(block));
  } else {
    // Nothing has been written to the block in this case.
    return kKivStatusBadParameters;
  }
  return kKivStatusSuccess;
}

// Reads every entry, so that a table freed or cut short by the caller shows at once
// under a memory checker.
KivStatusType CheckTable(const uint32_t* a, const uint32_t* b, uint32_t length) {
  // Tested before the pointers, so a pair of length 0 passes even when its pointers are null, and
  // they are not read.
  if (length == 0) return kKivStatusSuccess;
  // The upper limit also bounds the loop below when the length field holds garbage;
  // kMaxTableLength itself is still accepted.
  if (a == nullptr || b == nullptr || length > kMaxTableLength) return kKivStatusBadParameters;
  // volatile keeps the compiler from dropping reads whose sum is never used. The sum may wrap,
  // which is harmless for an unsigned type.
  volatile uint32_t sum = 0;
  for (uint32_t i = 0; i < length; ++i) sum = sum + a[i] + b[i];
  (void)sum;
  return kKivStatusSuccess;
}

namespace {

// Where a block holds each of its pairs of tables and their common length.
struct TablePair {
  // Byte offsets from the start of the block, which let one CheckPairs serve three unrelated
  // struct types.
  size_t first, second, length;
};
#define KIV_PAIR(type, a, b, n) \
  TablePair { offsetof(type, a), offsetof(type, b), offsetof(type, n) }
// CheckPairs sees only the pairs listed here, so a table pair added to a config struct needs an
// entry in its list.
constexpr TablePair kRiloPairs[] = {
    KIV_PAIR(RILOConfigType, gamma_response_luminance, gamma_response_grayscale,
             gamma_response_table_length),
    KIV_PAIR(RILOConfigType, backlight_response_values, backlight_response_luma,
             backlight_response_table_length),
};
constexpr TablePair kTezPairs[] = {
    KIV_PAIR(TEZConfigType, sensor_response_reference, sensor_response_sensor,
             sensor_response_table_length),
    KIV_PAIR(TEZConfigType, backlight_response_input, backlight_response_output,
             backlight_response_table_length),
    KIV_PAIR(TEZConfigType, temporal_control_input, temporal_control_output,
             temporal_control_table_length),
};
constexpr TablePair kNuroPairs[] = {
    KIV_PAIR(NUROConfigType, power_profile_input, power_profile_output, power_profile_table_length),
    KIV_PAIR(NUROConfigType, power_save_ratio_input, power_save_ratio_output,
             power_save_ratio_table_length),
    KIV_PAIR(NUROConfigType, lut_update_speed_input, lut_update_speed_output,
             lut_update_speed_table_length),
};
#undef KIV_PAIR

// N is deduced from the list, so the Rilo list can hold two pairs and the others three.
template <size_t N>
KivStatusType CheckPairs(const void* block, const TablePair (&pairs)[N]) {
  const auto* bytes = static_cast<const uint8_t*>(block);
  for (const TablePair& p : pairs) {
    const uint32_t* first;
    const uint32_t* second;
    uint32_t length;
    // Copies the fields out as bytes, since the block's type is unknown here. This relies on each
    // table field being a plain pointer and each length being 32 bits wide.
    memcpy(&first, bytes + p.first, sizeof(first));
    memcpy(&second, bytes + p.second, sizeof(second));
    memcpy(&length, bytes + p.length, sizeof(length));
    KivStatusType status = CheckTable(first, second, length);
    // The first bad pair ends the check, and later pairs are not read.
    if (status != kKivStatusSuccess) return status;
  }
  return kKivStatusSuccess;
}

}  // namespace

// Checks only the tables; the scalar fields of the block are not looked at.
KivStatusType CheckBlock(uint32_t feature_id, const void* block) {
  if (feature_id == kKivFeatureIdRilo) return CheckPairs(block, kRiloPairs);
  if (feature_id == kKivFeatureIdTez) return CheckPairs(block, kTezPairs);
  if (feature_id == kKivFeatureIdNuro) return CheckPairs(block, kNuroPairs);
  return kKivStatusBadParameters;
}

bool IsDefaultTable(const void* table) {
  // Compared as integers because C++ gives no dependable order to pointers into different arrays.
  const auto p = reinterpret_cast<uintptr_t>(table);
  for (const Table& t : kDefaultTables) {
    const auto first = reinterpret_cast<uintptr_t>(t.data);
    // An address inside a table counts as well as its start. For four entries that is first up to
    // first + 15; first + 16 is already outside.
    if (p >= first && p < first + t.length * sizeof(uint32_t)) return true;
  }
  return false;
}

}  // namespace kivstandin
