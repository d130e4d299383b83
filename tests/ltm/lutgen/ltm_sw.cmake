# The LTM software control over a fake generator.
mivo_add_test(ltm_sw_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/ltm_sw_test.cpp
              ${CMAKE_CURRENT_LIST_DIR}/ltm_sw_frame_test.cpp
              LIBS mivo_ltmsw)

# The same control over the real LTM generator.
if(TARGET mivo_ltmgen)
  mivo_add_test(ltm_sw_scenario_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/ltm_sw_scenario_test.cpp
                LIBS mivo_ltmsw mivo_ltmgen)
endif()

mivo_add_test(ltm_sw_thread_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/ltm_sw_thread_test.cpp
              LIBS mivo_ltmsw LABELS threaded)
