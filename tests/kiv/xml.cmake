# The parameter-file readers over the fixtures in tests/data/kiv.
mivo_add_test(kiv_xml_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/kiv_xml_test.cpp
  LIBS mivo_kivxml)
