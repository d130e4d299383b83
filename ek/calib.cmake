# Ek4 calibration file reader (tinyxml2 stays inside it).
mivo_component(ekcalib SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/ek4_parser.cpp
  ${CMAKE_CURRENT_LIST_DIR}/ek4_parser_nodes.cpp
  DEPS mivo_base PkgConfig::TINYXML2)
