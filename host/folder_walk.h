// SPDX-License-Identifier: MIT
// -r: the FILEs that are folders stand for the files below them.
#pragma once

#include <string>
#include <vector>

#include "options.h"

namespace quorvin::host {

// The FILEs of the options with each folder among them replaced by the
// regular files below it, in name order, symbolic links not followed.
// Below a folder, files that already carry a suffix are left out on
// compression and those without one on the other operations, with a note
// under -v, as are links and files that are not regular. A folder that
// cannot be read is reported and makes status an error.
std::vector<std::string> walkFolders(const Options& options, int& status);

}  // namespace quorvin::host
