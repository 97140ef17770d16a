# Build speed for the development, test, benchmark and fuzz builds. Their presets
# switch these on; the release build keeps the toolchain's own defaults.
#
# GLIMMERBOX_COMPILER_CACHE: compile through ccache, whose cache lives outside the
#   tree (~/.cache/ccache). Paths under the source tree reach the compiler relative
#   to the build folder (CCACHE_BASEDIR), and debug info names the tree ".", so a
#   clone at another path, or a build folder made anew, reuses the same entries.
# GLIMMERBOX_LINKER: the linker the compiler driver runs (-fuse-ld=), e.g. mold.
# GLIMMERBOX_UNITY_TESTS: each test program is compiled as a few unity files
#   (several test sources each) with less debug information (-g1): the test
#   sources are many small files over the same heavy headers (GoogleTest,
#   nlohmann json, the rigs), so most of their compile time was the headers,
#   parsed again for every file. The program's own modules keep one object per
#   file and full debug information. Measured: a precompiled header for every
#   file made the modules slower (each small file loads a 127 MB header), so
#   there is none.
option(GLIMMERBOX_COMPILER_CACHE "Compile through ccache (Debian package ccache)" OFF)
set(GLIMMERBOX_LINKER "" CACHE STRING "Linker for -fuse-ld= (e.g. mold); empty: the compiler's default")
option(GLIMMERBOX_UNITY_TESTS "Compile test programs as unity files, with -g1" OFF)

if(GLIMMERBOX_COMPILER_CACHE)
  find_program(GBX_CCACHE ccache)
  if(NOT GBX_CCACHE)
    message(FATAL_ERROR "GLIMMERBOX_COMPILER_CACHE needs ccache: install Debian's ccache (scripts/setup does) "
                        "or configure with -DGLIMMERBOX_COMPILER_CACHE=OFF")
  endif()
  set(ccache_settings "CCACHE_BASEDIR=${PROJECT_SOURCE_DIR}")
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

# gbx_unity_test(target): the test program is compiled as unity files of up to
# eight of its sources, in the order given. The unity files name the sources
# relative to the tree, not by absolute path (as CMake's own UNITY_BUILD does),
# so a clone at another path reuses the compiler cache's entries for them.
function(gbx_unity_test target)
  if(NOT GLIMMERBOX_UNITY_TESTS)
    return()
  endif()
  get_target_property(sources ${target} SOURCES)
  set(unity_files "")
  set(batch "")
  set(in_batch 0)
  foreach(source IN LISTS sources)
    if(NOT source MATCHES "\\.cpp$")
      continue()
    endif()
    get_filename_component(absolute "${source}" ABSOLUTE BASE_DIR "${CMAKE_CURRENT_SOURCE_DIR}")
    file(RELATIVE_PATH relative "${PROJECT_SOURCE_DIR}" "${absolute}")
    string(APPEND batch "#include \"${relative}\"\n")
    set_source_files_properties("${source}" PROPERTIES HEADER_FILE_ONLY ON)
    math(EXPR in_batch "${in_batch} + 1")
    if(in_batch EQUAL 8)
      list(LENGTH unity_files index)
      set(unity_file "${CMAKE_CURRENT_BINARY_DIR}/${target}_unity/unity_${index}.cpp")
      file(CONFIGURE OUTPUT "${unity_file}" CONTENT "${batch}" @ONLY)
      list(APPEND unity_files "${unity_file}")
      set(batch "")
      set(in_batch 0)
    endif()
  endforeach()
  if(in_batch GREATER 0)
    list(LENGTH unity_files index)
    set(unity_file "${CMAKE_CURRENT_BINARY_DIR}/${target}_unity/unity_${index}.cpp")
    file(CONFIGURE OUTPUT "${unity_file}" CONTENT "${batch}" @ONLY)
    list(APPEND unity_files "${unity_file}")
  endif()
  target_sources(${target} PRIVATE ${unity_files})
  target_include_directories(${target} PRIVATE "${PROJECT_SOURCE_DIR}")
  # In a unity file a test's own types are no longer the main file's, and GCC
  # warns of each coroutine frame of a header template that holds one.
  target_compile_options(${target} PRIVATE -g1 -Wno-subobject-linkage)
endfunction()
