/*
 * Converts the text of configuration elements into fields of LtmConfiguration. ReadChildren walks
 * the children of one parent, finds a reader by element name in the table it was given, and lets
 * it store the value. There are two tables because the same name can mean another field inside
 * "feature_dre". The number readers write their field only after a good conversion, while the list
 * reader empties its list first.
 */
#include "ltm/feature/config/dpi_xml_impl_elements.h"

#include <cmath>
#include <cstdint>
#include <utility>

#include "mivo_log.h"

#define MIVO_LOG_CLASS "DpiXmlImpl"

namespace ltmdpi {
namespace {

using tinyxml2::XML_SUCCESS;
using tinyxml2::XMLElement;

// A number past 64 bits converts to the nearest limit: it is refused, since no field
// takes either limit.
template <int64_t LtmConfiguration::*Field>
int ReadInteger(const XMLElement* element, LtmConfiguration* config) {
  int64_t value = 0;
  if (element->QueryInt64Text(&value) != XML_SUCCESS) return -EINVAL;
  if (value == INT64_MIN || value == INT64_MAX) return -EINVAL;
  config->*Field = value;
  return 0;
}

template <uint64_t LtmConfiguration::*Field>
int ReadUnsigned(const XMLElement* element, LtmConfiguration* config) {
  unsigned value = 0;
  if (element->QueryUnsignedText(&value) != XML_SUCCESS) return -EINVAL;
  // The text is read as 32 bits and widened, so the 64-bit field gets no value above 4294967295.
  config->*Field = value;
  return 0;
}

// "nan" and "inf" convert, but no limit can be checked against them.
template <float LtmConfiguration::*Field>
int ReadFloat(const XMLElement* element, LtmConfiguration* config) {
  float value = 0.0f;
  if (element->QueryFloatText(&value) != XML_SUCCESS || !std::isfinite(value)) return -EINVAL;
  config->*Field = value;
  return 0;
}

// The first member pointer picks the table, the second its input or output list. The two lists
// come from separate elements, so their lengths are not compared here.
template <TableStruct LtmConfiguration::*Table, std::vector<uint64_t> TableStruct::*List>
int ReadList(const XMLElement* element, LtmConfiguration* config) {
  return ReadElementContent(element, (config->*Table).*List);
}

// The six blanks of the C locale, spelled out: isspace depends on the locale and is undefined for
// a negative char.
bool IsBlank(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

// False for the terminator as well, which is what ends the loop in ReadNumber.
bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// One number at p, which moves past it; false for no digit or a value above 32 bits.
bool ReadNumber(const char*& p, uint64_t* value) {
  // A sign is no digit, so "-1" and "+1" are refused.
  if (!IsDigit(*p)) return false;
  uint64_t v = 0;
  for (; IsDigit(*p); ++p) {
    v = v * 10 + static_cast<uint64_t>(*p - '0');
    // Testing after every digit also keeps v from wrapping: it is at most 4294967295 before a
    // step, so the next result is at most 42949672959. The text "4294967296" fails on its last
    // digit.
    if (v > UINT32_MAX) return false;
  }
  *value = v;
  return true;
}

}  // namespace

int ReadElementContent(const XMLElement* element, std::vector<uint64_t>& out) {
  // Cleared before the first check, so a failed read leaves an empty list and not the one
  // inherited from the default mode.
  out.clear();
  const char* p = element->GetText();
  // An element without text has no list to give and counts as an error.
  if (p == nullptr) return -EINVAL;
  std::vector<uint64_t> values;
  while (IsBlank(*p)) ++p;
  for (;;) {
    uint64_t value = 0;
    // For "10 20 30" the loop stores three values. "10,20" stops at the comma, and "10 20 " fails
    // here, since after the last blank a number is due and the terminator is found.
    if (!ReadNumber(p, &value)) return -EINVAL;
    values.push_back(value);
    if (*p == '\0') break;
    // Only whitespace may separate two numbers, and a number must follow it.
    if (!IsBlank(*p)) return -EINVAL;
    while (IsBlank(*p)) ++p;
  }
  out = std::move(values);
  return 0;
}

int ReadChildren(const XMLElement* parent, const ElementTable& table, LtmConfiguration* config,
                 const char* kind, bool stop_at_failure) {
  int ret = 0;
  for (auto* child = parent->FirstChildElement(); child != nullptr;
       child = child->NextSiblingElement()) {
    auto reader = table.find(child->Name());
    // Unknown names are skipped without a message, and the order of the tests keeps reader from
    // being used when the lookup found nothing. If a name occurs twice, the later value overwrites
    // the earlier.
    if (reader == table.end() || reader->second(child, config) == 0) continue;
    ret = -EINVAL;
    // With a null kind the failure shows only in the result, as when XmlParameterParser reads the
    // LTM elements.
    if (kind != nullptr) MIVO_LOGE("Failed to parse %s attribute %s", kind, child->Name());
    // Without this flag the remaining siblings are still read; in both cases the values stored so
    // far stay in config.
    if (stop_at_failure) break;
  }
  return ret;
}

const ElementTable& LtmElementTable() {
  using C = LtmConfiguration;
  using T = TableStruct;
  // Built once, on the first call, and kept for the rest of the program, so the returned reference
  // stays valid. The reader must suit the field: a member of another type does not compile.
  static const ElementTable table = {
      {"BrightnessStrength", &ReadInteger<&C::brightness_strength>},
      {"TemporalFilterSpeedStepSizeOne", &ReadInteger<&C::temporal_filter_step_size_one>},
      {"BacklightReductionTableInput", &ReadList<&C::bl_reduction_table, &T::input>},
      {"BacklightReductionTableOutput", &ReadList<&C::bl_reduction_table, &T::output>},
      {"BacklightReductionEnable", &ReadUnsigned<&C::bl_reduction_enable>},
      {"AmbientLightToContrastStrengthTableInput",
       &ReadList<&C::amb_light_to_contrast_strength_table, &T::input>},
      {"AmbientLightToContrastStrengthTableOutput",
       &ReadList<&C::amb_light_to_contrast_strength_table, &T::output>},
      {"AmbientLightToContrastStrengthEnable",
       &ReadUnsigned<&C::amb_light_to_contrast_strength_enable>},
      {"BacklightToContrastStrengthTableInput",
       &ReadList<&C::bl_to_contrast_strength_table, &T::input>},
      {"BacklightToContrastStrengthTableOutput",
       &ReadList<&C::bl_to_contrast_strength_table, &T::output>},
      {"BacklightToContrastStrengthEnable", &ReadUnsigned<&C::bl_to_contrast_strength_enable>},
      {"TemporalControlTableInput", &ReadList<&C::temporal_control_table, &T::input>},
      {"TemporalControlTableOutput", &ReadList<&C::temporal_control_table, &T::output>},
      {"LuxStartPoint", &ReadInteger<&C::lux_start_point>},
      {"param001", &ReadUnsigned<&C::different_scene_update_coeff>},
      {"param002", &ReadUnsigned<&C::similar_scene_update_coeff>},
      {"param003", &ReadUnsigned<&C::alpha_step_size>},
      {"param004", &ReadUnsigned<&C::alpha_max_frame_conv>},
      {"param005", &ReadFloat<&C::als_thresh_level>},
      {"param006", &ReadUnsigned<&C::als_bias_level>},
      {"param007", &ReadUnsigned<&C::bl_thresh_level>},
  };
  return table;
}

const ElementTable& DreElementTable() {
  using C = LtmConfiguration;
  using T = TableStruct;
  // Names shared with the LTM table lead to other fields: "param005" sets als_ratio_thres here and
  // als_thresh_level there. Passing the wrong table would therefore fill the wrong fields without
  // an error.
  static const ElementTable table = {
      {"TemporalFilterSpeedStepSizeOne", &ReadInteger<&C::dre_temporal_filter_step_size_one>},
      {"TemporalFilterSpeedTableInput", &ReadList<&C::dre_temporal_filter_speed_table, &T::input>},
      {"TemporalFilterSpeedTableOutput",
       &ReadList<&C::dre_temporal_filter_speed_table, &T::output>},
      {"AlsToBoostStrengthTableInput", &ReadList<&C::als_to_boost_strength_table, &T::input>},
      {"AlsToBoostStrengthTableOutput", &ReadList<&C::als_to_boost_strength_table, &T::output>},
      {"SatGain", &ReadFloat<&C::sat_gain>},
      {"LuxEndPoint", &ReadInteger<&C::lux_end_point>},
      {"param001", &ReadUnsigned<&C::dre_different_scene_update_coeff>},
      {"param002", &ReadUnsigned<&C::dre_similar_scene_update_coeff>},
      {"param003", &ReadUnsigned<&C::tm_ratio_step_size>},
      {"param004", &ReadUnsigned<&C::tm_ratio_max_frame_conv>},
      {"param005", &ReadFloat<&C::als_ratio_thres>},
      {"param006", &ReadUnsigned<&C::als_offset>},
  };
  return table;
}

}  // namespace ltmdpi
