# SPDX-License-Identifier: MIT
# Writes the manual page OUTPUT of the host command from the same usage
# source as its --help (INPUT, see UsageText.cmake).
include(${CMAKE_CURRENT_LIST_DIR}/UsageText.cmake)
quorvin_read_usage(${INPUT} unused text)
file(WRITE ${OUTPUT} ".TH QUORVIN 1 \"\" \"Quorvin ${VERSION}\" \"User Commands\"\n${text}")
