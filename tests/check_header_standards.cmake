# SPDX-License-Identifier: MIT
# Compiles each public header alone with C_COMPILER from C89 to C17 and with
# CXX_COMPILER from C++98 to C++20 (quorvin/quorvin.hpp from C++20, and
# below it checks that the header stops with its message), with INCLUDES
# (a |-separated list) on the include path, in WORK.
cmake_policy(VERSION 3.20)
string(REPLACE "|" ";" includes "${INCLUDES}")
list(TRANSFORM includes PREPEND "-I")
file(MAKE_DIRECTORY ${WORK})
set(failures)

# compile(COMPILER STANDARD HEADER SUFFIX): status and output of compiling
# a file that includes HEADER, in result and output.
function(compile compiler standard header suffix)
  string(MAKE_C_IDENTIFIER "${header}_${standard}" name)
  file(WRITE ${WORK}/${name}.${suffix} "#include <${header}>\nint main(void) { return 0; }\n")
  execute_process(COMMAND ${compiler} -std=${standard} -pedantic-errors -Wall -Wextra -Werror ${includes}
                          -fsyntax-only ${WORK}/${name}.${suffix}
                  RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE out)
  set(result ${status} PARENT_SCOPE)
  set(output "${out}" PARENT_SCOPE)
endfunction()

foreach(header quorvin/api.h quorvin/quorvin.h)
  foreach(standard c89 c99 c11 c17)
    compile(${C_COMPILER} ${standard} ${header} c)
    if(NOT result EQUAL 0)
      list(APPEND failures "${header} in ${standard} (${result}):\n${output}")
    endif()
  endforeach()
endforeach()
foreach(header quorvin/api.h quorvin/quorvin.h quorvin/quorvin.hpp)
  foreach(standard c++98 c++11 c++14 c++17 c++20)
    compile(${CXX_COMPILER} ${standard} ${header} cpp)
    if(header STREQUAL "quorvin/quorvin.hpp" AND NOT standard STREQUAL "c++20")
      if(result EQUAL 0 OR NOT output MATCHES "quorvin/quorvin.hpp needs C\\+\\+20")
        list(APPEND failures "${header} in ${standard} does not stop with its message:\n${output}")
      endif()
    elseif(NOT result EQUAL 0)
      list(APPEND failures "${header} in ${standard} (${result}):\n${output}")
    endif()
  endforeach()
endforeach()
if(failures)
  list(JOIN failures "\n" text)
  message(FATAL_ERROR "${text}")
endif()
