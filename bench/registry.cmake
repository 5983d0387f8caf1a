# Settings store: reads and writes through CRegKeyEntry against the same statements run raw.
find_package(SQLite3 REQUIRED)
tamrel_bench(registry_bench SOURCES ${PROJECT_SOURCE_DIR}/bench/RegistryBench.cpp
             LIBS tamrel_common SQLite::SQLite3)
