# Precompiled headers (GCC only): the standard, Qt and GoogleTest headers that most files include
# are parsed once per kind of target instead of once per file. The tests of the plain build take
# them by default (TAMREL_TEST_PCH): their own code is unoptimised, so that the parsing is about
# half of its compile time, and a batch of test files compiles in a fifth to a quarter less time.
# The libraries and programs take them only with -DTAMREL_PCH=ON, for the reasons below.
#
# GCC takes a precompiled header only when the flags that shape it match (-fpic against -fpie, the
# optimisation, every macro it was made with), so there are four, each made by a small target of
# its own whose flags the CMake helpers give, and every library and test takes the one of its
# kind (REUSE_FROM):
#   tamrel_pch_lib      libraries without Qt            (-fPIC)
#   tamrel_pch_qt       libraries and programs with Qt  (-fPIC; Qt's core and GUI macros)
#   tamrel_pch_test     tests without Qt                (executables: -fPIE; GoogleTest's macro)
#   tamrel_pch_qt_test  tests with Qt                   (as tamrel_pch_qt, and GoogleTest's macro)
# A target may define more macros than its kind (QT_WIDGETS_LIB, a version string) as long as no
# header of the set reads them; targets that define reserved macros of their own (_REENTRANT,
# which the C library's headers read) keep their plain compile, and so do programs without Qt,
# fakes and Qt's resource objects. A target opts out with the property TAMREL_NO_PCH.
#
# Why it is not on by default for the libraries: with these headers precompiled GCC 12 reports its
# known false -Warray-bounds finding inside std::string's inlined copy (char_traits.h) in a few
# optimised files (as errors under -Werror), which it keeps quiet about when the same headers are
# parsed as system headers; and at -g1 the headers weigh 80-170 MB each, so that on a loaded
# machine a file saves 0-20 % of its compile time, not the half that the parsing alone would
# suggest. Unoptimised code gives GCC no ranges to warn of. It stays off
# where a compiler launcher is set (ccache does not cache a compile that reads a precompiled
# header) and for clang, which refuses a precompiled header whenever the macros differ at all.
include_guard(GLOBAL)

option(TAMREL_PCH "Precompiled headers for the libraries and tests (GCC, no compiler launcher)" OFF)
option(TAMREL_TEST_PCH "Precompiled headers for the tests of the plain build (GCC, no compiler launcher)" ON)

set(TAMREL_PCH_STD_HEADERS
    <algorithm> <array> <atomic> <chrono> <condition_variable> <cstddef> <cstdint> <cstdio> <cstdlib>
    <cstring> <filesystem> <fstream> <functional> <map> <memory> <mutex> <optional> <set> <sstream>
    <string> <string_view> <thread> <utility> <vector>)
set(TAMREL_PCH_QT_HEADERS
    <QtCore/QObject> <QtCore/QString> <QtCore/QTimer> <QtGui/QImage> <QtGui/QPainter> <QtWidgets/QApplication>
    <QtWidgets/QComboBox> <QtWidgets/QLabel> <QtWidgets/QLineEdit> <QtWidgets/QPushButton>
    <QtWidgets/QTreeWidget> <QtWidgets/QWidget>)
set(TAMREL_PCH_TEST_HEADERS <gtest/gtest.h>)

# Every target made below `dir`, its subfolders' first.
function(_tamrel_targets_below dir out)
  set(found)
  get_property(subdirs DIRECTORY ${dir} PROPERTY SUBDIRECTORIES)
  foreach(sub IN LISTS subdirs)
    _tamrel_targets_below(${sub} below)
    list(APPEND found ${below})
  endforeach()
  get_property(own DIRECTORY ${dir} PROPERTY BUILDSYSTEM_TARGETS)
  list(APPEND found ${own})
  set(${out} ${found} PARENT_SCOPE)
endfunction()

# What the compiles of `target` get from the libraries it links, directly or through their
# usage requirements: Qt's GUI library (out_qt: Qt's core and GUI macros), GoogleTest (out_test:
# its macro), or a reserved macro of a library's own flags (out_reserved: -D_REENTRANT and the
# like, which the C library's headers read; also any imported library whose flags cannot be read
# here). A library linked for its code only (LINK_ONLY) gives no flags.
function(_tamrel_links target out_qt out_test out_reserved)
  set(qt OFF)
  set(gtest OFF)
  set(reserved OFF)
  set(seen ${target})
  get_target_property(queue ${target} LINK_LIBRARIES)
  if(NOT queue)
    set(queue)
  endif()
  while(queue)
    list(POP_FRONT queue current)
    if(current MATCHES "^\\$<" OR current IN_LIST seen)
      continue()
    endif()
    if(NOT TARGET ${current})
      # An imported library of another folder (pkg-config's are not global): its flags cannot
      # be read from here, so they count as reserved.
      if(current MATCHES "::")
        set(reserved ON)
      endif()
      continue()
    endif()
    list(APPEND seen ${current})
    if(current STREQUAL "Qt6::Gui")
      set(qt ON)
    elseif(current MATCHES "^GTest::(gtest|gmock)$")
      set(gtest ON)
    endif()
    get_target_property(options ${current} INTERFACE_COMPILE_OPTIONS)
    get_target_property(defines ${current} INTERFACE_COMPILE_DEFINITIONS)
    if(options MATCHES "(^|;)-D_" OR defines MATCHES "(^|;)_")
      set(reserved ON)
    endif()
    get_target_property(interface ${current} INTERFACE_LINK_LIBRARIES)
    if(interface)
      list(APPEND queue ${interface})
    endif()
  endwhile()
  set(${out_qt} ${qt} PARENT_SCOPE)
  set(${out_test} ${gtest} PARENT_SCOPE)
  set(${out_reserved} ${reserved} PARENT_SCOPE)
