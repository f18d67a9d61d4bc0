# SPDX-License-Identifier: MIT
# Reads the dynamic symbols that LIBRARY defines with readelf --dyn-syms
# (READELF) and fails unless they are
#   with ENTRY given: that entry function and nothing else;
#   with HEADER given: exactly the functions that HEADER declares with
#   QUORVIN_EXPORT, each with a version node QUORVIN_<release> (none at the
#   base version);
#   with HIDDEN given: no symbol whose name matches that expression (a
#   shared object that links libquorvin.a exports none of its functions).
cmake_policy(VERSION 3.20)
execute_process(COMMAND ${READELF} --dyn-syms --wide ${LIBRARY}
                OUTPUT_VARIABLE table RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "readelf failed on ${LIBRARY}")
endif()
string(REGEX MATCHALL "[^\n]+" lines "${table}")
set(exported)
set(unversioned)
foreach(line IN LISTS lines)
  # Num: Value Size Type Bind Vis Ndx Name
  string(REGEX REPLACE "^ +" "" line "${line}")
  string(REGEX REPLACE " +" ";" fields "${line}")
  list(LENGTH fields count)
  if(count LESS 8)
    continue()
  endif()
  list(GET fields 4 bind)
  list(GET fields 6 section)
  list(GET fields 7 name)
  if(section STREQUAL "UND" OR NOT bind MATCHES "^(GLOBAL|WEAK)$")
    continue()
  endif()
  if(section STREQUAL "ABS" AND name MATCHES "^QUORVIN_")
    continue()  # the definition of a version node
  endif()
  if(name MATCHES "^([A-Za-z_0-9]+)@@?(.*)$")
    set(name ${CMAKE_MATCH_1})
    if(NOT CMAKE_MATCH_2 MATCHES "^QUORVIN_[0-9]+(\\.[0-9]+)*$")
      message(FATAL_ERROR "${LIBRARY} exports ${name} at the version '${CMAKE_MATCH_2}', not at a release node")
    endif()
  else()
    list(APPEND unversioned ${name})
  endif()
  list(APPEND exported ${name})
endforeach()

if(DEFINED HIDDEN)
  list(FILTER exported INCLUDE REGEX "${HIDDEN}")
  if(exported)
    message(FATAL_ERROR "${LIBRARY} exports '${exported}'")
  endif()
  return()
endif()

if(DEFINED ENTRY)
  if(NOT exported STREQUAL ENTRY)
    message(FATAL_ERROR "${LIBRARY} exports '${exported}', expected '${ENTRY}' alone")
  endif()
  return()
endif()

if(unversioned)
  message(FATAL_ERROR "${LIBRARY} exports '${unversioned}' without a version node")
endif()
file(STRINGS ${HEADER} declarations REGEX "^QUORVIN_EXPORT ")
set(declared)
foreach(declaration IN LISTS declarations)
  if(NOT declaration MATCHES "([A-Za-z_0-9]+)\\(")
    message(FATAL_ERROR "no function name in '${declaration}'")
  endif()
  list(APPEND declared ${CMAKE_MATCH_1})
endforeach()
set(missing ${declared})
list(REMOVE_ITEM missing ${exported})
set(extra ${exported})
list(REMOVE_ITEM extra ${declared})
if(missing OR extra OR NOT declared)
  message(FATAL_ERROR "${LIBRARY}: declared in ${HEADER} but not exported: '${missing}'; "
                      "exported but not declared: '${extra}'")
endif()
list(LENGTH exported count)
message(STATUS "${count} exports, each with a QUORVIN_ version node")
