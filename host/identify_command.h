// SPDX-License-Identifier: MIT
// --identify: the method that wrote each file.
#pragma once

#include "host/options.h"

namespace quorvin::host {

// Prints "NAME: METHOD" for each file of the options on standard output
// ("NAME: METHOD (EVIDENCE)" with -v), METHOD a method's name or unknown;
// returns 0 when every file was identified, else 1.
int identifyFiles(const Options& options);

}  // namespace quorvin::host
