// SPDX-License-Identifier: MIT
// -l: method, compressed and expanded size and ratio of each file.
#pragma once

#include "host/options.h"

namespace quorvin::host {

// Lists the files of the options on standard output and returns the
// worst status.
int listFiles(const Options& options);

}  // namespace quorvin::host
