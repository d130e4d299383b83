# What the generators and their software controls share as headers: the state-machine
# templates and their owner's tables, the table lookup, the scene-change rules and the
# trace section; a generator or control links this to reach them.
add_library(mivo_lutgen_common INTERFACE)
target_include_directories(mivo_lutgen_common INTERFACE ${CMAKE_SOURCE_DIR}/include
                           ${CMAKE_SOURCE_DIR} ${CMAKE_CURRENT_LIST_DIR})
target_link_libraries(mivo_lutgen_common INTERFACE mivo_base mivo_platform)

# Histogram and frame-input helpers that the LTM and DRE generators share.
mivo_component(histutils
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/hist_utils.cpp ${CMAKE_CURRENT_LIST_DIR}/lutgen_frame_input.cpp
  DEPS mivo_base)
