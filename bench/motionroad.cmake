# The road of a watched network camera on real processes: the fake multipart camera at 10 frames/s,
# tmvidcap and QuorMotDet with one profile, against Debian's motion (bench/packages) on the same
# stream in the same run; CPU time per analysed frame.
pkg_check_modules(MOTIONROAD_TURBOJPEG REQUIRED IMPORTED_TARGET libturbojpeg)
tamrel_bench(motionroad_bench SOURCES ${PROJECT_SOURCE_DIR}/bench/MotionRoadBench.cpp
             LIBS tamrel_common tamrel_framechannel tamrel_mediasource tamrel_motiondetect platform_registry platform_bus
                  PkgConfig::MOTIONROAD_TURBOJPEG)
add_dependencies(motionroad_bench tmvidcap QuorMotDet tmrec)
