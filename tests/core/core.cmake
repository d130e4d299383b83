mivo_add_test(core_ring_queue_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/mivo_feature_base_test.cpp
          ${CMAKE_CURRENT_LIST_DIR}/mivo_queue_imp_test.cpp
          ${CMAKE_CURRENT_LIST_DIR}/mivo_types_test.cpp
  LIBS mivo_core
  LABELS threaded)

mivo_add_test(core_factory_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/mivo_factory_test.cpp
          ${CMAKE_CURRENT_LIST_DIR}/mivo_factory_ltm_xml_test.cpp
          ${CMAKE_CURRENT_LIST_DIR}/mivo_factory_ltm_test.cpp
  LIBS mivo_factory)

mivo_add_test(core_factory_ek_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/mivo_factory_ek_test.cpp
  LIBS mivo_factory hxutils LABELS threaded)

# Which clients, Kiv features and parameter files each display gets, in both factories.
mivo_add_test(core_factory_selection_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/mivo_factory_selection_test.cpp
  LIBS mivo_factory hxutils LABELS threaded)

# The one wait under the server's loop and the feature polls.
mivo_add_test(core_event_loop_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/mivo_event_loop_test.cpp
  LIBS mivo_base LABELS threaded)
