# Ek4 DRM driver and event poll, over the display's Ek driver probe.
mivo_component(ekdrv SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/mivo_ek4_drm_driver_imp.cpp
  ${CMAKE_CURRENT_LIST_DIR}/mivo_ek4_drm_poll.cpp
  ${CMAKE_CURRENT_LIST_DIR}/mivo_ek4_drm_poll_events.cpp
  ${CMAKE_CURRENT_LIST_DIR}/mivo_ek4_event_on.cpp
  ${CMAKE_CURRENT_LIST_DIR}/mivo_ek4_event_off.cpp
  DEPS mivo_base mivo_probe)

# Both factories build the Ek driver and event poll.
target_link_libraries(mivo_factory PUBLIC mivo_ekdrv)
