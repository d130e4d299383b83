# The Ek4 feature and its states, over a recording driver.
mivo_add_test(ek_feature_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/mivo_feature_ek4_test.cpp
          ${CMAKE_CURRENT_LIST_DIR}/mivo_ek4_states_test.cpp
          ${CMAKE_CURRENT_LIST_DIR}/mivo_feature_ek4_calib_test.cpp
  LIBS mivo_ekfeature)

