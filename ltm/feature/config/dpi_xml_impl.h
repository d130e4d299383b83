#pragma once

// Reader of the LTM configuration file in its legacy layout, where each mode holds
// its LTM elements directly. The store's content is replaced only once the file's
// "default" mode has been read and accepted.

#include <cstdint>
#include <string>

#include "ltm/feature/config/ltm_dynamic_param_impl.h"

namespace tinyxml2 {
class XMLDocument;
class XMLElement;
}  // namespace tinyxml2

namespace ltmdpi {

class DpiXmlImpl : public LtmDynamicParamImpl {
 public:
  // kParseConfig reads config_path_ (needs neither payload); every other op is the
  // store's.
  int ProcessOps(DpiOpsEnum op, const LtmPayload& in, LtmPayload* out) override;

 protected:
  using ModeParser = int (*)(const tinyxml2::XMLElement* mode, LtmConfiguration* config);

  // config_path_ as it lies on this machine (under MIVO_ROOT when set).
  std::string FilePath() const;
  // Loads the file and returns its "Group" root; null (logged) when either fails.
  const tinyxml2::XMLElement* LoadGroup(tinyxml2::XMLDocument& doc) const;
  // The group's first child of that name; null (logged) when there is none.
  const tinyxml2::XMLElement* RequireChild(const tinyxml2::XMLElement* group,
                                           const char* name) const;
  // The legacy layout of an already loaded group.
  int ParseLegacy(const tinyxml2::XMLElement* group);
  // Stores the accepted default and every valid "mode" of the group read over a copy
  // of it. With lux_reference, modes must agree on a non-zero DRE LuxEndPoint.
  void StoreModes(const tinyxml2::XMLElement* group, const LtmConfiguration& base, ModeParser parse,
                  int64_t* lux_reference);

 private:
  bool KeepMode(const std::string& id, const LtmConfiguration& mode, int64_t* lux_reference) const;
};

}  // namespace ltmdpi
