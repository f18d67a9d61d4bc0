// SPDX-License-Identifier: MIT
// One stream through libquorvin: a source compressed or expanded into an
// output in bounded memory.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "host/output_file.h"
#include "host/progress.h"
#include "quorvin/api.h"
#include "host/source_file.h"

namespace quorvin::host {

struct CodecResult {
    bool ok = true;
    bool outputFailed = false;  // the error is the output's, not the source's
    std::string error;
    uint64_t bytesIn = 0;
    uint64_t bytesOut = 0;
    bool trailingData = false;  // expansion only: bytes after the stream
    uint64_t padding = 0;       // of them, a run of 0x00 or 0xFF to the end: its length
    // Compression only: the threads failed (memory, a process limit) and
    // one thread went on with the stream.
    bool fellBack = false;
    // Expansion of a method whose header holds the length (LZARI) that
    // failed truncated within its first stream: the length the header
    // announces, when the header is whole.
    std::optional<uint64_t> announced;
};

// The message of a failed status of method.
std::string statusMessage(quorvin_status status, quorvin_method method);

// Compresses all of source into output (discarded when output is null) on
// threads threads (0: the cores it may run on; LZH and LZARI). The source's
// size, when known, is pledged to the encoder; an LZARI source must have a
// known size (see SourceFile::readWhole). When the threads fail, on memory
// or a limit, before or after output began, a source that can be read
// again (a file, or one read whole) is compressed again on one thread,
// which writes the same bytes: only those that had not gone out are
// written.
CodecResult compressStream(quorvin_method method, SourceFile& source, OutputFile* output, Progress& progress,
                           unsigned threads);

// Expands the whole streams of source into output (discarded when null),
// as libquorvin's decoder reading several streams decides them: what
// follows the last whole stream and is none sets trailingData (and
// padding), and nothing of it is written.
CodecResult expandStream(quorvin_method method, SourceFile& source, OutputFile* output, Progress& progress);

// The warning for an expansion with trailingData: the padding's length, or
// trailing data.
std::string trailingWarning(const CodecResult& result);

}  // namespace quorvin::host
