/*
 * Turns one Nuro group into a NUROConfigType and, in a later call, into the mode records. Parsing
 * fills parsed_ with the scalars first, because they carry the table lengths, and a failure at
 * either stage frees the tables read so far. CopyParameters hands the tables to the block but
 * leaves the scalars in parsed_, where DynamicConfigureParameters still needs the gradient
 * settings. That call reads the modes from the same document, so parsing has to end with the
 * reader back at the group. Tables never handed over are freed by the destructor.
 */
#include "kiv/xml/nuro_hw_params.h"

#include <cutils/properties.h>

#include <algorithm>
#include <cstddef>
#include <cstring>

#define MIVO_LOG_CLASS "CP"

namespace {

// How a scalar's value is kept.
enum class Rule { kBelowOneIsZero, kCutoff, kClamp, kFlag };

// One row drives the reading, copying and dumping of a scalar. The offset is a byte position in
// NUROConfigType, used both in parsed_ and in the caller's block; low and high matter only to
// kClamp.
struct Scalar {
  const char* name;
  size_t offset;
  Rule rule;
  int64_t low = 0;
  int64_t high = 0;
  bool default_only = false;  // read only inside "default"; else the fallback
  // Stored as it stands, without passing through the rule.
  uint32_t fallback = 0;
  // The field takes 8 bytes instead of 4. The flag must match the field's size, or the copy misses
  // half of it or runs into its neighbour.
  bool wide = false;
};
constexpr Scalar kScalars[] = {
    {"LowBrightnessCutoff", offsetof(NUROConfigType, low_brightness_cutoff), Rule::kCutoff},
    {"LuxEndPoint", offsetof(NUROConfigType, lux_end_point), Rule::kBelowOneIsZero},
    {"ContrastStrength", offsetof(NUROConfigType, contrast_strength), Rule::kClamp, 0, 255},
    {"StaticSceneThreshold", offsetof(NUROConfigType, static_scene_threshold), Rule::kClamp, 0, 255,
     true, 10},
    {"LutUpdateDelayCount", offsetof(NUROConfigType, lut_update_delay_count), Rule::kClamp, 1, 8,
     true, 3},
    {"EnableGradientDetection", offsetof(NUROConfigType, enable_gradient_detection), Rule::kFlag, 0,
     0, false, 0, true},
    {"GradientDetectionThreshold", offsetof(NUROConfigType, gradient_detection_threshold),
     Rule::kClamp, 0, 100},
    {"PowerProfileTableLength", offsetof(NUROConfigType, power_profile_table_length),
     Rule::kBelowOneIsZero},
    {"PowerSaveRatioTableLength", offsetof(NUROConfigType, power_save_ratio_table_length),
     Rule::kBelowOneIsZero},
    {"LutUpdateSpeedTableLength", offsetof(NUROConfigType, lut_update_speed_table_length),
     Rule::kBelowOneIsZero},
};

// The input and output of a pair share one length field, so both have the same number of entries.
constexpr CpTable<NUROConfigType> kTables[] = {
    {"PowerProfileInput", &NUROConfigType::power_profile_table_length,
     &NUROConfigType::power_profile_input},
    {"PowerProfileOutput", &NUROConfigType::power_profile_table_length,
     &NUROConfigType::power_profile_output},
    {"PowerSaveRatioInput", &NUROConfigType::power_save_ratio_table_length,
     &NUROConfigType::power_save_ratio_input},
    {"PowerSaveRatioOutput", &NUROConfigType::power_save_ratio_table_length,
     &NUROConfigType::power_save_ratio_output},
    {"LutUpdateSpeedInput", &NUROConfigType::lut_update_speed_table_length,
     &NUROConfigType::lut_update_speed_input},
    {"LutUpdateSpeedOutput", &NUROConfigType::lut_update_speed_table_length,
     &NUROConfigType::lut_update_speed_output},
};

// In 64 bits: a maximum brightness of 0xFFFFFFFF must not wrap the bound to 0.
uint32_t Kept(const Scalar& s, int value, uint32_t max_brightness) {
  switch (s.rule) {
    case Rule::kCutoff: {
      // The bound scales with the maximum brightness: 255 gives 256 * 100 / 256 = 100, and 4095
      // gives 1600. A maximum of 0 gives 100 / 256 = 0, so the cutoff is then 0 whatever the file
      // says.
      const int64_t bound = (static_cast<int64_t>(max_brightness) + 1) * 100 / 256;
      return static_cast<uint32_t>(value < 1 ? 0 : std::min<int64_t>(value, bound));
    }
    case Rule::kClamp:
      // A ContrastStrength of 300 becomes 255, and a LutUpdateDelayCount of 0 becomes 1.
      return static_cast<uint32_t>(std::clamp<int64_t>(value, s.low, s.high));
    case Rule::kFlag:
      return value > 0 ? 1 : 0;
    default:
      // Negative numbers have to end as 0 here: cast directly, a table length of -1 would become
      // 4294967295.
      return value < 1 ? 0 : static_cast<uint32_t>(value);
  }
}

}  // namespace

