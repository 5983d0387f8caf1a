# Helpers shared by every folder's CMakeLists.txt.
include_guard(GLOBAL)

# In the ThreadSanitizer build every program and test links the report filter of tests/support.
function(tamrel_tsan_reports name)
  if(TAMREL_TSAN)
    target_link_libraries(${name} PRIVATE tamrel_tsan_reports)
  endif()
endfunction()

# Programs and libraries are compiled a few files at a time (CMake's unity build): their files
# share most of what they include (GoogleTest, Qt, the standard library, the suite's headers),
# which is parsed once per batch instead of once per file. What a file keeps to itself (its
# anonymous namespace, its static functions) must then not clash with the other files of its
# target. A file that includes Xlib's headers stays on its own: their macros (None, Status, Bool,
# ...) would break the files after it; so does a file named in `alone` (one whose helpers have the
# names of its neighbours' helpers).
option(TAMREL_UNITY "Compile the libraries, programs and tests in batches of files (unity build)" ON)
function(tamrel_unity name alone)
  if(NOT TAMREL_UNITY)
    return()
  endif()
  get_target_property(batched ${name} UNITY_BUILD)
  if(batched)
    return()
  endif()
  set_target_properties(${name} PROPERTIES UNITY_BUILD ON UNITY_BUILD_BATCH_SIZE 8)
  get_target_property(dir ${name} SOURCE_DIR)
  set(alonePaths)
  foreach(source IN LISTS alone)
    get_filename_component(path ${source} ABSOLUTE BASE_DIR ${dir})
    list(APPEND alonePaths ${path})
  endforeach()
  get_target_property(sources ${name} SOURCES)
  foreach(source IN LISTS sources)
    if(source MATCHES "^\\$<")
      continue()
    endif()
    get_filename_component(path ${source} ABSOLUTE BASE_DIR ${dir})
    set(apart OFF)
    if(path IN_LIST alonePaths)
      set(apart ON)
    elseif(EXISTS ${path})
      file(STRINGS ${path} apart REGEX "^#include <X11/" LIMIT_COUNT 1)
    endif()
    if(apart)
      set_source_files_properties(${path} TARGET_DIRECTORY ${name} PROPERTIES SKIP_UNITY_BUILD_INCLUSION ON)
    endif()
  endforeach()
endfunction()

# Every library and program below `dir` is compiled in batches, once all are made (tests are
# batched as tamrel_test makes them, with their own `alone` lists). A target names the files that
# must stay apart in its property TAMREL_UNITY_ALONE.
function(tamrel_unity_below dir)
  get_property(subdirs DIRECTORY ${dir} PROPERTY SUBDIRECTORIES)
  foreach(sub IN LISTS subdirs)
    tamrel_unity_below(${sub})
  endforeach()
  get_property(targets DIRECTORY ${dir} PROPERTY BUILDSYSTEM_TARGETS)
  foreach(target IN LISTS targets)
    get_target_property(type ${target} TYPE)
    if(type MATCHES "^(STATIC_LIBRARY|SHARED_LIBRARY|MODULE_LIBRARY|OBJECT_LIBRARY|EXECUTABLE)$")
      get_target_property(alone ${target} TAMREL_UNITY_ALONE)
      if(NOT alone)
        set(alone "")
      endif()
      tamrel_unity(${target} "${alone}")
    endif()
  endforeach()
endfunction()

# The tests' own code is compiled with less optimisation than the code it checks: unoptimised and
# without line tables in the plain build (its failures name their lines themselves), a third of
# the compile time of -O2; at -O1 in the sanitizer builds, whose checks make unoptimised code slow
# and its stack frames large. The libraries, programs and fakes keep the build's level. The tests'
# precompiled headers are made with the same flags.
function(tamrel_test_compile_options name)
  set(plain $<AND:$<CONFIG:RelWithDebInfo,Release>,$<NOT:$<BOOL:${TAMREL_SANITIZE}>>,$<NOT:$<BOOL:${TAMREL_TSAN}>>>)
  target_compile_options(${name} PRIVATE "$<${plain}:-O0;-g0>"
                         "$<$<AND:$<CONFIG:RelWithDebInfo,Release>,$<NOT:${plain}>>:-O1>")
endfunction()

