# The libdisp-kiv.so stand-in, through its exported calls, and its model.
mivo_add_test(kiv_standin_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/kiv_standin_test.cpp
  LIBS disp-kiv kiv_standin_model)
