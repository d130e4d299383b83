# The Ek context of the primary display and its thread "AL_THREAD".
mivo_component(ekcontext SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/stravic_display.cpp
  ${CMAKE_CURRENT_LIST_DIR}/stravic_display_commands.cpp
  ${CMAKE_CURRENT_LIST_DIR}/stravic_display_events.cpp
  ${CMAKE_CURRENT_LIST_DIR}/stravic_display_power.cpp
  DEPS mivo_core mivo_ekfeature)
