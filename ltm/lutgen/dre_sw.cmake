# DRE software control: the ratio pipeline, the backlight-to-nits conversions and the
# optional calibration plug-in (opened at run time, so nothing links it).
mivo_component(dresw
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/dre_sw_interface_imp.cpp
          ${CMAKE_CURRENT_LIST_DIR}/dre_sw_interface_imp_params.cpp
          ${CMAKE_CURRENT_LIST_DIR}/dre_sw_interface_imp_frame.cpp
          ${CMAKE_CURRENT_LIST_DIR}/dre_sw_interface_imp_calib.cpp
          ${CMAKE_CURRENT_LIST_DIR}/dre_sw_interface_imp_math.cpp
  DEPS mivo_lutgen_common mivo_base)
