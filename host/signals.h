// SPDX-License-Identifier: MIT
// Removal of temporary output files when the command is interrupted.
#pragma once

#include <string>

#include "host/file_place.h"

namespace quorvin::host {

// Installs a handler on every signal whose default action ends the
// process (SIGINT, SIGTERM, SIGHUP, SIGPIPE, SIGQUIT, SIGXCPU, SIGUSR1,
// SIGALRM, SIGSEGV, the real-time signals and the rest), which removes
// every registered temporary file and then ends the process by the same
// signal; a signal that was ignored or handled when the command started is
// left so. SIGXFSZ is ignored, so that a write past the file size limit
// fails with EFBIG and is reported like any other. A CPU time limit whose
// soft value equals its hard one (which Linux enforces by SIGKILL alone)
// gets a soft value a second lower, so that SIGXCPU comes first. On
// Windows a console control handler (Ctrl-C, Ctrl-Break, the console
// closed, logoff, shutdown) removes them; Ctrl-C and Ctrl-Break then end
// the process with STATUS_CONTROL_C_EXIT, the others as the system ends it.
void installSignalHandlers();

// Registers the temporary file at place for removal on a signal; returns
// its slot, or -1 when the path is too long or every slot is taken. The
// place's folder stays open until the slot is forgotten.
int registerTemporary(const Place& place);

// Forgets the file of a slot, once it has been renamed or removed.
void forgetTemporary(int slot);

}  // namespace quorvin::host
