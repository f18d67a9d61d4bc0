# SPDX-License-Identifier: MIT
# Reads the usage source INPUT of the host command into two texts: HELP,
# the --help text, and MAN, the body of the manual page.
#
# The source is plain text with marker lines:
#   @section NAME   a section of the manual page (its text: manual only)
#   @help           the lines that follow go to --help only
#   @man            ... to the manual page only
#   @both           ... to both
#   @windows        ... to --help only, and only when WINDOWS is true (a
#                   build for Windows): what differs there
# The manual page keeps the lines as they are, in no-fill mode, so that it
# reads as the terminal does; only the NAME section is filled.
cmake_policy(VERSION 3.20)
function(quorvin_read_usage input help_var man_var)
  file(READ ${input} text)
  # List separators and brackets would upset the list of lines.
  string(REPLACE ";" "@semicolon@" text "${text}")
  string(REPLACE "[" "@open@" text "${text}")
  string(REPLACE "]" "@close@" text "${text}")
  string(REGEX REPLACE "\n$" "" text "${text}")
  string(REPLACE "\n" ";" lines "${text}")
  set(help "")
  set(man "")
  set(target man)
  set(section "")
  foreach(line IN LISTS lines)
    if(line MATCHES "^@section (.*)$")
      if(section AND NOT section STREQUAL "NAME")
        string(APPEND man ".fi\n")
      endif()
      set(section "${CMAKE_MATCH_1}")
      string(APPEND man ".SH ${section}\n")
      if(NOT section STREQUAL "NAME")
        string(APPEND man ".nf\n")
      endif()
      set(target man)
    elseif(line MATCHES "^@(help|man|both|windows)$")
      set(target ${CMAKE_MATCH_1})
    elseif(target STREQUAL "windows")
      if(WINDOWS)
        string(APPEND help "${line}\n")
      endif()
    else()
      if(target STREQUAL "help" OR target STREQUAL "both")
        string(APPEND help "${line}\n")
      endif()
      if(target STREQUAL "man" OR target STREQUAL "both")
        # roff: backslashes, minus signs, and lines that would be requests.
        string(REPLACE "\\" "\\e" line "${line}")
        string(REPLACE "-" "\\-" line "${line}")
        if(line MATCHES "^[.']")
          set(line "\\&${line}")
        endif()
        if(line STREQUAL "")
          set(line ".sp")
        endif()
        string(APPEND man "${line}\n")
      endif()
    endif()
  endforeach()
  if(section AND NOT section STREQUAL "NAME")
    string(APPEND man ".fi\n")
  endif()
  foreach(var help man)
    string(REPLACE "@semicolon@" ";" ${var} "${${var}}")
    string(REPLACE "@open@" "[" ${var} "${${var}}")
    string(REPLACE "@close@" "]" ${var} "${${var}}")
  endforeach()
  set(${help_var} "${help}" PARENT_SCOPE)
  set(${man_var} "${man}" PARENT_SCOPE)
endfunction()
