# The main program's frame source with four consumers of a 640x480 source against four readers
# of the frame channel, in one run.
tamrel_bench(framesource_bench SOURCES ${PROJECT_SOURCE_DIR}/bench/FrameSourceBench.cpp
             LIBS tamrel_common tamrel_framechannel)
