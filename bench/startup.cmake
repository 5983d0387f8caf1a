# tamrel's start-up to the tray with 8 screen media sources ("Start Delay" 0) against the sum of
# the 8 capture programs' own starts, each alone; and tamrel's shut-down, in one run under a
# private Xvfb.
tamrel_bench(startup_bench SOURCES ${PROJECT_SOURCE_DIR}/bench/StartupBench.cpp
             LIBS tamrel_common tamrel_mediasource platform_registry platform_bus)
add_dependencies(startup_bench tamrel tmvidcap)
