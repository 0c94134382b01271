# The floors of src/: one library a folder, tovra_<floor>, from the
# folder's sources (its unit tests, *_test.cc, aside), each linking only
# the floors it stands on (the README's "Layout"), so that an arrow that
# runs up a floor, or to a floor beside it, is a link error. src/apps holds
# the main()s and is no floor.
#
# TOVRA_FLOORS is the floors from the bottom up; TOVRA_FLOOR_USES_<floor>
# the floors below it that it may include and link; TOVRA_FLOOR_HEADERS_<floor>
# the headers of another floor, each holding no code, that it may include
# without linking that floor. The build (CMakeLists.txt) and the fuzz
# targets' (fuzz/CMakeLists.txt) make the libraries with tovra_add_floors();
# the test "floors" (cmake/check_floors.cmake) holds every #include of a
# floor's sources to the same table.

set(TOVRA_FLOORS textutil dos process archive records door config upload inspect)
set(TOVRA_FLOOR_USES_textutil)
set(TOVRA_FLOOR_USES_dos textutil)
set(TOVRA_FLOOR_USES_process dos textutil)
# The FILE_ID.DIZ scans of tovra-diz, with libarchive: only tovra-diz (and
# the tests and the fuzz targets) link it, never the door.
set(TOVRA_FLOOR_USES_archive process dos textutil)
set(TOVRA_FLOOR_USES_records dos textutil)
set(TOVRA_FLOOR_USES_door dos textutil)
# The configuration fills the door kit's settings, a header of the kit's
# own: nothing of the kit or the caller's line.
set(TOVRA_FLOOR_USES_config records dos textutil)
set(TOVRA_FLOOR_HEADERS_config door/kit_settings.h)
set(TOVRA_FLOOR_USES_upload config door records process dos textutil)
# tovra-inspect check tries the upload tester as the door runs it.
set(TOVRA_FLOOR_USES_inspect config records process dos textutil)

# Makes the library of every floor, in TOVRA_FLOORS' order, from the
# sources under TOVRA_SRC (the src/ folder), with the libraries of other
# projects that a floor needs: libtelnet for the door's telnet: line,
# libarchive for the scans, nlohmann_json for tovra-inspect's JSON,
# libcrypto (OpenSSL) for the SHA-256 of the duplicate check by content.
function(tovra_add_floors)
  find_library(TELNET_LIBRARY telnet REQUIRED)
  find_package(LibArchive REQUIRED)
  find_package(nlohmann_json 3 REQUIRED)
  find_package(OpenSSL REQUIRED COMPONENTS Crypto)
  set(below)
  foreach(floor ${TOVRA_FLOORS})
    file(GLOB sources CONFIGURE_DEPENDS ${TOVRA_SRC}/${floor}/*.cc)
    list(FILTER sources EXCLUDE REGEX "_test\\.cc$")
    add_library(tovra_${floor} STATIC ${sources})
    target_include_directories(tovra_${floor} PUBLIC ${TOVRA_SRC})
    foreach(used ${TOVRA_FLOOR_USES_${floor}})
      if(NOT used IN_LIST below)
        message(FATAL_ERROR "floor ${floor} uses ${used}, which is no floor below it")
      endif()
      target_link_libraries(tovra_${floor} PUBLIC tovra_${used})
    endforeach()
    list(APPEND below ${floor})
  endforeach()
  target_link_libraries(tovra_door PUBLIC ${TELNET_LIBRARY})
  target_link_libraries(tovra_archive PUBLIC LibArchive::LibArchive)
  target_link_libraries(tovra_records PUBLIC OpenSSL::Crypto)
  target_link_libraries(tovra_inspect PUBLIC nlohmann_json::nlohmann_json)
endfunction()
