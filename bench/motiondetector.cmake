# The detection engine's frame step against a plain OpenCV step, and the tick service's lateness
# against a clock_nanosleep loop. OpenCV comes from bench/packages (bench/setup).
find_package(OpenCV QUIET COMPONENTS core imgproc)
if(NOT OpenCV_FOUND)
  message(WARNING "motiondetector_bench skipped: OpenCV not found (run bench/setup)")
  return()
endif()
tamrel_bench(motiondetector_bench SOURCES ${PROJECT_SOURCE_DIR}/bench/MotionDetectorBench.cpp
             LIBS tamrel_motiondetect ${OpenCV_LIBS})
target_include_directories(motiondetector_bench SYSTEM PRIVATE ${OpenCV_INCLUDE_DIRS})
