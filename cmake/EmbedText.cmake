# SPDX-License-Identifier: MIT
# Writes the --help part of the usage source INPUT (see UsageText.cmake) as
# a C++ header OUTPUT that defines the string constant NAME, so that a
# program can print a text kept in one place.
include(${CMAKE_CURRENT_LIST_DIR}/UsageText.cmake)
quorvin_read_usage(${INPUT} text unused)
string(REPLACE "\\" "\\\\" text "${text}")
string(REPLACE "\"" "\\\"" text "${text}")
string(REPLACE "\n" "\\n\"\n    \"" text "${text}")
file(WRITE ${OUTPUT} "// Generated from ${INPUT}; edit that file instead.\n#pragma once\n\nconstexpr const char* ${NAME} =\n    \"${text}\";\n")
