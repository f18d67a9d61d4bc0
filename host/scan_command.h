// SPDX-License-Identifier: MIT
// --scan: every stream of the methods inside each FILE (an image), as a
// table, or JSON, and carved with --extract.
#pragma once

#include "host/options.h"

namespace quorvin::host {

// Scans each file of the options and prints what it found on standard
// output; returns 0 when some file holds a stream, 1 when none does or on
// an error.
int scanFiles(const Options& options);

}  // namespace quorvin::host
