/*
 * Answers kParseConfig by loading the file's group, reading its version and handing the group to
 * the legacy or the sectioned parser; other operations go to the base class. The sectioned path
 * fills and validates one default record, then gives it to StoreModes with a callback that reads a
 * mode element through the same section reader. Failures detected here come back as -EINVAL.
 */
#include "ltm/feature/config/dpi_xml_impl_v1.h"

#include <cmath>
#include <cstdlib>
#include <string>

#include "ltm/feature/config/dpi_xml_impl_elements.h"
#include "mivo_log.h"

#define MIVO_LOG_CLASS "DpiXmlImpl"

namespace ltmdpi {
namespace {

using tinyxml2::XMLElement;

const MivoLogLevel* const kLevel = &MivoLog::ltm_debug_level;

// The text between the first and the last double quote, or all of it without one.
std::string VersionString(const std::string& text) {
  // For the text version="1.1" the quotes sit at 8 and 12, so the three characters from 9 give
  // 1.1. With a single quote last equals first, and the length is forced to 0 because last - first
  // - 1 would wrap to a huge value.
  size_t first = text.find('"');
  if (first == std::string::npos) return text;
  size_t last = text.rfind('"');
  return text.substr(first + 1, last > first ? last - first - 1 : 0);
}

}  // namespace

// Fields are written straight into config, so after a failure it can hold a mix of old and new
// values.
int XmlParameterParserV1(const XMLElement* element, LtmConfiguration* config, bool is_default) {
  if (config == nullptr) {
    MIVO_LOGE("Invalid mode_attributes nullptr");
    return -EINVAL;
  }
  const XMLElement* visibility = element->FirstChildElement("feature_visibility");
  if (visibility == nullptr && is_default) {
    MIVO_LOGE("Could not find element %s in default mode", "feature_visibility");
    return -EINVAL;
  }
  if (visibility != nullptr &&
      ReadChildren(visibility, LtmElementTable(), config, "visibility", true) != 0)
    return -EINVAL;
  const XMLElement* dre = element->FirstChildElement("feature_dre");
  if (dre == nullptr) {
    // A mode may leave this section out; its DRE fields then keep what config already held.
    if (!is_default) return 0;
    MIVO_LOGE("Could not find element %s", "feature_dre");
    return -EINVAL;
  }
  // The first bad value ends the mode: the rest of it is not read.
  return ReadChildren(dre, DreElementTable(), config, "dre", true);
}

int DpiXmlImplV1::ProcessOps(DpiOpsEnum op, const LtmPayload& in, LtmPayload* out) {
  // Asked before the store's checks: a parse comes with no output payload.
  if (op != kParseConfig) return DpiXmlImpl::ProcessOps(op, in, out);
  // The document owns its elements, so group and the pointers below it are valid only until this
  // call returns.
  tinyxml2::XMLDocument doc(true, tinyxml2::PRESERVE_WHITESPACE);
  const XMLElement* group = LoadGroup(doc);
  float version = 0.0f;
  if (group == nullptr || ReadVersion(group, &version) != 0) return -EINVAL;
  return version < 1.0f ? ParseLegacy(group) : ParseV1(group);
}

int DpiXmlImplV1::ReadVersion(const XMLElement* group, float* version) const {
  const XMLElement* element = group->FirstChildElement("version");
  if (element == nullptr || element->GetText() == nullptr) {
    MIVO_LOGE("No '%s' element found in XML file %s\n", "version", FilePath().c_str());
    return -EINVAL;
  }
  std::string text = element->GetText();
  std::string number = VersionString(text);
  *version = static_cast<float>(atof(number.c_str()));
  MIVO_LOGI(kLevel, "XML version_text %s, version_string %s, version %f", text.c_str(),
            number.c_str(), static_cast<double>(*version));
  // atof also accepts nan and inf; a NaN compares false with 1.0 and would otherwise select the
  // sectioned parser.
  if (!std::isfinite(*version)) {
    MIVO_LOGE("Invalid version %f", static_cast<double>(*version));
    return -EINVAL;
  }
  return 0;
}

int DpiXmlImplV1::ParseV1(const XMLElement* group) {
  const XMLElement* def = RequireChild(group, "default");
  if (def == nullptr) return -EINVAL;
  LtmConfiguration config;
  if (XmlParameterParserV1(def, &config, true) != 0) {
    MIVO_LOGE("Element '%s' did not contain all expected elements\n", "default");
    return -EINVAL;
  }
  // Set before Validate, which skips the DRE limits while the flag is 0.
  config.dre_enable = 1;
  if (config.Validate() != 0) {
    MIVO_LOGE("Failed to validate '%s' mode", "default");
    return -EINVAL;
  }
  int64_t lux_reference = config.lux_end_point;
  StoreModes(
      group, config,
      [](const XMLElement* mode, LtmConfiguration* c) {
        return XmlParameterParserV1(mode, c, false);
      },
      &lux_reference);
  return 0;
}

}  // namespace ltmdpi
