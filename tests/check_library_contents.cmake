# SPDX-License-Identifier: MIT
# Fails unless the symbol table of the file library LIBRARY (read with NM,
# demangled) holds no symbol that matches FORBIDDEN: each file library is
# made of the frame, its entry file and its one codec, and starts no
# thread.
cmake_policy(VERSION 3.20)
execute_process(COMMAND ${NM} -C ${LIBRARY} OUTPUT_VARIABLE table RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "nm failed on ${LIBRARY}")
endif()
string(REGEX MATCHALL "[^\n]*(${FORBIDDEN})[^\n]*" found "${table}")
if(found)
  list(JOIN found "\n  " text)
  message(FATAL_ERROR "${LIBRARY} holds code that is not its own:\n  ${text}")
endif()
string(REGEX MATCHALL "[^\n]+" lines "${table}")
list(LENGTH lines count)
if(count LESS 10)
  message(FATAL_ERROR "${LIBRARY} has no symbol table to check (${count} symbols)")
endif()
