// The fatal seam of test and fuzzing builds: with QUORVIN_FATAL_RETURNS
// defined, endProcess jumps back to the harness instead of ending the
// process. The shipped libraries are built without it.
#pragma once

#include <csetjmp>

namespace quorvin {

// Where endProcess jumps to; the harness sets it with setjmp before it runs
// a codec. setjmp then returns 1 + the exit status.
extern std::jmp_buf* fatalSeamTarget;

[[noreturn]] void fatalSeamReturn(int status);

}  // namespace quorvin
