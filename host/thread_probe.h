// How many threads the process may run at once: RLIMIT_NPROC, cgroup pids
// limits and memory can refuse a thread, and the library's workers would
// then fail as if memory were short.
#pragma once

namespace quorvin::host {

// Starts up to wanted threads beside the calling one, which wait until
// all are started, and returns how many ran together: 0 to wanted.
unsigned startableThreads(unsigned wanted);

}  // namespace quorvin::host
