# Imaging benchmarks: the JPEG decode against TurboJPEG itself, the R/B swap against memcpy,
# cubic resize against OpenCV (one thread).
find_package(OpenCV REQUIRED COMPONENTS core imgproc)
tamrel_bench(imaging_bench SOURCES ${PROJECT_SOURCE_DIR}/bench/ImagingBench.cpp
             LIBS tamrel_common platform_imaging PkgConfig::TURBOJPEG opencv_core opencv_imgproc)
target_include_directories(imaging_bench PRIVATE ${OpenCV_INCLUDE_DIRS})
