/*
 * Reads one parameter file into parsed_, a private TEZConfigType, and hands the result to a
 * caller's block of the same type. ParseParameters checks the group id, then reads the scalars,
 * then the tables, and stops at the first step that fails. CopyParameters later copies the fields
 * and passes the tables on. The two constant tables below drive parsing, freeing, moving and
 * dumping alike, so a new field is normally one new row.
 */
#include "kiv/xml/tez_hw_params.h"

#include <cstddef>
#include <cstring>

#define MIVO_LOG_CLASS "CP"

namespace {

// The field is given by byte offset and not by member pointer, because the rows cover fields of
// two widths. The offset and wide must both match the field, as nothing checks them.
struct Scalar {
  const char* name;
  size_t offset;
  bool wide = false;  // u64
};
constexpr Scalar kScalars[] = {
    {"BackLightResponseTableLength", offsetof(TEZConfigType, backlight_response_table_length)},
    {"SensorResponseTableLength", offsetof(TEZConfigType, sensor_response_table_length)},
    {"FilterStepSizeUIMode", offsetof(TEZConfigType, filter_step_size_ui)},
    {"FilterStepSizeVideoMode", offsetof(TEZConfigType, filter_step_size_video)},
    {"ContrastStrength", offsetof(TEZConfigType, contrast_strength)},
    {"BrightnessStrength", offsetof(TEZConfigType, brightness_strength)},
    {"PanelReflectanceRatio", offsetof(TEZConfigType, panel_reflectance_ratio)},
    {"PanelPeakBrightness", offsetof(TEZConfigType, panel_peak_brightness)},
    {"MinBacklightReductionRatio", offsetof(TEZConfigType, min_backlight_reduction_ratio)},
    {"BacklightReductionMode", offsetof(TEZConfigType, backlight_reduction_mode)},
    {"EnableBacklightReduction", offsetof(TEZConfigType, enable_backlight_reduction), true},
    {"IndoorMaxLuxLevel", offsetof(TEZConfigType, indoor_max_lux)},
    {"IndoorMaxBrightnessLevel", offsetof(TEZConfigType, indoor_max_brightness)},
    {"OutdoorMaxLuxLevel", offsetof(TEZConfigType, outdoor_max_lux)},
    {"OutdoorMaxBrightnessLevel", offsetof(TEZConfigType, outdoor_max_brightness)},
    {"TemporalControlTableLength", offsetof(TEZConfigType, temporal_control_table_length)},
    {"LuxStartPoint", offsetof(TEZConfigType, lux_start_point)},
};

// Two rows in a row share one length field, which kScalars fills. Dump relies on this pairing for
// its headings.
constexpr CpTable<TEZConfigType> kTables[] = {
    {"BacklightResponseTableInput", &TEZConfigType::backlight_response_table_length,
     &TEZConfigType::backlight_response_input},
    {"BacklightResponseTableOutput", &TEZConfigType::backlight_response_table_length,
     &TEZConfigType::backlight_response_output},
    {"SensorResponseTableReference", &TEZConfigType::sensor_response_table_length,
     &TEZConfigType::sensor_response_reference},
    {"SensorResponseTableSensor", &TEZConfigType::sensor_response_table_length,
     &TEZConfigType::sensor_response_sensor},
    {"TemporalControlTableInput", &TEZConfigType::temporal_control_table_length,
     &TEZConfigType::temporal_control_input},
    {"TemporalControlTableOutput", &TEZConfigType::temporal_control_table_length,
     &TEZConfigType::temporal_control_output},
};

}  // namespace

TEZHWParams::TEZHWParams(uint32_t max_brightness) { SetMaxBrightness(max_brightness); }

TEZHWParams::~TEZHWParams() { FreeParsed(); }

int TEZHWParams::VerifyID() { return VerifyGroupId(ID); }

int TEZHWParams::ParseParameters() {
  int ret = VerifyID();
  if (ret == 0) ret = ParseScalars();
  // The tables come after the scalars because their lengths are scalar fields of parsed_.
  if (ret == 0) ret = ParseTableRows(parsed_, kTables);
  if (ret != 0) {
    XMLParseError(ret);
    MIVO_LOGE("Parsing Error occured, Loading Defaults ret = %d", ret);
    // A failure may come after some tables were already read, so they are released here and not
    // left until the destructor.
    FreeParsed();
    return ret;
  }
  Dump();
  return 0;
}

// A negative value is kept as 0.
int TEZHWParams::ParseScalars() {
  for (const Scalar& s : kScalars) {
    int value = 0;
    int ret = GetIntegerValue(s.name, &value);
    // One scalar that cannot be read ends the whole parse; the rows after it are not tried.
    if (ret != 0) return ret;
    const uint32_t stored = value > 0 ? static_cast<uint32_t>(value) : 0;
    StoreWord(&parsed_, s.offset, stored, s.wide);
  }
  return 0;
}

void TEZHWParams::FreeParsed() { FreeTableRows(parsed_, kTables); }

// The block is cleared first; the tables move to it.
void TEZHWParams::CopyParameters(void* block) {
  auto& c = *static_cast<TEZConfigType*>(block);
  c = parsed_;
  // The plain assignment has copied the table pointers too, so for a moment both structs name the
  // same arrays. This step settles that the block owns them, which keeps FreeParsed in the
  // destructor from releasing them.
  MoveTableRows(parsed_, c, kTables);
}

void TEZHWParams::Dump() {
  if (!KivLogAtLeast(kMivoLogInfo)) return;
  DumpTitle("TEZ");
  for (const Scalar& s : kScalars) {
    // Zeroed for each row, since a narrow field fills just four of the eight bytes.
    uint64_t value = 0;
    memcpy(&value, reinterpret_cast<const uint8_t*>(&parsed_) + s.offset, s.wide ? 8 : 4);
    DumpScalar(s.name, static_cast<long>(value));
  }
  const char* titles[] = {"\nBacklight Response Parameters:", "\nSensor Response Parameters:",
                          "\nTemporal Control Parameters:"};
  for (size_t i = 0; i < sizeof(kTables) / sizeof(kTables[0]); ++i) {
    // A heading goes before each even row: rows 0, 2 and 4 take titles 0, 1 and 2. Another pair in
    // kTables needs another title, or the index runs past the array.
    if (i % 2 == 0) MIVO_LOGI(&MivoLog::kiv_debug_level, "%s", titles[i / 2]);
    DumpArray(kTables[i].name, parsed_.*kTables[i].table, parsed_.*kTables[i].length, kCpUint);
  }
}
