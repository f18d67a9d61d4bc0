// Removal of temporary output files when the command is interrupted.
#pragma once

#include <string>

namespace quorvin::host {

// Installs the handlers of SIGINT, SIGTERM, SIGHUP and SIGPIPE, which
// remove every registered temporary file and then end the process by the
// same signal; a signal that was ignored when the command started stays
// ignored. SIGXFSZ is ignored, so that a write past the file size limit
// fails with EFBIG and is reported like any other.
void installSignalHandlers();

// Registers a temporary file for removal on a signal; returns its slot, or
// -1 when the path is too long or every slot is taken.
int registerTemporary(const std::string& path);

// Forgets the file of a slot, once it has been renamed or removed.
void forgetTemporary(int slot);

}  // namespace quorvin::host
