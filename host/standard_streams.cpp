// SPDX-License-Identifier: MIT
// The standard streams closed at start, each given /dev/null.
#include "host/standard_streams.h"

#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "host/file_job.h"
#include "host/platform.h"

namespace quorvin::host {

namespace {

// Bit fd set for each standard descriptor found closed; written once
// before any thread runs.
unsigned closedStreams = 0;

}  // namespace

void fillClosedStandardStreams()
{
    for (int fd = STDIN_FILENO; fd <= STDERR_FILENO; ++fd) {
        if (!descriptorClosed(fd)) continue;
        closedStreams |= 1u << fd;
        int opened = openNullDevice(fd != STDIN_FILENO);
        // With /dev/null missing, nothing may take the number either.
        if (opened < 0 || opened != fd) std::_Exit(kStatusError);
    }
}

bool closedAtStart(int fd)
{
    return fd >= STDIN_FILENO && fd <= STDERR_FILENO && (closedStreams & (1u << fd)) != 0;
}

bool refuseClosedStdout()
{
    if (!closedAtStart(STDOUT_FILENO)) return false;
    reportError("stdout", std::strerror(EBADF));
    return true;
}

}  // namespace quorvin::host
