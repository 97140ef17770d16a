# gbx_embed_files(TARGET name NAMESPACE ns FILES path...): compiles files into a
# static library as byte arrays, with a lookup table by file name relative to
# the current source folder. Nothing is read from disk at run time.
function(gbx_embed_files)
  cmake_parse_arguments(E "" "TARGET;NAMESPACE;BASE" "FILES" ${ARGN})
  if(NOT E_BASE)
    set(E_BASE "${CMAKE_CURRENT_SOURCE_DIR}")
  endif()
  set(out_dir "${CMAKE_CURRENT_BINARY_DIR}/${E_TARGET}")
  set(out_cpp "${out_dir}/embedded.cpp")
  set(abs_files "")
  foreach(f IN LISTS E_FILES)
    get_filename_component(abs "${f}" ABSOLUTE BASE_DIR "${E_BASE}")
    list(APPEND abs_files "${abs}")
  endforeach()
  string(REPLACE ";" "|" files_arg "${abs_files}")
  add_custom_command(
    OUTPUT "${out_cpp}"
    COMMAND ${CMAKE_COMMAND} -DOUT=${out_cpp} -DNAMESPACE=${E_NAMESPACE} -DBASE=${E_BASE}
            "-DFILES=${files_arg}" -P "${PROJECT_SOURCE_DIR}/cmake/EmbedFilesScript.cmake"
    DEPENDS ${abs_files} "${PROJECT_SOURCE_DIR}/cmake/EmbedFilesScript.cmake"
    COMMENT "Embedding files for ${E_TARGET}"
    VERBATIM)
  add_library(${E_TARGET} STATIC "${out_cpp}")
  target_include_directories(${E_TARGET} PUBLIC "${PROJECT_SOURCE_DIR}/src")
endfunction()
