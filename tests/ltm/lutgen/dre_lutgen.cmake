# Tests of the DRE generator: its pure stages, the object and the frame pipeline.
# The allocation test replaces operator new for its whole binary, so it has its own.
set(dre_test_dir ${CMAKE_CURRENT_LIST_DIR})
mivo_add_test(dre_lutgen_test
  SOURCES ${dre_test_dir}/dre_lutgen_search_test.cpp ${dre_test_dir}/dre_lutgen_pcc_test.cpp
          ${dre_test_dir}/dre_lutgen_temporal_test.cpp ${dre_test_dir}/dre_lutgen_test.cpp
          ${dre_test_dir}/dre_lutgen_pipeline_test.cpp ${dre_test_dir}/dre_lutgen_property_test.cpp
  LIBS mivo_dregen)
if(MIVO_CAN_REPLACE_NEW)
  mivo_add_test(dre_lutgen_alloc_test SOURCES ${dre_test_dir}/dre_lutgen_alloc_test.cpp
    LIBS mivo_dregen)
endif()
