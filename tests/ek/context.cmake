# The Ek context on its thread, over our own factory, subjects, refresher and poll.
mivo_add_test(ek_context_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/stravic_display_test.cpp
  LIBS mivo_ekcontext mivo_factory LABELS threaded)
