# Feature base (the ring of the Kiv and Ek contexts) and the factory singleton, which
# the features reach through the maker that the composition root installs.
mivo_component(core SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/mivo_feature_base.cpp
  ${CMAKE_CURRENT_LIST_DIR}/mivo_factory_intf.cpp
  DEPS mivo_base)
# Server, control protocol and service states.
mivo_component(server SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/mivo_server.cpp
  ${CMAKE_CURRENT_LIST_DIR}/mivo_server_poll.cpp
  ${CMAKE_CURRENT_LIST_DIR}/mivo_server_backoff.cpp
  ${CMAKE_CURRENT_LIST_DIR}/mivo_server_client.cpp
  ${CMAKE_CURRENT_LIST_DIR}/mivo_server_protocol.cpp
  ${CMAKE_CURRENT_LIST_DIR}/mivo_server_protocol_ek.cpp
  ${CMAKE_CURRENT_LIST_DIR}/mivo_server_protocol_debug.cpp
  ${CMAKE_CURRENT_LIST_DIR}/mivo_feature_state.cpp
  DEPS mivo_core mivo_base)
