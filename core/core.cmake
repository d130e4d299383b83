# Feature base (the ring of the Kiv and Ek contexts).
mivo_component(core SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/mivo_feature_base.cpp
  DEPS mivo_base)

# The factory builds an object of nearly every other component.
mivo_component(factory SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/mivo_factory_intf.cpp
  ${CMAKE_CURRENT_LIST_DIR}/mivo_factory.cpp
  ${CMAKE_CURRENT_LIST_DIR}/mivo_factory_vdx.cpp
  ${CMAKE_CURRENT_LIST_DIR}/mivo_factory_kiv.cpp
  ${CMAKE_CURRENT_LIST_DIR}/mivo_factory_ek.cpp
  ${CMAKE_CURRENT_LIST_DIR}/ltm_driver_imp.cpp
  ${CMAKE_CURRENT_LIST_DIR}/mivo_factory_kiv_driver.cpp
  DEPS mivo_core mivo_subjects mivo_probe mivo_ltmfeature mivo_ltmclient mivo_ltmthread mivo_ltmgen
       mivo_dregen mivo_ltmsw mivo_dresw mivo_kivdrv mivo_ekcontext mivo_ekfeature)
