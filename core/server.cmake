# Entry object, server, control protocol and service states.
mivo_component(server SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/mivo_impl.cpp
  ${CMAKE_CURRENT_LIST_DIR}/mivo_impl_notify.cpp
  ${CMAKE_CURRENT_LIST_DIR}/mivo_server.cpp
  ${CMAKE_CURRENT_LIST_DIR}/mivo_server_poll.cpp
  ${CMAKE_CURRENT_LIST_DIR}/mivo_server_backoff.cpp
  ${CMAKE_CURRENT_LIST_DIR}/mivo_server_client.cpp
  ${CMAKE_CURRENT_LIST_DIR}/mivo_server_protocol.cpp
  ${CMAKE_CURRENT_LIST_DIR}/mivo_server_protocol_ek.cpp
  ${CMAKE_CURRENT_LIST_DIR}/mivo_server_protocol_debug.cpp
  ${CMAKE_CURRENT_LIST_DIR}/mivo_feature_state.cpp
  DEPS mivo_factory mivo_core mivo_base)
