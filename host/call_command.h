// SPDX-License-Identifier: MIT
// quorvin call METHOD_OR_LIBRARY MODE SOURCE DESTINATION: a file library's
// entry function, called as its raw contract says.
#pragma once

namespace quorvin::host {

// Runs the call form; argv[1] is "call". Returns the exit status.
int runCall(int argc, char** argv);

}  // namespace quorvin::host
