# SPDX-License-Identifier: MIT
# What the cross builds with Debian's cross compilers share: the toolchain
# file that includes this sets QUORVIN_CROSS_TRIPLE (the compilers' prefix
# and the folder of the target's libraries below /usr) and
# CMAKE_SYSTEM_PROCESSOR, which names the qemu user emulator that programs
# of the build (tests, test discovery) run under.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_C_COMPILER ${QUORVIN_CROSS_TRIPLE}-gcc)
set(CMAKE_CXX_COMPILER ${QUORVIN_CROSS_TRIPLE}-g++)
set(CMAKE_FIND_ROOT_PATH /usr/${QUORVIN_CROSS_TRIPLE})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
set(CMAKE_CROSSCOMPILING_EMULATOR qemu-${CMAKE_SYSTEM_PROCESSOR} -L /usr/${QUORVIN_CROSS_TRIPLE})
