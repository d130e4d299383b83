# lutgen_bench_reference(target): links OpenCV's CLAHE into a generator benchmark as
# its reference when OpenCV is there. OpenCV is for these benchmarks only; nothing of
# the service links it.
function(lutgen_bench_reference target)
  target_include_directories(${target} PRIVATE ${CMAKE_SOURCE_DIR}/tests ${CMAKE_SOURCE_DIR}/bench)
  find_package(OpenCV QUIET COMPONENTS core imgproc)
  if(OpenCV_FOUND)
    target_include_directories(${target} SYSTEM PRIVATE ${OpenCV_INCLUDE_DIRS})
    target_link_libraries(${target} PRIVATE opencv_core opencv_imgproc)
    target_compile_definitions(${target} PRIVATE LTM_BENCH_OPENCV=1)
    return()
  endif()
  # Debian's libopencv-imgproc-dev ships headers and libraries without the CMake
  # package files (those come with the whole libopencv-dev).
  find_path(LTM_BENCH_OPENCV_INCLUDE opencv2/imgproc.hpp PATH_SUFFIXES opencv4)
  find_library(LTM_BENCH_OPENCV_CORE opencv_core)
  find_library(LTM_BENCH_OPENCV_IMGPROC opencv_imgproc)
  if(LTM_BENCH_OPENCV_INCLUDE AND LTM_BENCH_OPENCV_CORE AND LTM_BENCH_OPENCV_IMGPROC)
    target_include_directories(${target} SYSTEM PRIVATE ${LTM_BENCH_OPENCV_INCLUDE})
    target_link_libraries(${target} PRIVATE ${LTM_BENCH_OPENCV_IMGPROC} ${LTM_BENCH_OPENCV_CORE})
    target_compile_definitions(${target} PRIVATE LTM_BENCH_OPENCV=1)
  else()
    message(STATUS "${target}: OpenCV not found, CLAHE reference and ratios left out")
  endif()
endfunction()
