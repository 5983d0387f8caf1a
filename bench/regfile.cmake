# tmreg import and export of large registry files: time per megabyte as the file grows.
tamrel_bench(regfile_bench SOURCES ${PROJECT_SOURCE_DIR}/bench/RegFileBench.cpp LIBS platform_regtool)
