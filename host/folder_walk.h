// SPDX-License-Identifier: MIT
// -r: the FILEs that are folders stand for the files below them.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "host/file_place.h"
#include "host/options.h"

namespace quorvin::host {

// The FILEs of the options with each folder among them replaced by the
// regular files below it, in name order, symbolic links not followed.
// Below a folder, files that already carry a suffix are left out on
// compression and those without one on the other operations, with a note
// under -v, as are links, files that are not regular and the temporary
// files of outputs being written (this run's or another's). A folder that
// cannot be read is reported and makes status an error, and so does a
// FILE that is a link to a folder, unless -f follows it.
std::vector<std::string> walkFolders(const Options& options, int& status);

// A file that the walk found: its folder, reached again as the walk did,
// and its name there.
struct WalkedFile {
    std::shared_ptr<const WalkedFolder> folder;
    std::string name;
};

// The walked file of a path that walkFolders returned, or null for a FILE
// of the command line. The table is written by walkFolders alone, before
// any job runs.
const WalkedFile* walkedFile(const std::string& path);

}  // namespace quorvin::host
