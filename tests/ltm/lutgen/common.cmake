# The records, the payload and both state-machine templates.
mivo_add_test(ltm_state_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/ltm_state_test.cpp
              ${CMAKE_CURRENT_LIST_DIR}/ltm_sw_state_test.cpp
              ${CMAKE_CURRENT_LIST_DIR}/ltm_sw_records_test.cpp
              LIBS mivo_lutgen_common)
# The histogram helpers both generators use.
mivo_add_test(hist_utils_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/hist_utils_test.cpp
              LIBS mivo_histutils)
