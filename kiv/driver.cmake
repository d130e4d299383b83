# The Kiv driver over the display's driver probe, and the Kiv event poll.
mivo_component(kivdrv SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/kiv_drm_driver.cpp
  ${CMAKE_CURRENT_LIST_DIR}/mivo_kiv_event_drm_imp.cpp
  DEPS mivo_base)
