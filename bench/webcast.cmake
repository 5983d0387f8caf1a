# The webcast of one loopback camera (640x480, about 15 frames/s) to 1, 10 and 50 server-push
# viewers: tmvidcap, tws with Apache, the frame relay and nph-still, against Debian's motion's
# stream (bench/packages) on the same camera in the same run; CPU time per frame delivered.
pkg_check_modules(WEBCAST_TURBOJPEG REQUIRED IMPORTED_TARGET libturbojpeg)
tamrel_bench(webcast_bench SOURCES ${PROJECT_SOURCE_DIR}/bench/WebcastBench.cpp
             LIBS tamrel_common tamrel_mediasource tamrel_motiondetect tamrel_webserverconf platform_registry platform_bus
                  PkgConfig::WEBCAST_TURBOJPEG)
add_dependencies(webcast_bench tmvidcap tws tmframes nph_still)
