# SPDX-License-Identifier: MIT
# Compiles a file that includes HEADER with the include paths INCLUDES (a
# list joined by "|") of a layer's target, as a source file of that layer
# would, and fails unless the compiler does what EXPECT says: "allowed"
# (it compiles) or "refused" (the header is not found).
cmake_policy(VERSION 3.20)
file(MAKE_DIRECTORY ${WORK})
file(WRITE ${WORK}/probe.cpp "#include \"${HEADER}\"\n")
string(REPLACE "|" ";" includes "${INCLUDES}")
set(flags)
foreach(dir IN LISTS includes)
  list(APPEND flags -I${dir})
endforeach()
execute_process(COMMAND ${COMPILER} -std=c++20 -fsyntax-only ${flags} ${WORK}/probe.cpp
                RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE out)
string(FIND "${out}" "${HEADER}" named)
if(EXPECT STREQUAL "allowed" AND NOT status EQUAL 0)
  message(FATAL_ERROR "including ${HEADER} failed with the include paths ${includes}:\n${out}")
elseif(EXPECT STREQUAL "refused" AND status EQUAL 0)
  message(FATAL_ERROR "${HEADER} was found with the include paths ${includes}")
elseif(EXPECT STREQUAL "refused" AND named EQUAL -1)
  message(FATAL_ERROR "including ${HEADER} failed, but not for want of the header:\n${out}")
endif()
