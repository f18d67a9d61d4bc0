// How many threads the process may run at once: RLIMIT_NPROC, cgroup pids
// limits and memory can refuse a thread, and the library's workers would
// then fail as if memory were short.
#pragma once

#include "formats.h"

namespace quorvin::host {

// How many of workers an encoder of format can start together with the
// threads it codes on beside them and the calling thread: 0 to workers.
// The probe starts that many threads, which wait until all are started.
// Once a count has all started, a count up to it is taken as startable
// without starting threads again: files compressed one after another would
// each pay for the probe (about 3 ms for 15 threads).
unsigned startableWorkers(unsigned workers, const Format& format);

}  // namespace quorvin::host
