mivo_component(core SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/mivo_feature_base.cpp
  DEPS mivo_base)
