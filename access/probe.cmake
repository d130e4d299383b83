# Driver probes: the host-backed one the service runs with, and the direct DRM one.
mivo_component(probe SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/mivo_driver_drm_imp_base.cpp
  ${CMAKE_CURRENT_LIST_DIR}/mivo_driver_drm_imp_vdx.cpp
  ${CMAKE_CURRENT_LIST_DIR}/mivo_driver_drm_imp_vdx_setters.cpp
  ${CMAKE_CURRENT_LIST_DIR}/mivo_driver_drm_imp_vdx_ltm.cpp
  ${CMAKE_CURRENT_LIST_DIR}/mivo_driver_drm_imp.cpp
  ${CMAKE_CURRENT_LIST_DIR}/mivo_driver_drm_imp_setters.cpp
  DEPS mivo_base dmabufheap)
