# The one place for compile flags: every target links torvane_common.
option(TORVANE_WERROR "Treat warnings as errors" OFF)
set(TORVANE_SANITIZE "" CACHE STRING "Sanitizer build: '', 'address' (address+undefined) or 'thread'")
set_property(CACHE TORVANE_SANITIZE PROPERTY STRINGS "" address thread)

set(CMAKE_CXX_STANDARD 20)
set(CMAKE_CXX_STANDARD_REQUIRED ON)
set(CMAKE_CXX_EXTENSIONS OFF)
if(NOT CMAKE_BUILD_TYPE AND NOT CMAKE_CONFIGURATION_TYPES)
  set(CMAKE_BUILD_TYPE RelWithDebInfo CACHE STRING "Build type" FORCE)
endif()

add_library(torvane_common INTERFACE)
target_compile_features(torvane_common INTERFACE cxx_std_20)
target_compile_options(torvane_common INTERFACE -Wall -Wextra -Wpedantic)
target_compile_definitions(torvane_common INTERFACE
  QT_NO_CAST_FROM_ASCII
  QT_NO_CAST_TO_ASCII
  QT_NO_CAST_FROM_BYTEARRAY
  QT_NO_URL_CAST_FROM_STRING
  QT_NO_NARROWING_CONVERSIONS_IN_CONNECT
  QT_NO_CONTEXTLESS_CONNECT
  QT_NO_FOREACH
  QT_USE_QSTRINGBUILDER)
# GCC 12 at -O3 reports overlapping copies inside std::string's own operator+ (-Wrestrict);
# the report is false and would stop a -Werror release build.
if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU" AND CMAKE_CXX_COMPILER_VERSION VERSION_LESS 13)
  target_compile_options(torvane_common INTERFACE -Wno-restrict)
endif()
if(TORVANE_WERROR)
  target_compile_options(torvane_common INTERFACE -Werror)
endif()
# A build that takes a fraction of the disk (the test command builds four trees): debug
# information as compressed line tables only, so backtraces and sanitizer reports keep their files
# and lines, and relative relocations packed (glibc 2.36). Off for what is installed.
option(TORVANE_COMPACT_BUILD "Compressed line tables as debug information, packed relative relocations" OFF)
if(TORVANE_COMPACT_BUILD)
  target_compile_options(torvane_common INTERFACE -g1 -gz)
  target_link_options(torvane_common INTERFACE -gz)
  # GNU ld's spelling; the clang tree links with lld 14, which has another.
  if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
    target_link_options(torvane_common INTERFACE -Wl,-z,pack-relative-relocs)
  endif()
endif()

if(TORVANE_SANITIZE STREQUAL "address")
  # GCC's flow analysis under sanitizer instrumentation reports std::optional members as
  # maybe-uninitialized; those reports are false and would stop a -Werror build.
  target_compile_options(torvane_common INTERFACE -fsanitize=address,undefined -fno-omit-frame-pointer
    -fno-sanitize-recover=undefined -Wno-maybe-uninitialized)
  target_link_options(torvane_common INTERFACE -fsanitize=address,undefined)
elseif(TORVANE_SANITIZE STREQUAL "thread")
  target_compile_options(torvane_common INTERFACE -fsanitize=thread -fno-omit-frame-pointer -Wno-maybe-uninitialized)
  target_link_options(torvane_common INTERFACE -fsanitize=thread)
elseif(NOT TORVANE_SANITIZE STREQUAL "")
  message(FATAL_ERROR "TORVANE_SANITIZE must be '', 'address' or 'thread'")
endif()

# libFuzzer targets under fuzz/: every target is built with coverage and address + undefined
# checks, so the parsers that the fuzzers reach are instrumented too.
option(TORVANE_FUZZ "Build the libFuzzer targets (clang only)" OFF)
if(TORVANE_FUZZ)
  if(NOT CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
    message(FATAL_ERROR "TORVANE_FUZZ needs clang (e.g. -DCMAKE_CXX_COMPILER=clang++-14)")
  endif()
  if(NOT TORVANE_SANITIZE STREQUAL "")
    message(FATAL_ERROR "TORVANE_FUZZ brings its own sanitizers; leave TORVANE_SANITIZE empty")
  endif()
  target_compile_options(torvane_common INTERFACE -fsanitize=fuzzer-no-link,address,undefined
    -fno-omit-frame-pointer -fno-sanitize-recover=undefined
    -fsanitize-ignorelist=${PROJECT_SOURCE_DIR}/fuzz/ubsan-ignore.txt)
  target_link_options(torvane_common INTERFACE -fsanitize=address,undefined)
endif()
