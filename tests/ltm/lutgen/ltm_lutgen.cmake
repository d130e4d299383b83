mivo_add_test(ltm_lutgen_test
              SOURCES ${CMAKE_CURRENT_LIST_DIR}/ltm_lutgen_curve_test.cpp
                      ${CMAKE_CURRENT_LIST_DIR}/ltm_lutgen_test.cpp
                      ${CMAKE_CURRENT_LIST_DIR}/ltm_lutgen_scene_test.cpp
                      ${CMAKE_CURRENT_LIST_DIR}/ltm_lutgen_filter_test.cpp
                      ${CMAKE_CURRENT_LIST_DIR}/ltm_lutgen_frame_test.cpp
                      ${CMAKE_CURRENT_LIST_DIR}/ltm_lutgen_state_test.cpp
              LIBS mivo_ltmgen)
