# The Rilo, Tez and Nuro features over the library stand-in.
mivo_add_test(kiv_feature_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/kiv_feature_test.cpp
  LIBS mivo_kivfeature)
