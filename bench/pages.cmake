# The dynamic index of 32 webcast cameras written from the shipped templates, against writing the
# same bytes with one write().
tamrel_bench(pages_bench SOURCES ${PROJECT_SOURCE_DIR}/bench/PagesBench.cpp LIBS tamrel_publishing)
target_compile_definitions(pages_bench PRIVATE TAMREL_SOURCE_DIR="${PROJECT_SOURCE_DIR}")
