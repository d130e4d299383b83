# The core feature: the library session and the three feature slots.
mivo_component(kivcore SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/kiv_core_feature.cpp
  ${CMAKE_CURRENT_LIST_DIR}/kiv_core_feature_ops.cpp
  DEPS mivo_kivfeature)