NUROHWParams::NUROHWParams(uint32_t max_brightness) { SetMaxBrightness(max_brightness); }

NUROHWParams::~NUROHWParams() { FreeParsed(); }

int NUROHWParams::VerifyID() { return VerifyGroupId(ID); }

int NUROHWParams::ParseParameters() {
  int ret = VerifyID();
  if (ret != 0) return ret;
  PrintVersion();
  // Kept in a member because it also decides whether ParseScalars reads the default_only rows and
  // whether ReadModes looks for modes at all.
  has_default_ = TraverseToNode("default") == 0;
  ret = ParseScalars();
  if (ret != 0) {
    MIVO_LOGE("Failed to parse non-array parameters with error = %d.", ret);
  } else {
    ret = ParseTableRows(parsed_, kTables);
    if (ret != 0) MIVO_LOGE("Failed to parse array parameters with error = %d.", ret);
  }
  // Table reading stops at the first failure, so earlier tables may already be allocated.
  // FreeParsed leaves null pointers behind, which lets the destructor call it again.
  if (ret != 0) {
    XMLParseError(ret);
    FreeParsed();
  } else {
    // Has to run before CopyParameters, which takes the table pointers away.
    Dump();
  }
  // Needed after a failure too, since the modes lie beside "default" and not inside it. A failed
  // return is logged but does not change the result.
  if (has_default_ && TraverseToParent() != 0) MIVO_LOGE("Failed to traverse back to parent node.");
  return ret;
}

int NUROHWParams::ParseScalars() {
  for (const Scalar& s : kScalars) {
    // Without "default", StaticSceneThreshold becomes 10 and LutUpdateDelayCount 3, and the file
    // is not asked for them. With "default", a missing element fails the whole parse.
    uint32_t stored = s.fallback;
    if (!s.default_only || has_default_) {
      int value = 0;
      int ret = GetIntegerValue(s.name, &value);
      if (ret != 0) return ret;
      stored = Kept(s, value, max_brightness_);
    }
    StoreWord(&parsed_, s.offset, stored, s.wide);
  }
  return 0;
}

void NUROHWParams::FreeParsed() {
  FreeTableRows(parsed_, kTables);
  for (Mode& m : modes_) {
    FreeArray(m.input);
    FreeArray(m.output);
  }
}

// The file's fields and the static configuration's eOpMode; the tables move.
void NUROHWParams::CopyParameters(void* block) {
  auto& c = *static_cast<NUROConfigType*>(block);
  // Copied field by field, so block fields that have no row here keep what the caller put there.
  for (const Scalar& s : kScalars)
    memcpy(reinterpret_cast<uint8_t*>(&c) + s.offset,
           reinterpret_cast<const uint8_t*>(&parsed_) + s.offset, s.wide ? 8 : 4);
  MoveTableRows(parsed_, c, kTables);
  c.op_mode = kNuroOpModeDefined;
}

int NUROHWParams::ParseMode(int m, Mode& mode) {
  int values[3] = {};
  const char* names[3] = {"ContrastStrength", "LutUpdateDelayCount", "StaticSceneThreshold"};
  int length = 0;
  int ret = 0;
  for (int i = 0; i < 3 && ret == 0; ++i) ret = GetIntegerValue(names[i], &values[i]);
  if (ret == 0) ret = GetIntegerValue("PowerSaveRatioTableLength", &length);
  if (ret != 0) {
    MIVO_LOGE("Failed to parse non-array params for mode:%d, error = %d.", m, ret);
    return ret;
  }
  // Reached only once all four numbers are read, so a missing one leaves the mode's fields as they
  // were.
  mode.contrast_strength = static_cast<uint32_t>(values[0]);
  mode.lut_update_delay_count = static_cast<uint32_t>(values[1]);
  mode.static_scene_threshold = static_cast<uint32_t>(values[2]);
  mode.table_length = length < 1 ? 0 : static_cast<uint32_t>(length);
  ret = ParseTable("PowerSaveRatioInput", mode.table_length, &mode.input);
  if (ret == 0) ret = ParseTable("PowerSaveRatioOutput", mode.table_length, &mode.output);
  // If the output table fails, the input table is already allocated; both go, so a mode has either
  // two tables or none.
  if (ret != 0) {
    MIVO_LOGE("Failed to parse array params for mode:%d, error = %d.", m, ret);
    FreeArray(mode.input);
    FreeArray(mode.output);
  }
  return ret;
}

