# The template engine writing a 32-camera index page, against writing the same bytes directly.
tamrel_bench(template_bench SOURCES ${PROJECT_SOURCE_DIR}/bench/TemplateBench.cpp LIBS tamrel_publishing)
