# The Kiv driver and event poll over a recording probe.
mivo_add_test(kiv_driver_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/kiv_drm_driver_test.cpp
  LIBS mivo_kivdrv mivo_recording_probe)

mivo_add_test(kiv_event_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/mivo_kiv_event_drm_imp_test.cpp
  LIBS mivo_kivdrv mivo_recording_probe
  LABELS threaded)

# Both factories' Kiv driver and event poll on the simulated display driver.
mivo_add_test(kiv_sim_drm_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/kiv_sim_drm_test.cpp
  LIBS mivo_factory mivo_reference_host)
