// SPDX-License-Identifier: MIT
// Standard input, output and error closed when the command starts.
#pragma once

namespace quorvin::host {

// Opens /dev/null on each of standard input, output and error that is
// closed, so that no file the command opens later takes its number (an
// output file on descriptor 2 would receive the messages), and remembers
// which were closed. Ends the process when /dev/null cannot be opened.
void fillClosedStandardStreams();

// Whether descriptor fd (0, 1 or 2) was closed at start: data read from it
// or written to it would be lost in /dev/null.
bool closedAtStart(int fd);

// Reports "quorvin: stdout: Bad file descriptor" when standard output was
// closed at start, and returns true then: data or a listing written to it
// would be lost.
bool refuseClosedStdout();

}  // namespace quorvin::host
