# The LTM LUT generator: the object, its frame pipeline and its numeric stages.
set(ltm_gen_dir ${CMAKE_CURRENT_LIST_DIR})
mivo_component(ltmgen
  SOURCES ${ltm_gen_dir}/ltm_lutgen.cpp ${ltm_gen_dir}/ltm_lutgen_params.cpp
          ${ltm_gen_dir}/ltm_lutgen_pipeline.cpp ${ltm_gen_dir}/ltm_lutgen_roi.cpp
          ${ltm_gen_dir}/ltm_lutgen_scene.cpp ${ltm_gen_dir}/ltm_lutgen_tile.cpp
          ${ltm_gen_dir}/ltm_lutgen_filter.cpp ${ltm_gen_dir}/ltm_lutgen_dump.cpp
          ${ltm_gen_dir}/ltm_lutgen_curve.cpp ${ltm_gen_dir}/ltm_lutgen_gamma.cpp
          ${ltm_gen_dir}/ltm_lutgen_tables.cpp
  DEPS mivo_base mivo_histutils mivo_lutgen_common)