endfunction()

# Called once at the end of the top CMakeLists.txt, after every target is made.
function(tamrel_precompiled_headers)
  set(testsOnly OFF)
  if(NOT TAMREL_PCH AND TAMREL_TEST_PCH AND NOT TAMREL_SANITIZE AND NOT TAMREL_TSAN)
    set(testsOnly ON)
  endif()
  if(NOT (TAMREL_PCH OR testsOnly) OR NOT CMAKE_CXX_COMPILER_ID STREQUAL "GNU" OR TAMREL_FUZZ OR CMAKE_CXX_COMPILER_LAUNCHER)
    return()
  endif()
  _tamrel_targets_below(${PROJECT_SOURCE_DIR} targets)

  set(dir ${PROJECT_BINARY_DIR}/pch)
  file(CONFIGURE OUTPUT ${dir}/empty.cpp CONTENT "// The precompiled headers' own object.\n")
  file(CONFIGURE OUTPUT ${dir}/main.cpp CONTENT "// The precompiled headers' own program.\nint main() { return 0; }\n")
  find_package(Qt6 REQUIRED COMPONENTS Core Gui Widgets)
  set(std ${TAMREL_PCH_STD_HEADERS})
  set(qt ${TAMREL_PCH_STD_HEADERS} ${TAMREL_PCH_QT_HEADERS})
  # Qt's widget headers without its widget macro, which libraries of pictures only (Qt GUI) lack.
  set(widgets $<TARGET_PROPERTY:Qt6::Widgets,INTERFACE_INCLUDE_DIRECTORIES>)

  if(NOT testsOnly)
    add_library(tamrel_pch_lib OBJECT ${dir}/empty.cpp)
    target_precompile_headers(tamrel_pch_lib PRIVATE ${std})
    add_library(tamrel_pch_qt OBJECT ${dir}/empty.cpp)
    target_link_libraries(tamrel_pch_qt PRIVATE Qt6::Gui)
    target_include_directories(tamrel_pch_qt SYSTEM PRIVATE ${widgets})
    target_precompile_headers(tamrel_pch_qt PRIVATE ${qt})
  endif()
  add_executable(tamrel_pch_test ${dir}/main.cpp)
  target_link_libraries(tamrel_pch_test PRIVATE GTest::gtest)
  target_precompile_headers(tamrel_pch_test PRIVATE ${std} ${TAMREL_PCH_TEST_HEADERS})
  tamrel_test_compile_options(tamrel_pch_test)
  add_executable(tamrel_pch_qt_test ${dir}/main.cpp)
  target_link_libraries(tamrel_pch_qt_test PRIVATE GTest::gtest Qt6::Gui)
  target_include_directories(tamrel_pch_qt_test SYSTEM PRIVATE ${widgets})
  target_precompile_headers(tamrel_pch_qt_test PRIVATE ${qt} ${TAMREL_PCH_TEST_HEADERS})
  tamrel_test_compile_options(tamrel_pch_qt_test)

  foreach(target IN LISTS targets)
    get_target_property(type ${target} TYPE)
    get_target_property(imported ${target} IMPORTED)
    get_target_property(optout ${target} TAMREL_NO_PCH)
    if(imported OR optout OR target MATCHES "_resources_[0-9]+$")
      continue()
    endif()
    if(NOT type MATCHES "^(STATIC_LIBRARY|OBJECT_LIBRARY|SHARED_LIBRARY|EXECUTABLE)$")
      continue()
    endif()
    get_target_property(defines ${target} COMPILE_DEFINITIONS)
    if(defines MATCHES "(^|;)_")
      continue()
    endif()
    get_target_property(sources ${target} SOURCES)
    if(NOT sources MATCHES "\\.(cpp|cc|cxx)(;|$)")
      continue()
    endif()
    _tamrel_links(${target} uses_qt uses_gtest reserved)
    get_target_property(test ${target} TAMREL_TEST)
    if(reserved OR (testsOnly AND NOT test))
      continue()
    endif()
    set(donor "")
    if(type STREQUAL "EXECUTABLE")
      if(uses_gtest AND uses_qt)
        set(donor tamrel_pch_qt_test)
      elseif(uses_gtest)
        set(donor tamrel_pch_test)
      elseif(uses_qt)
        # Qt's -fPIC comes after the executable's -fPIE and wins.
        set(donor tamrel_pch_qt)
      endif()
    elseif(uses_qt)
      set(donor tamrel_pch_qt)
    else()
      set(donor tamrel_pch_lib)
    endif()
    if(donor)
      target_precompile_headers(${target} REUSE_FROM ${donor})
    endif()
  endforeach()
endfunction()
