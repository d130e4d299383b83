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

#include "ltm/feature/config/ltm_configuration.h"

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
// names are ignored). A failing reader makes the result -EINVAL and is logged as an
// attribute of the section `kind` ("visibility", "dre"; null: no line); with
// stop_at_failure the rest of parent is not read.
int ReadChildren(const tinyxml2::XMLElement* parent, const ElementTable& table,
                 LtmConfiguration* config, const char* kind, bool stop_at_failure);

// One "default" or "mode" element into config: the legacy layout (LTM elements in
// the mode itself), and the layout of version 1.0 on (a visibility and a DRE
// section, both required in "default").
int XmlParameterParser(const tinyxml2::XMLElement* element, LtmConfiguration* config);
int XmlParameterParserV1(const tinyxml2::XMLElement* element, LtmConfiguration* config,
                         bool is_default);

}  // namespace ltmdpi
