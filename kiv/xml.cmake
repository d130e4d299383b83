# The parameter-file readers of the Rilo, Tez and Nuro features.
mivo_component(kivxml SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/cp.cpp
  ${CMAKE_CURRENT_LIST_DIR}/rilo_hw_params.cpp
  ${CMAKE_CURRENT_LIST_DIR}/tez_hw_params.cpp
  ${CMAKE_CURRENT_LIST_DIR}/nuro_hw_params.cpp
  DEPS mivo_base PkgConfig::TINYXML2)
