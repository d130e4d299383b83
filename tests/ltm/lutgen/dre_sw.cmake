# DRE software control. Its tests run without the calibration plug-in on the search
# path (the control then works on its tables) and, in dre_sw_plugin_test, with the
# stand-in libtorvane.so found by name through the test's run-time search path.
mivo_add_test(dre_sw_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/dre_sw_math_test.cpp
          ${CMAKE_CURRENT_LIST_DIR}/dre_sw_control_test.cpp
          ${CMAKE_CURRENT_LIST_DIR}/dre_sw_frame_test.cpp
  LIBS mivo_dresw)
mivo_add_test(dre_sw_plugin_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/dre_sw_plugin_test.cpp
              LIBS mivo_dresw)
# The stand-in's folder goes on the test's search path as DT_RPATH, which a dlopen
# by name honours whoever calls it (under AddressSanitizer the call comes from the
# sanitizer's runtime, which a DT_RUNPATH would not cover).
function(dre_sw_find_plugin target)
  add_dependencies(${target} torvane)
  set_property(TARGET ${target} APPEND PROPERTY BUILD_RPATH ${MIVO_TORVANE_DIR})
  target_link_options(${target} PRIVATE -Wl,--disable-new-dtags)
endfunction()
dre_sw_find_plugin(dre_sw_plugin_test)

# The scenario over the real DRE generator, with and without the plug-in.
if(TARGET mivo_dregen)
  mivo_add_test(dre_sw_scenario_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/dre_sw_scenario_test.cpp
                LIBS mivo_dresw mivo_dregen)
  mivo_add_test(dre_sw_scenario_plugin_test
                SOURCES ${CMAKE_CURRENT_LIST_DIR}/dre_sw_scenario_test.cpp
                LIBS mivo_dresw mivo_dregen)
  target_compile_definitions(dre_sw_scenario_plugin_test PRIVATE MIVO_EXPECT_PLUGIN)
  dre_sw_find_plugin(dre_sw_scenario_plugin_test)
endif()
