// The fatal seam of test and fuzzing builds.
#include "fatal_seam.h"

#include <cstdio>
#include <cstdlib>

namespace quorvin {

std::jmp_buf* fatalSeamTarget;

void fatalSeamReturn(int status)
{
    std::fflush(stdout);
    if (fatalSeamTarget == nullptr) std::exit(status);
    std::longjmp(*fatalSeamTarget, 1 + status);
}

}  // namespace quorvin
