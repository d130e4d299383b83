# Ek4 DRM driver and event poll, over the display's Ek driver probe.
mivo_component(ekdrv SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/mivo_ek4_drm_driver_imp.cpp
  DEPS mivo_base mivo_probe)
