# Adds every immediate subfolder that has a CMakeLists.txt, in name order, so a new
# module folder joins the build without editing its parent.
function(gbx_add_subdirectories)
  file(GLOB children LIST_DIRECTORIES true RELATIVE "${CMAKE_CURRENT_SOURCE_DIR}" "${CMAKE_CURRENT_SOURCE_DIR}/*")
  list(SORT children)
  foreach(child IN LISTS children)
    if(IS_DIRECTORY "${CMAKE_CURRENT_SOURCE_DIR}/${child}" AND EXISTS "${CMAKE_CURRENT_SOURCE_DIR}/${child}/CMakeLists.txt")
      add_subdirectory(${child})
    endif()
  endforeach()
endfunction()

# A module library: gbx_module(NAME gbx_core SOURCES a.cpp b.cpp LIBS ...).
# Headers are included as "core/task.hpp", "host/bridge/bridge.hpp" and so on.
function(gbx_module)
  cmake_parse_arguments(M "" "NAME" "SOURCES;LIBS" ${ARGN})
  add_library(${M_NAME} STATIC ${M_SOURCES})
  target_include_directories(${M_NAME} PUBLIC "${PROJECT_SOURCE_DIR}/src" "${PROJECT_BINARY_DIR}/generated")
  target_link_libraries(${M_NAME} PUBLIC ${M_LIBS} PRIVATE gbx_warnings)
endfunction()
