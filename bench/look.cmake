# The console's look: recolouring the theme bitmaps against a plain copy of their pixels, and a
# full paint of the main window at 1280 x 800.
if(TARGET tamrel_consolecontrols)
  tamrel_bench(look_bench SOURCES ${PROJECT_SOURCE_DIR}/bench/LookBench.cpp
               ${PROJECT_SOURCE_DIR}/console/controls/tests/DemoWindow.cpp
               LIBS tamrel_consolecontrols)
  target_include_directories(look_bench PRIVATE ${PROJECT_SOURCE_DIR}/console/controls/tests)
  tamrel_resources(look_bench tamrel)
endif()
