# The network camera: the multipart scan against glibc memmem, and the frames per second of a
# 640x480 stream from the loopback camera against bare HTTP reads, memmem and TurboJPEG.
tamrel_bench(netcam_bench SOURCES ${PROJECT_SOURCE_DIR}/bench/NetCamBench.cpp
             LIBS tamrel_capture_netcam PkgConfig::TURBOJPEG)
