# The Rilo, Tez and Nuro features with their parameter holders.
mivo_component(kivfeature SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/kiv_helper.cpp
  ${CMAKE_CURRENT_LIST_DIR}/kiv_oem_base.cpp
  ${CMAKE_CURRENT_LIST_DIR}/kiv_oem_rilo.cpp
  ${CMAKE_CURRENT_LIST_DIR}/kiv_oem_tez.cpp
  ${CMAKE_CURRENT_LIST_DIR}/kiv_oem_nuro.cpp
  ${CMAKE_CURRENT_LIST_DIR}/kiv_feature_base.cpp
  ${CMAKE_CURRENT_LIST_DIR}/kiv_rilo.cpp
  ${CMAKE_CURRENT_LIST_DIR}/kiv_tez.cpp
  ${CMAKE_CURRENT_LIST_DIR}/kiv_nuro.cpp
  DEPS mivo_base mivo_kivxml disp-kiv)
