# The core feature over the library stand-in.
mivo_add_test(kiv_core_feature_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/kiv_core_feature_test.cpp
  LIBS mivo_kivcore)