// Modes are children of the group beside "default"; a file without "default" has none.
void NUROHWParams::ReadModes() {
  for (int m = 0; m < kModes && has_default_; ++m) {
    if (TraverseToNode("mode", static_cast<uint8_t>(m)) == 0) {
      modes_[m].defined = ParseMode(m, modes_[m]) == 0;
      // Back up to the group, where the search for the next mode has to start. This is also needed
      // when ParseMode failed.
      if (TraverseToParent() != 0)
        MIVO_LOGV(&MivoLog::kiv_debug_level, "Failed to traverse to parent node for mode:%d.", m);
    }
    if (!modes_[m].defined)
      MIVO_LOGI(&MivoLog::kiv_debug_level, "mode: %d not defined or invalid", m);
  }
}

int NUROHWParams::DynamicConfigureParameters(void* modes) {
  // The modes come from the document that ConfigureParameters loaded, so there is nothing to read
  // before it.
  if (!Loaded()) return kCpNotParsed;
  if (modes == nullptr) return kCpBadParams;
  ReadModes();
  char print[PROPERTY_VALUE_MAX];
  // Only the length of the property's value counts, so setting it to "0" prints as well. The dump
  // comes before the loop below, which gives the tables away.
  if (property_get("vendor.display.nuro.config_print", print, "") > 0) DumpModes();
  auto* records = static_cast<NURODynamicConfigType*>(modes);
  for (int m = 0; m < kModes; ++m) {
    NURODynamicConfigType& r = records[m];
    Mode& mode = modes_[m];
    // Only op_mode is written for such a mode; the rest of its record is left alone.
    if (!mode.defined) {
      r.op_mode = kNuroOpModeUndefined;
      continue;
    }
    r.op_mode = kNuroOpModeDefined;
    r.contrast_strength = mode.contrast_strength;
    r.lut_update_delay_count = mode.lut_update_delay_count;
    r.static_scene_threshold = mode.static_scene_threshold;
    r.power_save_ratio_table_length = mode.table_length;
    r.power_save_ratio_input = mode.input;
    r.power_save_ratio_output = mode.output;
    // The gradient settings are not read per mode: all defined modes get the values from the group
    // or its "default".
    r.enable_gradient_detection = parsed_.enable_gradient_detection;
    r.gradient_detection_threshold = parsed_.gradient_detection_threshold;
    // The record owns the tables now; a pointer kept here would be freed a second time by
    // FreeParsed.
    mode.input = nullptr;
    mode.output = nullptr;
  }
  return 0;
}

void NUROHWParams::Dump() {
  if (!KivLogAtLeast(kMivoLogInfo)) return;
  DumpTitle("NURO");
  for (const Scalar& s : kScalars) {
    uint64_t value = 0;
    // For a 4-byte field the upper half of value stays 0. The result is the field's number because
    // the low bytes come first on a little-endian machine.
    memcpy(&value, reinterpret_cast<const uint8_t*>(&parsed_) + s.offset, s.wide ? 8 : 4);
    DumpScalar(s.name, static_cast<long>(value));
  }
  for (const auto& t : kTables) DumpArray(t.name, parsed_.*t.table, parsed_.*t.length, kCpUint);
}

void NUROHWParams::DumpModes() {
  const MivoLogLevel* level = &MivoLog::kiv_debug_level;
  MIVO_LOGI(level, "Printing out the dynamic mode parameters for NURO");
  for (int m = 0; m < kModes; ++m) {
    const Mode& mode = modes_[m];
    if (!mode.defined) {
      MIVO_LOGI(level, "mode-%d: not defined or invalid", m);
      continue;
    }
    MIVO_LOGI(level, "Printing mode-%d configuration", m);
    DumpScalar("ContrastStrength", mode.contrast_strength);
    DumpScalar("LutUpdateDelayCount", mode.lut_update_delay_count);
    DumpScalar("StaticSceneThreshold", mode.static_scene_threshold);
    DumpScalar("PowerSaveRatioTableLength", mode.table_length);
    DumpArray("PowerSaveRatioInput", mode.input, mode.table_length, kCpUint);
    DumpArray("PowerSaveRatioOutput", mode.output, mode.table_length, kCpUint);
  }
}
