# The console model's viewer messages and status walk against a bare bus round trip and a plain
# walk of the same tree.
tamrel_bench(console_bench SOURCES ${PROJECT_SOURCE_DIR}/bench/ConsoleBench.cpp LIBS tamrel_consolemodel)
