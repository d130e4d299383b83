# The per-display context and its thread.
mivo_component(kivctx SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/kiv_context.cpp
  ${CMAKE_CURRENT_LIST_DIR}/kiv_context_commands.cpp
  ${CMAKE_CURRENT_LIST_DIR}/kiv_context_frame.cpp
  ${CMAKE_CURRENT_LIST_DIR}/kiv_context_dump.cpp
  DEPS mivo_core mivo_factory)
# The factory builds the context and the core.
target_link_libraries(mivo_factory PUBLIC mivo_kivctx mivo_kivcore)
