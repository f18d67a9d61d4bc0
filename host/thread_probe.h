// How many threads the process may run at once: RLIMIT_NPROC, cgroup pids
// limits and memory can refuse a thread, and the library's workers would
// then fail as if memory were short.
#pragma once

namespace quorvin::host {

// Starts up to wanted - 1 threads that wait until all are started, and
// returns how many threads, the calling one included, were running
// together: between 1 and wanted.
unsigned startableThreads(unsigned wanted);

}  // namespace quorvin::host
