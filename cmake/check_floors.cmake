# The test "floors": every folder of src/ but apps is a floor of
# cmake/floors.cmake, and every #include "..." of a floor's sources (its
# unit tests aside) names a header of the floor itself, of a floor it
# uses, or one of the code-free headers it may include. Catches what a link
# cannot: an arrow to a header that holds only types or inline code.
#
#   cmake -DTOVRA_SRC=<the src folder> -P cmake/check_floors.cmake
cmake_minimum_required(VERSION 3.20)
include(${CMAKE_CURRENT_LIST_DIR}/floors.cmake)

set(faults)
file(GLOB folders LIST_DIRECTORIES true RELATIVE ${TOVRA_SRC} ${TOVRA_SRC}/*)
foreach(folder ${folders})
  if(IS_DIRECTORY ${TOVRA_SRC}/${folder} AND NOT folder STREQUAL "apps"
     AND NOT folder IN_LIST TOVRA_FLOORS)
    string(APPEND faults "\n  src/${folder} is no floor of cmake/floors.cmake")
  endif()
endforeach()

foreach(floor ${TOVRA_FLOORS})
  set(allowed ${floor} ${TOVRA_FLOOR_USES_${floor}})
  file(GLOB files ${TOVRA_SRC}/${floor}/*.h ${TOVRA_SRC}/${floor}/*.cc)
  list(FILTER files EXCLUDE REGEX "_test\\.cc$")
  foreach(file ${files})
    file(STRINGS ${file} lines REGEX "^[ \t]*#[ \t]*include[ \t]*\"")
    foreach(line ${lines})
      string(REGEX REPLACE "^[ \t]*#[ \t]*include[ \t]*\"([^\"]*)\".*" "\\1" header "${line}")
      string(REGEX MATCH "^[^/]*/" to "${header}")
      string(REGEX REPLACE "/$" "" to "${to}")
      if(NOT to IN_LIST allowed AND NOT header IN_LIST TOVRA_FLOOR_HEADERS_${floor})
        file(RELATIVE_PATH shown ${TOVRA_SRC}/.. ${file})
        string(REPLACE ";" " " uses "${TOVRA_FLOOR_USES_${floor}}")
        string(APPEND faults "\n  ${shown} includes \"${header}\": ${floor} uses ${uses}")
      endif()
    endforeach()
  endforeach()
endforeach()

if(faults)
  message(FATAL_ERROR "An arrow that runs against the floors:${faults}")
endif()
string(REPLACE ";" " " floors "${TOVRA_FLOORS}")
message(STATUS "The floors hold: ${floors}")
