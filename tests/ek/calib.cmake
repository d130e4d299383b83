# Ek4 calibration reader over the fixtures in tests/data/ek/.
mivo_add_test(ek_calib_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/ek4_parser_test.cpp
  LIBS mivo_ekcalib)
