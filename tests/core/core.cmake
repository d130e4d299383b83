mivo_add_test(core_ring_queue_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/mivo_feature_base_test.cpp
          ${CMAKE_CURRENT_LIST_DIR}/mivo_queue_imp_test.cpp
          ${CMAKE_CURRENT_LIST_DIR}/mivo_types_test.cpp
  LIBS mivo_core
  LABELS threaded)

# The one wait under the server's loop and the feature polls.
mivo_add_test(core_event_loop_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/mivo_event_loop_test.cpp
  LIBS mivo_base LABELS threaded)
