# tmvidcap's GET_FRAME round trip plus the copy of a 640x480 frame against a raw socket
# ping-pong plus memcpy, and the screen device grabbing 1920x1080 against XShmGetImage alone,
# in one run under a private Xvfb.
pkg_check_modules(X11_FOR_CAPTURE_BENCH REQUIRED IMPORTED_TARGET x11 xext)
tamrel_bench(capture_bench SOURCES ${PROJECT_SOURCE_DIR}/bench/CaptureBench.cpp
             LIBS tamrel_capture_screen tamrel_mediasource PkgConfig::X11_FOR_CAPTURE_BENCH)
add_dependencies(capture_bench tmvidcap)
