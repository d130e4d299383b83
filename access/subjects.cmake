# Ambient light (sensor backends and subject), partial-update subjects and screen
# refreshers.
mivo_component(subjects
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/als_native.cpp
    ${CMAKE_CURRENT_LIST_DIR}/als_simulation_sensor.cpp
    ${CMAKE_CURRENT_LIST_DIR}/sensor_event_queue_callback.cpp
    ${CMAKE_CURRENT_LIST_DIR}/mivo_als_subject.cpp
    ${CMAKE_CURRENT_LIST_DIR}/mivo_hx_utils_lib.cpp
    ${CMAKE_CURRENT_LIST_DIR}/mivo_subject_pu_imp_base.cpp
    ${CMAKE_CURRENT_LIST_DIR}/mivo_subject_pu_imp.cpp
    ${CMAKE_CURRENT_LIST_DIR}/mivo_subject_pu_imp_vdx.cpp
    ${CMAKE_CURRENT_LIST_DIR}/mivo_screen_refresh_imp.cpp
    ${CMAKE_CURRENT_LIST_DIR}/mivo_screen_refresh_imp_vdx.cpp
  DEPS mivo_base sensormanager)
