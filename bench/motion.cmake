# The motion engine's comparison against OpenCV's template match and a plain loop, and the JPEG
# encoder against libjpeg-turbo. OpenCV comes from bench/packages (bench/setup).
find_package(OpenCV QUIET COMPONENTS core imgproc)
if(NOT OpenCV_FOUND)
  message(WARNING "motion_bench skipped: OpenCV not found (run bench/setup)")
  return()
endif()
pkg_check_modules(BENCH_TURBOJPEG REQUIRED IMPORTED_TARGET libturbojpeg)
tamrel_bench(motion_bench SOURCES ${PROJECT_SOURCE_DIR}/bench/MotionBench.cpp
             LIBS tamrel_motiondetect PkgConfig::BENCH_TURBOJPEG ${OpenCV_LIBS})
target_include_directories(motion_bench SYSTEM PRIVATE ${OpenCV_INCLUDE_DIRS})
