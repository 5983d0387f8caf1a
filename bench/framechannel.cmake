# The frame channel's Write plus Read against memcpy of the same bytes, and the screen grab of a
# 1920x1080 Xvfb screen against XShmGetImage alone, in one run.
pkg_check_modules(X11_FOR_BENCH REQUIRED IMPORTED_TARGET x11 xext)
tamrel_bench(framechannel_bench SOURCES ${PROJECT_SOURCE_DIR}/bench/FrameChannelBench.cpp
             LIBS tamrel_framechannel platform_video PkgConfig::X11_FOR_BENCH)
