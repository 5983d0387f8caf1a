# The window and message bus against a raw socketpair between two processes.
tamrel_bench(bus_bench SOURCES ${PROJECT_SOURCE_DIR}/bench/BusBench.cpp LIBS platform_bus)
