# Ek4 driver and event poll, over a recording probe and over the host-backed probe.
mivo_add_test(ek_driver_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/mivo_ek4_drm_driver_imp_test.cpp
  LIBS mivo_ekdrv)
