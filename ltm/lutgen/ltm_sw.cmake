# The LTM generator's software control.
mivo_component(ltmsw SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/ltm_sw_interface_imp.cpp
  ${CMAKE_CURRENT_LIST_DIR}/ltm_sw_interface_imp_config.cpp
  ${CMAKE_CURRENT_LIST_DIR}/ltm_sw_interface_imp_params.cpp
  ${CMAKE_CURRENT_LIST_DIR}/ltm_sw_interface_imp_samples.cpp
  ${CMAKE_CURRENT_LIST_DIR}/ltm_sw_interface_imp_frame.cpp
  DEPS mivo_lutgen_common)
