# Build speed for the development, test, benchmark and fuzz builds. Their presets
# switch these on; the release build keeps the toolchain's own defaults.
#
# GLIMMERBOX_COMPILER_CACHE: compile through ccache, whose cache lives outside the
#   tree (~/.cache/ccache). Paths under the source tree reach the compiler relative
#   to the build folder (CCACHE_BASEDIR), and debug info names the tree ".", so a
#   clone at another path, or a build folder made anew, reuses the same entries.
# GLIMMERBOX_LINKER: the linker the compiler driver runs (-fuse-ld=), e.g. mold.
# GLIMMERBOX_PRECOMPILED_HEADERS: the headers that nearly every file includes and
#   that take most of its compile time (nlohmann json, the standard library's
#   common parts, and in the tests GoogleTest and GoogleMock) are compiled once per
#   build, on a small target of their own, and every module and test program
#   reuses that precompiled header (gbx_precompiled_headers below).
option(GLIMMERBOX_COMPILER_CACHE "Compile through ccache (Debian package ccache)" OFF)
set(GLIMMERBOX_LINKER "" CACHE STRING "Linker for -fuse-ld= (e.g. mold); empty: the compiler's default")
option(GLIMMERBOX_PRECOMPILED_HEADERS "Precompile the common heavy headers once per build (GCC)" OFF)

if(GLIMMERBOX_COMPILER_CACHE)
  find_program(GBX_CCACHE ccache)
  if(NOT GBX_CCACHE)
    message(FATAL_ERROR "GLIMMERBOX_COMPILER_CACHE needs ccache: install Debian's ccache (scripts/setup does) "
                        "or configure with -DGLIMMERBOX_COMPILER_CACHE=OFF")
  endif()
  set(ccache_settings "CCACHE_BASEDIR=${PROJECT_SOURCE_DIR}")
  if(GLIMMERBOX_PRECOMPILED_HEADERS)
    # What ccache needs to cache files compiled with a precompiled header: the
    # header is made just before them, and it hides their macros from ccache.
    list(APPEND ccache_settings "CCACHE_SLOPPINESS=pch_defines,time_macros,include_file_mtime,include_file_ctime")
  endif()
  foreach(lang C CXX)
    # A launcher given on the command line wins.
    if(NOT CMAKE_${lang}_COMPILER_LAUNCHER)
      set(CMAKE_${lang}_COMPILER_LAUNCHER env ${ccache_settings} "${GBX_CCACHE}")
    endif()
  endforeach()
  add_compile_options("-fdebug-prefix-map=${PROJECT_SOURCE_DIR}=.")
endif()

if(GLIMMERBOX_LINKER)
  find_program(GBX_LINKER_PROGRAM NAMES "ld.${GLIMMERBOX_LINKER}" "${GLIMMERBOX_LINKER}")
  if(NOT GBX_LINKER_PROGRAM)
    message(FATAL_ERROR "GLIMMERBOX_LINKER=${GLIMMERBOX_LINKER}, but no such linker is installed "
                        "(scripts/setup installs mold); configure with -DGLIMMERBOX_LINKER= for the default")
  endif()
  add_link_options("-fuse-ld=${GLIMMERBOX_LINKER}")
endif()

set(gbx_common_headers
  <algorithm> <chrono> <cstdint> <expected> <filesystem> <fstream> <functional> <map> <memory>
  <mutex> <optional> <sstream> <stdexcept> <string> <string_view> <thread> <utility> <vector>
  <nlohmann/json.hpp>)

if(GLIMMERBOX_PRECOMPILED_HEADERS)
  set(gbx_pch_anchor "${PROJECT_BINARY_DIR}/precompiled_headers/anchor.cpp")
  file(CONFIGURE OUTPUT "${gbx_pch_anchor}" CONTENT "// Compiled only for the precompiled header it carries.\n")
  # The header and every file that uses it are compiled with -pthread (some
  # libraries' flags bring it, others' do not): GCC refuses a precompiled header
  # made with other predefined macros.
  add_library(gbx_pch_program OBJECT "${gbx_pch_anchor}")
  target_link_libraries(gbx_pch_program PRIVATE nlohmann_json::nlohmann_json gbx_warnings)
  target_compile_options(gbx_pch_program PRIVATE -pthread)
  target_precompile_headers(gbx_pch_program PRIVATE ${gbx_common_headers})
  if(GLIMMERBOX_BUILD_TESTS)
    add_library(gbx_pch_tests OBJECT "${gbx_pch_anchor}")
    target_link_libraries(gbx_pch_tests PRIVATE nlohmann_json::nlohmann_json GTest::gtest GTest::gmock gbx_warnings)
    target_compile_options(gbx_pch_tests PRIVATE -pthread)
    target_precompile_headers(gbx_pch_tests PRIVATE ${gbx_common_headers} <gtest/gtest.h> <gmock/gmock.h>)
  endif()
endif()

# gbx_precompiled_headers(target program|tests): the target reuses that set.
function(gbx_precompiled_headers target set)
  if(GLIMMERBOX_PRECOMPILED_HEADERS)
    target_compile_options(${target} PRIVATE -pthread)
    target_precompile_headers(${target} REUSE_FROM gbx_pch_${set})
  endif()
endfunction()
