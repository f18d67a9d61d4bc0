// SPDX-License-Identifier: MIT
// The three libraries' calls around the frame, for their entry functions
// and for tests that run a library on streams of their own.
#pragma once

#include "entry/entry_frame.h"

namespace quorvin {

extern const LibraryCalls lzhLibrary;
extern const LibraryCalls lzariLibrary;
extern const LibraryCalls lzwLibrary;

}  // namespace quorvin
