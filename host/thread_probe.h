// SPDX-License-Identifier: MIT
// How many threads the process may run at once: RLIMIT_NPROC, cgroup pids
// limits and memory can refuse a thread, and the library's workers would
// then fail as if memory were short.
#pragma once

#include <cstdint>
#include <optional>

#include "host/formats.h"

namespace quorvin::host {

// What an encoder of format gets for -T's threads (above 1; the cores for
// -T 0, allCores) on an input of size bytes (none: not known).
struct EncoderThreads {
    unsigned workers;  // the workers it would start, as libquorvin counts them
    // How many of them can be started beside its coding threads: all when
    // the input is too short for workers, which then start none.
    unsigned started;
    // The threads to set: -T's (0 for -T 0) when all can start, otherwise
    // those that can, at least 1.
    unsigned setting;
};

// Probes by starting the threads the encoder would start beside the
// calling one, which wait until all are started. Once a count has all
// started, a count up to it is taken as startable without starting threads
// again: files compressed one after another would each pay for the probe
// (about 3 ms for 15 threads). A limit that tightens later in the run then
// fails that file's compression, as a limit reached between the probe and
// the encoder's start always could.
EncoderThreads encoderThreads(const Format& format, unsigned threads, bool allCores, std::optional<uint64_t> size);

}  // namespace quorvin::host
