# Shared helpers for the folder libraries, their tests and tools.

# Warnings are on for every build; they stop the build only when TM_WERROR is set, as the
# project's own scripts do, so a new compiler's new warning cannot break someone's build.
set(TM_WARNINGS -Wall -Wextra -Wpedantic -Wshadow -Wnon-virtual-dtor)
if(TM_WERROR)
  list(APPEND TM_WARNINGS -Werror)
  # GCC 12 at -O3 reports `"literal" + std::string` as an overlapping copy inside libstdc++, a
  # false positive; it is still shown, but it does not stop a Release build.
  if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU" AND CMAKE_CXX_COMPILER_VERSION VERSION_LESS 13)
    list(APPEND TM_WARNINGS -Wno-error=restrict)
  endif()
endif()

# tm_library(NAME SOURCES ... [DEPS ...]): one static library for one folder.
function(tm_library name)
  cmake_parse_arguments(ARG "" "" "SOURCES;DEPS" ${ARGN})
  add_library(${name} STATIC ${ARG_SOURCES})
  target_include_directories(${name} PUBLIC ${CMAKE_SOURCE_DIR})
  target_compile_options(${name} PRIVATE ${TM_WARNINGS})
  target_link_libraries(${name} PUBLIC ${ARG_DEPS})
endfunction()

# tm_test(NAME SOURCES ... [DEPS ...] [LABELS ...]): a GoogleTest executable registered
# with ctest. Engine tests carry the label "engine" and run again under the sanitizers;
# threading tests carry "engine-threads", which `ctest -L engine` (a regular expression)
# also selects, and run under ThreadSanitizer as well. One label per test: lists do not
# survive test discovery.
function(tm_test name)
  cmake_parse_arguments(ARG "" "" "SOURCES;DEPS;LABELS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_compile_options(${name} PRIVATE ${TM_WARNINGS})
  target_link_libraries(${name} PRIVATE ${ARG_DEPS} GTest::gtest GTest::gtest_main GTest::gmock)
  target_compile_definitions(${name} PRIVATE
    TM_SOURCE_DIR="${CMAKE_SOURCE_DIR}"
    TM_BINARY_DIR="${CMAKE_BINARY_DIR}"
    TM_FIXTURES_DIR="${TM_FIXTURES_DIR}")
  gtest_discover_tests(${name}
    PROPERTIES LABELS "${ARG_LABELS}"
    DISCOVERY_TIMEOUT 60)
endfunction()

# tm_folder(NAME [DEPS ...]): the library of one engine folder and its tests, by convention:
#   *.cpp                    the library (tm_NAME)
#   *_test.cpp               the folder's test binary (tm_NAME_tests, label "engine")
#   *_thread_test.cpp        the threading tests (tm_NAME_thread_tests, label "engine-threads")
# Test-only helpers are named *_testutil.cpp and linked into both test binaries.
function(tm_folder name)
  cmake_parse_arguments(ARG "" "" "DEPS;TEST_DEPS" ${ARGN})
  file(GLOB all_sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  set(lib_sources "")
  set(test_sources "")
  set(thread_sources "")
  set(util_sources "")
  foreach(src ${all_sources})
    if(src MATCHES "_thread_test\\.cpp$")
      list(APPEND thread_sources ${src})
    elseif(src MATCHES "_test\\.cpp$")
      list(APPEND test_sources ${src})
    elseif(src MATCHES "_testutil\\.cpp$")
      list(APPEND util_sources ${src})
    else()
      list(APPEND lib_sources ${src})
    endif()
  endforeach()
  tm_library(tm_${name} SOURCES ${lib_sources} DEPS ${ARG_DEPS})
  if(TM_FUZZ)
    return()
  endif()
  if(test_sources)
    tm_test(tm_${name}_tests SOURCES ${test_sources} ${util_sources}
            DEPS tm_${name} ${ARG_TEST_DEPS} LABELS engine)
  endif()
  if(thread_sources)
    tm_test(tm_${name}_thread_tests SOURCES ${thread_sources} ${util_sources}
            DEPS tm_${name} ${ARG_TEST_DEPS} LABELS engine-threads)
  endif()
endfunction()
