# The whole suite as a user runs it: tamrel under Xvfb with one and eight fake cameras and
# autostarting motion profiles, against Debian's motion (bench/packages) on the same streams in
# the same run; CPU time per analysed frame of every process of the suite.
pkg_check_modules(SUITEROAD_TURBOJPEG REQUIRED IMPORTED_TARGET libturbojpeg)
tamrel_bench(suiteroad_bench SOURCES ${PROJECT_SOURCE_DIR}/bench/SuiteRoadBench.cpp
             LIBS tamrel_common tamrel_mediasource tamrel_motiondetect platform_registry platform_bus
                  PkgConfig::SUITEROAD_TURBOJPEG)
add_dependencies(suiteroad_bench tamrel tmvidcap QuorMotDet QuorResp)
