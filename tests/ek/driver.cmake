# Ek4 driver and event poll, over a recording probe and over the host-backed probe.
mivo_add_test(ek_driver_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/mivo_ek4_drm_driver_imp_test.cpp
  LIBS mivo_ekdrv)

mivo_add_test(ek_poll_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/mivo_ek4_drm_poll_test.cpp
  LIBS mivo_ekdrv)

mivo_add_test(ek_poll_threaded_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/mivo_ek4_drm_poll_threaded_test.cpp
  LIBS mivo_ekdrv
  LABELS threaded)

# The factories' Ek driver and event getters (the test mirrors core/).
mivo_add_test(ek_factory_test
  SOURCES ${CMAKE_SOURCE_DIR}/tests/core/mivo_factory_ek_test.cpp
  LIBS mivo_factory)
