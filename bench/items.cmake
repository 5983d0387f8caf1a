# The main window's status animation tick on about 500 nodes against a plain walk of the tree
# items, and a context menu's build against Qt building an empty menu of as many entries.
if(TARGET tamrel_consoleapp)
  tamrel_bench(items_bench SOURCES ${PROJECT_SOURCE_DIR}/bench/ItemsBench.cpp LIBS tamrel_consoleapp)
endif()
