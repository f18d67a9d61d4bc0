// SPDX-License-Identifier: MIT
// The check of an expansion whose format carries none (LZH, where any
// bytes are a stream): compressing the output again must give the source
// byte for byte, as it does for every file this command wrote. A file of
// other origin, or of streams put together, does not, and its source is
// then no safe one to remove.
#pragma once

#include <string>

#include "host/file_place.h"
#include "quorvin/api.h"

namespace quorvin::host {

// Whether compressing the file at expanded with method gives exactly the
// bytes of the file at compressed, on threads threads. False also when a
// file cannot be read, with the reason in error.
bool compressesBack(quorvin_method method, const Place& expanded, const Place& compressed, unsigned threads,
                    std::string& error);

}  // namespace quorvin::host
