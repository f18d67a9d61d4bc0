// SPDX-License-Identifier: MIT
// A short busy wait for another core, before a thread sleeps: a wait of a
// few hundred cycles costs less than a sleep and a wake.
#pragma once

namespace quorvin::lzss {

// Tests done() up to spins + 1 times, with a pause between tests; returns
// whether it came true.
template <typename Done>
bool spinUntil(int spins, Done done)
{
    for (int spin = 0; spin < spins; ++spin) {
        if (done()) return true;
#if defined(__x86_64__) || defined(__i386__)
        __builtin_ia32_pause();
#endif
    }
    return done();
}

}  // namespace quorvin::lzss
