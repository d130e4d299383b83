# The context on its thread over the real Kiv driver, event poll and core, a recording
# probe and the library stand-in.
mivo_add_test(kiv_context_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/kiv_context_test.cpp
          ${CMAKE_CURRENT_LIST_DIR}/kiv_context_fixture.cpp
  LIBS mivo_kivctx mivo_kivdrv mivo_recording_probe
  LABELS threaded)

# The factory's choice of features and parameter files.
mivo_add_test(kiv_factory_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/kiv_factory_test.cpp
  LIBS mivo_kivctx mivo_kivdrv mivo_recording_probe)
