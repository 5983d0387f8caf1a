# The webcast of one camera as a user runs it (the real tamrel from a `cmake --install`
# installation, with Apache, the frame relay and nph-still) to 1, 10, 50 and 200 viewers, against
# Debian's motion (bench/packages) and a forwarding floor in the same window, each side in a
# cgroup of its own; CPU time per frame delivered, picture age, first picture, PSS per viewer.
pkg_check_modules(WEBCAST_TURBOJPEG REQUIRED IMPORTED_TARGET libturbojpeg)
tamrel_bench(webcast_bench SOURCES ${PROJECT_SOURCE_DIR}/bench/WebcastBench.cpp
             LIBS tamrel_webserverconf platform_bus PkgConfig::WEBCAST_TURBOJPEG)
add_executable(webcast_floor ${PROJECT_SOURCE_DIR}/bench/WebcastFloor.cpp)
set_target_properties(webcast_floor PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bench)
add_dependencies(webcast_bench webcast_floor tamrel tmvidcap tws tmframes nph_still tmreg)
