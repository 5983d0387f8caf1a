# The Local Display path against a bare copy-and-paint of the same frames; the scheduler pass.
if(TARGET tamrel_consolelocalview)
  tamrel_bench(localdisplay_bench SOURCES ${PROJECT_SOURCE_DIR}/bench/LocalDisplayBench.cpp
               LIBS tamrel_consolelocalview tamrel_consoleschedule)
  tamrel_resources(localdisplay_bench tamrel)
endif()
