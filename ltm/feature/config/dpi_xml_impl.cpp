/*
 * Turns the XML configuration file into the store's map of modes. A parse loads the document,
 * checks its "Group" root, reads and validates the "default" element, then reads each "mode" over
 * a copy of that default. The map is built aside and swapped into modes_ at the end, so a failure
 * before that point leaves the earlier modes in place. The elements passed between the methods
 * belong to the document that ProcessOps holds, and are valid only while it lives.
 */
#include "ltm/feature/config/dpi_xml_impl.h"

#include <cstring>
#include <utility>

#include "ltm/feature/config/dpi_xml_impl_elements.h"
#include "mivo_capped_file.h"
#include "mivo_log.h"
#include "mivo_platform/root_path.h"

#define MIVO_LOG_CLASS "DpiXmlImpl"

namespace ltmdpi {
namespace {

using tinyxml2::XMLElement;

const MivoLogLevel* const kLevel = &MivoLog::ltm_debug_level;

}  // namespace

int XmlParameterParser(const XMLElement* element, LtmConfiguration* config) {
  if (config == nullptr) return -EINVAL;
  // Every element is tried, so one bad value does not hide the next.
  if (ReadChildren(element, LtmElementTable(), config, nullptr, false) != 0) return -EINVAL;
  const XMLElement* dre = element->FirstChildElement("feature_dre");
  // The section is optional: without it the DRE fields keep what config held on entry.
  if (dre == nullptr) return 0;
  return ReadChildren(dre, DreElementTable(), config, "dre", false);
}

int DpiXmlImpl::ProcessOps(DpiOpsEnum op, const LtmPayload& in, LtmPayload* out) {
  // Asked before the store's checks: a parse comes with no output payload.
  if (op != kParseConfig) return LtmDynamicParamImpl::ProcessOps(op, in, out);
  tinyxml2::XMLDocument doc(true, tinyxml2::PRESERVE_WHITESPACE);
  const XMLElement* group = LoadGroup(doc);
  return group != nullptr ? ParseLegacy(group) : -EINVAL;
}

std::string DpiXmlImpl::FilePath() const { return mivo_platform::ResolvePath(config_path_); }

const XMLElement* DpiXmlImpl::LoadGroup(tinyxml2::XMLDocument& doc) const {
  std::string path = FilePath();
  std::string bytes;
  const int ret = MivoReadCappedFile(path.c_str(), &bytes);
  if (ret == -EFBIG) {
    MIVO_LOGE("XML file %s is larger than %zu bytes, not read\n", path.c_str(),
              kMivoMaxConfigFileBytes);
    return nullptr;
  }
  // Read failures are turned into tinyxml2 codes so that one log line covers a missing file, an
  // unreadable one and bad XML.
  tinyxml2::XMLError err = ret == -ENOENT ? tinyxml2::XML_ERROR_FILE_NOT_FOUND
                           : ret != 0     ? tinyxml2::XML_ERROR_FILE_READ_ERROR
                                          : doc.Parse(bytes.data(), bytes.size());
  if (err != tinyxml2::XML_SUCCESS) {
    MIVO_LOGI(kLevel, "Could not load XML file %s. Error: %d\n", path.c_str(), err);
    return nullptr;
  }
  const XMLElement* group = doc.FirstChildElement();
  // Only the first root element is looked at; a "Group" after another root is not found.
  if (group == nullptr || std::strcmp(group->Name(), "Group") != 0) {
    MIVO_LOGE("No top level 'Group' element found in XML file %s\n", path.c_str());
    return nullptr;
  }
  return group;
}

const XMLElement* DpiXmlImpl::RequireChild(const XMLElement* group, const char* name) const {
  const XMLElement* child = group->FirstChildElement(name);
  if (child == nullptr)
    MIVO_LOGE("No '%s' element found in XML file %s\n", name, FilePath().c_str());
  return child;
}

int DpiXmlImpl::ParseLegacy(const XMLElement* group) {
  const XMLElement* def = RequireChild(group, "default");
  if (def == nullptr) return -EINVAL;
  LtmConfiguration config;
  // Fields the file leaves out keep the values of a fresh LtmConfiguration, and Validate judges
  // the result as a whole.
  if (XmlParameterParser(def, &config) != 0 || config.Validate() != 0) {
    MIVO_LOGE("Element '%s' did not contain all expected elements\n", "default");
    return -EINVAL;
  }
  // The null reference switches off the LuxEndPoint comparison in KeepMode.
  StoreModes(group, config, &XmlParameterParser, nullptr);
  return 0;
}

void DpiXmlImpl::StoreModes(const XMLElement* group, const LtmConfiguration& base, ModeParser parse,
                            int64_t* lux_reference) {
  LtmModeMap modes;
  modes.max_load_factor(1.0f);
  modes["default"] = base;
  for (const XMLElement* mode = group->FirstChildElement("mode"); mode != nullptr;
       mode = mode->NextSiblingElement("mode")) {
    const char* id = mode->Attribute("id");
    if (id == nullptr || std::strcmp(id, "default") == 0) {
      MIVO_LOGE(
          "'Mode' elements require an 'id' attribute! This attribute can not not be set "
          "to 'default'\n");
      continue;
    }
    // A repeated id starts again from the default.
    LtmConfiguration& config = modes[id] = base;
    parse(mode, &config);  // whatever was read before a failure stays
    // Erasing goes by id, so a repeated id whose second element is refused also loses the first
    // one, even if that was accepted.
    if (!KeepMode(id, config, lux_reference)) modes.erase(id);
  }
  modes_.swap(modes);
}

bool DpiXmlImpl::KeepMode(const std::string& id, const LtmConfiguration& mode,
                          int64_t* lux_reference) const {
  // Validity comes first, so a mode that is refused here cannot set the reference for the others.
  if (mode.Validate() != 0) {
    MIVO_LOGI(kLevel, "Mode %s is erased", id.c_str());
    return false;
  }
  if (lux_reference == nullptr || mode.lux_end_point == 0) return true;
  // Starting from 0, the first non-zero end point becomes the reference. End points 0, 500, 500
  // and 300 in that order keep the first three modes and drop the last.
  if (*lux_reference == 0) *lux_reference = mode.lux_end_point;
  if (mode.lux_end_point == *lux_reference) return true;
  MIVO_LOGI(kLevel, "Mode %s is erased caused by DRE LuxEndPoint mis-match", id.c_str());
  return false;
}

}  // namespace ltmdpi
