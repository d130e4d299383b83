# Ambient-light backends and subject, partial-update subjects, screen refreshers.
mivo_add_test(access_als_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/als_native_test.cpp
          ${CMAKE_CURRENT_LIST_DIR}/mivo_als_subject_test.cpp
  LIBS mivo_subjects)

mivo_add_test(access_als_threaded_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/mivo_als_subject_threaded_test.cpp
  LIBS mivo_subjects
  LABELS threaded)

# Linking the host-utilities stand-in loads it, so the direct variants find it.
mivo_add_test(access_pu_refresh_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/mivo_subject_pu_test.cpp
          ${CMAKE_CURRENT_LIST_DIR}/mivo_screen_refresh_test.cpp
  LIBS mivo_subjects hxutils)

mivo_add_test(access_refresh_nolib_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/mivo_refresh_nolib_test.cpp
  LIBS mivo_subjects)
