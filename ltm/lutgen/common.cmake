# State-machine templates of the generators and of their software controls,
# header-only; a generator or control links this to reach them.
add_library(mivo_lutgen_common INTERFACE)
target_include_directories(mivo_lutgen_common INTERFACE ${CMAKE_SOURCE_DIR}/include
                           ${CMAKE_SOURCE_DIR} ${CMAKE_CURRENT_LIST_DIR})
target_link_libraries(mivo_lutgen_common INTERFACE mivo_base mivo_platform)
