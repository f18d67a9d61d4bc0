# SPDX-License-Identifier: MIT
# Runs the streaming example on INPUT, expands its output with the LZW file
# library through HOST and compares; then checks that the guide GUIDE
# (doc/c-api.md) shows each example exactly as it is in EXAMPLES (but for
# its licence line).
file(MAKE_DIRECTORY ${WORK})
execute_process(COMMAND ${PROGRAM} INPUT_FILE ${INPUT} OUTPUT_FILE ${WORK}/packed RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "the streaming example failed: ${status}")
endif()
execute_process(COMMAND ${HOST} call lzw 0 ${WORK}/packed ${WORK}/restored OUTPUT_QUIET RESULT_VARIABLE status)
file(READ ${INPUT} original HEX)
file(READ ${WORK}/restored restored HEX)
if(NOT status EQUAL 0 OR NOT original STREQUAL restored)
  message(FATAL_ERROR "the streaming example's output does not expand to its input")
endif()
file(READ ${GUIDE} guide)
foreach(example one_shot.c stream.cpp)
  file(READ ${EXAMPLES}/${example} text)
  # The licence line heads the file, not the guide's copy.
  string(REGEX REPLACE "^[^\n]*SPDX-License-Identifier[^\n]*\n" "" text "${text}")
  string(FIND "${guide}" "${text}" at)
  if(at EQUAL -1)
    message(FATAL_ERROR "${GUIDE} does not show examples/${example} as it is")
  endif()
endforeach()
