# SPDX-License-Identifier: MIT
# Fails when a source file under ROOT includes by a relative path
# ("../common/observer.h"): such an include resolves from the file's own
# folder and so passes by the include roots that keep each layer to the
# layers below it. The build folders and web/'s packages are left out.
# In the folders of LAYERS, every quoted include also names its folder
# ("lzss/match_tree.h", not "match_tree.h").
cmake_policy(VERSION 3.20)
string(REPLACE "|" ";" LAYERS "${LAYERS}")
file(GLOB folders LIST_DIRECTORIES true RELATIVE ${ROOT} ${ROOT}/*)
set(sources)
foreach(folder IN LISTS folders)
  if(NOT IS_DIRECTORY ${ROOT}/${folder} OR folder MATCHES "^(build|\\.)")
    continue()
  endif()
  file(GLOB_RECURSE found RELATIVE ${ROOT}
       ${ROOT}/${folder}/*.c ${ROOT}/${folder}/*.cc ${ROOT}/${folder}/*.cpp ${ROOT}/${folder}/*.h
       ${ROOT}/${folder}/*.hpp ${ROOT}/${folder}/*.inc)
  list(FILTER found EXCLUDE REGEX "/node_modules/")
  list(APPEND sources ${found})
endforeach()
set(offences)
foreach(source IN LISTS sources)
  file(STRINGS ${ROOT}/${source} lines REGEX "^[ \t]*#[ \t]*include[ \t]*[\"<]\\.\\.?/")
  string(REGEX REPLACE "/.*" "" folder "${source}")
  if(folder IN_LIST LAYERS)
    file(STRINGS ${ROOT}/${source} bare REGEX "^[ \t]*#[ \t]*include[ \t]*\"[^/\"]*\"")
    list(APPEND lines ${bare})
  endif()
  foreach(line IN LISTS lines)
    string(STRIP "${line}" line)
    string(APPEND offences "\n  ${source}: ${line}")
  endforeach()
endforeach()
list(LENGTH sources count)
if(count LESS 50)
  message(FATAL_ERROR "only ${count} source files found under ${ROOT}")
endif()
if(offences)
  message(FATAL_ERROR "includes by a relative path or without their folder (name the folder):${offences}")
endif()
