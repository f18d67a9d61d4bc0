// SPDX-License-Identifier: MIT
// One stream through libquorvin: a source compressed or expanded into an
// output in bounded memory.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "output_file.h"
#include "progress.h"
#include "quorvin/api.h"
#include "source_file.h"

namespace quorvin::host {

struct CodecResult {
    bool ok = true;
    bool outputFailed = false;  // the error is the output's, not the source's
    std::string error;
    uint64_t bytesIn = 0;
    uint64_t bytesOut = 0;
    bool trailingData = false;  // expansion only: bytes after the stream
    // Expansion of a method whose header holds the length (LZARI) that
    // failed truncated within its first stream: the length the header
    // announces, when the header is whole.
    std::optional<uint64_t> announced;
};

// The message of a failed status of method.
std::string statusMessage(quorvin_status status, quorvin_method method);

// Compresses all of source into output (discarded when output is null) on
// threads threads (0: the machine's cores; LZH and LZARI). The source's
// size, when known, is pledged to the encoder; an LZARI source must have a
// known size (see SourceFile::readWhole).
CodecResult compressStream(quorvin_method method, SourceFile& source, OutputFile* output, Progress& progress,
                           unsigned threads);

// Expands one stream from source into output (discarded when null); input
// after the stream is not expanded and sets trailingData.
CodecResult expandStream(quorvin_method method, SourceFile& source, OutputFile* output, Progress& progress);

}  // namespace quorvin::host
