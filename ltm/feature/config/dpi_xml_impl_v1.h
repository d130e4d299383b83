#pragma once

// Reader of the LTM configuration file in either layout, told apart by the file's
// "version": from 1.0 on each mode has a visibility and a DRE section, below it the
// legacy layout is read.

#include "ltm/feature/config/dpi_xml_impl.h"

namespace ltmdpi {

class DpiXmlImplV1 : public DpiXmlImpl {
 public:
  int ProcessOps(DpiOpsEnum op, const LtmPayload& in, LtmPayload* out) override;

 private:
  // The number in the group's "version"; -EINVAL (logged) when missing or not finite.
  int ReadVersion(const tinyxml2::XMLElement* group, float* version) const;
  int ParseV1(const tinyxml2::XMLElement* group);
};

}  // namespace ltmdpi
