# The Kiv driver and event poll over a recording probe.
mivo_add_test(kiv_driver_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/kiv_drm_driver_test.cpp
  LIBS mivo_kivdrv mivo_recording_probe)

mivo_add_test(kiv_event_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/mivo_kiv_event_drm_imp_test.cpp
  LIBS mivo_kivdrv mivo_recording_probe
  LABELS threaded)
