// SPDX-License-Identifier: MIT
// Which method wrote a source: libquorvin's identifier over the source's
// bytes, and the method of a job that expands, tests or lists a file.
#pragma once

#include <string>
#include <vector>

#include "host/formats.h"
#include "host/options.h"
#include "host/source_file.h"
#include "quorvin/api.h"
#include "quorvin/quorvin.hpp"

namespace quorvin::host {

// Reads source from where it stands through identifier, reset first,
// until the answer cannot change or the source ends, and gives the answer
// (and, when head is not null, the first bytes read, up to 8). False with
// the reason in error when the source cannot be read.
bool identifySource(SourceFile& source, quorvin_identifier& identifier, quorvin_identification& result,
                    std::string& error, std::vector<uint8_t>* head = nullptr);

// The method a job expands, tests or lists source with.
struct MethodChoice {
    quorvin_method method = static_cast<quorvin_method>(0);
    // The format the file's suffix names when its own expansion is to
    // tell whether another method wrote the file (see refutedSuffix);
    // null otherwise.
    const Format* unchecked = nullptr;
};

// The method of a job that expands, tests or lists source: -m; else the
// one its suffix names, refused when identification proves that another
// method wrote it (for lzh first; for the methods that detect damage only
// after their expansion failed, see refutedSuffix), unless -f is given;
// else, and always for -m auto, the one identification names. Leaves
// source at its start. False after the error.
bool chooseMethod(const Options& options, SourceFile& source, MethodChoice& choice);

// After the expansion of source with the method of choice.unchecked failed
// or left trailing data: the refusal when identification proves that
// another method wrote the file, with a note of the evidence; false when
// it proves none.
bool refutedSuffix(const Options& options, SourceFile& source, const MethodChoice& choice);

}  // namespace quorvin::host
