# The Ek4 feature with its calibration sets and its five states.
mivo_component(ekfeature SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/mivo_feature_ek4.cpp
  ${CMAKE_CURRENT_LIST_DIR}/mivo_feature_ek4_light.cpp
  ${CMAKE_CURRENT_LIST_DIR}/mivo_feature_ek4_tuning.cpp
  ${CMAKE_CURRENT_LIST_DIR}/mivo_ek4_state.cpp
  ${CMAKE_CURRENT_LIST_DIR}/mivo_ek4_off_state.cpp
  ${CMAKE_CURRENT_LIST_DIR}/mivo_ek4_input_pending_state.cpp
  ${CMAKE_CURRENT_LIST_DIR}/mivo_ek4_run_state.cpp
  ${CMAKE_CURRENT_LIST_DIR}/mivo_ek4_off_pending_state.cpp
  ${CMAKE_CURRENT_LIST_DIR}/mivo_ek4_calibration_state.cpp
  DEPS mivo_base)
if(TARGET mivo_ekcalib)
  target_link_libraries(mivo_ekfeature PUBLIC mivo_ekcalib)
endif()