# tamrel_test(<name> SOURCES ... [LIBS ...] [LABELS ...] [TIMEOUT s] [ALONE ...])
# One test executable per library; every gtest case becomes its own CTest test, so each runs
# in its own process with its own temporary registry, runtime directory and install folder.
function(tamrel_test name)
  if(TAMREL_FUZZ)
    return()
  endif()
  cmake_parse_arguments(T "" "TIMEOUT" "SOURCES;LIBS;LABELS;ALONE" ${ARGN})
  if(NOT T_LABELS)
    set(T_LABELS unit)
  endif()
  if(NOT T_TIMEOUT)
    set(T_TIMEOUT 120)
  endif()
  add_executable(${name} ${T_SOURCES})
  set_target_properties(${name} PROPERTIES TAMREL_TEST ON)
  tamrel_unity(${name} "${T_ALONE}")
  tamrel_test_compile_options(${name})
  target_link_libraries(${name} PRIVATE ${T_LIBS} tamrel_testsupport)
  tamrel_tsan_reports(${name})
  # Before CTest has timed a run of its own (a fresh build), the journeys and the tests of real
  # peers and programs, which take seconds each, start first and the quick ones fill the cores
  # beside them, instead of the longest coming last.
  # A journey spends most of its time waiting on its programs, so that a small machine's cores
  # idle while only journeys run: each takes one of the "journeys" slots that scripts/test gives
  # CTest (its resource file), and the other jobs go to the quick tests meanwhile. Without a
  # resource file CTest does not count the slots.
  set(cost 1)
  set(slots)
  if("journey" IN_LIST T_LABELS)
    set(cost 100)
    set(slots RESOURCE_GROUPS journeys:1)
  elseif("peer" IN_LIST T_LABELS OR "process" IN_LIST T_LABELS)
    set(cost 10)
  endif()
  include(GoogleTest)
  gtest_discover_tests(${name}
    DISCOVERY_MODE PRE_TEST
    DISCOVERY_TIMEOUT 60
    PROPERTIES LABELS "${T_LABELS}" TIMEOUT ${T_TIMEOUT} COST ${cost} ${slots}
               ENVIRONMENT "TAMREL_SOURCE_DIR=${PROJECT_SOURCE_DIR};TAMREL_BINARY_DIR=${PROJECT_BINARY_DIR}")
endfunction()

# tamrel_fuzz(<name> SOURCES ... [LIBS ...] [CORPUS dir])
# Built only with -DTAMREL_FUZZ=ON (clang); scripts/test runs each briefly over its corpus.
function(tamrel_fuzz name)
  if(NOT TAMREL_FUZZ)
    return()
  endif()
  cmake_parse_arguments(F "" "CORPUS" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${F_SOURCES})
  target_link_libraries(${name} PRIVATE ${F_LIBS})
  target_link_options(${name} PRIVATE -fsanitize=fuzzer)
  set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/fuzz)
  if(NOT F_CORPUS)
    set(F_CORPUS ${CMAKE_CURRENT_SOURCE_DIR}/corpus/${name})
  endif()
  set_property(GLOBAL APPEND PROPERTY TAMREL_FUZZERS "${name}=${F_CORPUS}")
  add_dependencies(fuzzers ${name})
endfunction()

if(TAMREL_FUZZ AND NOT TARGET fuzzers)
  add_custom_target(fuzzers)
endif()

# tamrel_bench(<name> SOURCES ... [LIBS ...])
# Google Benchmark programs; bench/run prints each variant as a ratio to the variant named "peer".
function(tamrel_bench name)
  cmake_parse_arguments(B "" "" "SOURCES;LIBS" ${ARGN})
  find_package(benchmark REQUIRED)
  add_executable(${name} ${B_SOURCES})
  target_link_libraries(${name} PRIVATE ${B_LIBS} benchmark::benchmark benchmark::benchmark_main)
  set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bench)
  set_property(GLOBAL APPEND PROPERTY TAMREL_BENCHES ${name})
endfunction()

# tamrel_program(<name> SOURCES ... [LIBS ...])
# A program of the suite (or of the platform layer): built into build/programs, installed into
# the install folder's programs/. Tests find it at BinaryDir()/programs/<name>.
function(tamrel_program name)
  cmake_parse_arguments(P "" "" "SOURCES;LIBS" ${ARGN})
  if(TAMREL_FUZZ)
    return()
  endif()
  add_executable(${name} ${P_SOURCES})
  target_link_libraries(${name} PRIVATE ${P_LIBS})
  tamrel_tsan_reports(${name})
  set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/programs)
  install(TARGETS ${name} DESTINATION programs)
endfunction()

# tamrel_fake(<name> SOURCES ... [LIBS ...])
# A fake sibling program or peer for tests, built into build/fakes; never installed.
function(tamrel_fake name)
  cmake_parse_arguments(P "" "" "SOURCES;LIBS" ${ARGN})
  if(TAMREL_FUZZ)
    return()
  endif()
  add_executable(${name} ${P_SOURCES})
  target_link_libraries(${name} PRIVATE ${P_LIBS})
  tamrel_tsan_reports(${name})
  set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/fakes)
endfunction()

# tamrel_resources(<target> <program>): a program's dialog templates, strings, menus and icons.
include(${CMAKE_CURRENT_LIST_DIR}/TamrelResources.cmake)

# tamrel_precompiled_headers(): the shared precompiled headers, once every target is made.
include(${CMAKE_CURRENT_LIST_DIR}/TamrelPch.cmake)
