# SPDX-License-Identifier: MIT
# Cross build for s390x-linux-gnu with Debian's cross compiler; programs of the
# build (tests, test discovery) run under qemu-s390x.
set(QUORVIN_CROSS_TRIPLE s390x-linux-gnu)
set(CMAKE_SYSTEM_PROCESSOR s390x)
include(${CMAKE_CURRENT_LIST_DIR}/cross-debian.cmake)
