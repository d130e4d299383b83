# Driver probes over the test host and the simulated display driver.
mivo_add_test(probe_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/vdx_probe_test.cpp
          ${CMAKE_CURRENT_LIST_DIR}/probe_getters_test.cpp
          ${CMAKE_CURRENT_LIST_DIR}/direct_probe_test.cpp
          ${CMAKE_CURRENT_LIST_DIR}/sim_drm_test.cpp
          ${CMAKE_CURRENT_LIST_DIR}/sim_drm_ltm_test.cpp
  LIBS mivo_probe)

# Production libmivo.so links the real libdrm, never the simulated driver.
mivo_add_test(libmivo_drm_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/libmivo_drm_test.cpp
  LIBS mivo_base
  DRM real)
target_compile_definitions(libmivo_drm_test PRIVATE MIVO_LIBRARY_PATH="$<TARGET_FILE:mivo>")
add_dependencies(libmivo_drm_test mivo)
