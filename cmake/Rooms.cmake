# A folder split into rooms, each a library, with arrows only downward: a room
# may include its own headers and those of the rooms it names as below it, never
# a room above it or the folder's top. The build checks every include of a room's
# files against that list before it compiles the room, so an upward include
# stops the build with the file and the line; the room's library links only the
# rooms below it, so an upward call also fails to link in the room's tests.
#
# gbx_room(FOLDER ui/controller ROOM view BELOW text SOURCES ... LIBS ...) builds
# gbx_ui_controller_view from src/ui/controller/view. BELOW names every room the
# room may include, not only the nearest.
function(gbx_room)
  cmake_parse_arguments(R "" "FOLDER;ROOM" "BELOW;SOURCES;LIBS" ${ARGN})
  string(REPLACE "/" "_" folder_name "${R_FOLDER}")
  set(target "gbx_${folder_name}_${R_ROOM}")
  gbx_module(NAME ${target} SOURCES ${R_SOURCES} LIBS ${R_LIBS})

  file(GLOB room_files CONFIGURE_DEPENDS
    "${PROJECT_SOURCE_DIR}/src/${R_FOLDER}/${R_ROOM}/*.hpp"
    "${PROJECT_SOURCE_DIR}/src/${R_FOLDER}/${R_ROOM}/*.cpp")
  set(stamp "${CMAKE_CURRENT_BINARY_DIR}/${target}.includes-checked")
  string(REPLACE ";" "|" files_arg "${room_files}")
  string(REPLACE ";" "|" below_arg "${R_BELOW}")
  add_custom_command(
    OUTPUT "${stamp}"
    COMMAND ${CMAKE_COMMAND} "-DFOLDER=${R_FOLDER}" "-DROOM=${R_ROOM}" "-DBELOW=${below_arg}"
            "-DFILES=${files_arg}" "-DSTAMP=${stamp}" -P "${PROJECT_SOURCE_DIR}/cmake/CheckRoomIncludes.cmake"
    DEPENDS ${room_files} "${PROJECT_SOURCE_DIR}/cmake/CheckRoomIncludes.cmake"
    COMMENT "Checking that ${R_FOLDER}/${R_ROOM} includes only the rooms below it"
    VERBATIM)
  add_custom_target(${target}_includes DEPENDS "${stamp}")
  add_dependencies(${target} ${target}_includes)
endfunction()
