# Writes the text file INPUT as a C++ header OUTPUT that defines the string
# constant NAME, so that a program can print a text kept in one place.
file(READ ${INPUT} text)
string(REPLACE "\\" "\\\\" text "${text}")
string(REPLACE "\"" "\\\"" text "${text}")
string(REPLACE "\n" "\\n\"\n    \"" text "${text}")
file(WRITE ${OUTPUT} "// Generated from ${INPUT}; edit that file instead.\n#pragma once\n\nconstexpr const char* ${NAME} =\n    \"${text}\";\n")
