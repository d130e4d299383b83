# The DRE LUT generator: the object, its frame pipeline and its pure numeric stages.
set(dre_dir ${CMAKE_CURRENT_LIST_DIR})
mivo_component(dregen
  SOURCES ${dre_dir}/dre_lutgen.cpp ${dre_dir}/dre_lutgen_params.cpp
          ${dre_dir}/dre_lutgen_pipeline.cpp ${dre_dir}/dre_lutgen_roi.cpp
          ${dre_dir}/dre_lutgen_scene.cpp ${dre_dir}/dre_lutgen_stages.cpp
          ${dre_dir}/dre_lutgen_dump.cpp ${dre_dir}/dre_lutgen_tf.cpp
          ${dre_dir}/dre_lutgen_curve.cpp ${dre_dir}/dre_lutgen_search.cpp
          ${dre_dir}/dre_lutgen_pcc.cpp ${dre_dir}/dre_lutgen_temporal.cpp
  DEPS mivo_base mivo_histutils mivo_lutgen_common)
