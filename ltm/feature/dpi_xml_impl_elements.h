#pragma once

// The element readers of the LTM configuration file, shared by both layouts. Only
// the readers' own sources include this header; the rest of the service sees the
// parsed records and never the XML library.

#include <tinyxml2.h>

#include <cerrno>
#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

#include "ltm/feature/ltm_configuration.h"

namespace ltmdpi {

// Reads one element's text into its field: 0, or -EINVAL when the element has no
// text or the text does not convert (the field then keeps its value; a list field is
// left empty).
using ElementReader = int (*)(const tinyxml2::XMLElement* element, LtmConfiguration* config);
using ElementTable = std::unordered_map<std::string, ElementReader>;

// Readers by element name, built once on first use (thread-safe) and kept for the
// process: the visibility (LTM) elements and the DRE elements.
const ElementTable& LtmElementTable();
const ElementTable& DreElementTable();

// A list: decimal numbers of at most 32 bits, digits only, separated by whitespace,
// leading whitespace allowed and nothing after the last number. out is emptied
// first and filled only when the whole text is valid.
int ReadElementContent(const tinyxml2::XMLElement* element, std::vector<uint64_t>& out);

// Runs the table's reader for every child of parent whose name is in the table (other
// names are ignored). A failing reader makes the result -EINVAL; on_failure(name)
// is told, and the walk stops when it returns false.
template <typename OnFailure>
int ReadChildren(const tinyxml2::XMLElement* parent, const ElementTable& table,
                 LtmConfiguration* config, OnFailure on_failure) {
  int ret = 0;
  for (auto* child = parent->FirstChildElement(); child != nullptr;
       child = child->NextSiblingElement()) {
    auto reader = table.find(child->Name());
    if (reader == table.end() || reader->second(child, config) == 0) continue;
    ret = -EINVAL;
    if (!on_failure(child->Name())) break;
  }
  return ret;
}

// One "default" or "mode" element into config: the legacy layout (LTM elements in
// the mode itself), and the layout of version 1.0 on (a visibility and a DRE
// section, both required in "default").
int XmlParameterParser(const tinyxml2::XMLElement* element, LtmConfiguration* config);
int XmlParameterParserV1(const tinyxml2::XMLElement* element, LtmConfiguration* config,
                         bool is_default);

}  // namespace ltmdpi
