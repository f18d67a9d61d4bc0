# SPDX-License-Identifier: MIT
# Run by cmake --install: writes QUORVIN_PC_OUT, the pkg-config file
# QUORVIN_PC_IN with its prefix line set to the prefix of this install
# (CMAKE_INSTALL_PREFIX, which --prefix sets; DESTDIR is not part of it).
file(READ "${QUORVIN_PC_IN}" text)
string(REGEX REPLACE "(^|\n)prefix=[^\n]*" "\\1prefix=${CMAKE_INSTALL_PREFIX}" text "${text}")
file(WRITE "${QUORVIN_PC_OUT}" "${text}")
