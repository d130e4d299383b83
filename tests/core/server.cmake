# The control protocol's parsers and the service states.
mivo_add_test(server_protocol_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/server_protocol_test.cpp
              LIBS mivo_server)
mivo_add_test(server_poll_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/mivo_server_poll_test.cpp
              LIBS mivo_server)
mivo_add_test(server_state_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/server_state_test.cpp
              LIBS mivo_server)

# Fuzz targets: built only by scripts/fuzz.sh (clang, -DMIVO_FUZZ=ON).
if(EXISTS ${CMAKE_SOURCE_DIR}/tests/fuzz/CMakeLists.txt)
  add_subdirectory(${CMAKE_SOURCE_DIR}/tests/fuzz ${CMAKE_BINARY_DIR}/tests/fuzz)
endif()
