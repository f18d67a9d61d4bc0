// SPDX-License-Identifier: MIT
// Entry function of the LZW library, which allocates its string table for
// each call.
#include "entry/entry_frame.h"
#include "entry/libraries.h"
#include "lzw/lzw_compressor.h"
#include "lzw/lzw_expander.h"
#include "quorvin/quorvin.h"

namespace quorvin {

namespace {

// The library's one state, zero at load.
lzw::StringTable stringTable;
lzw::LzwCompressor compressor;
lzw::LzwExpander expander;
CallFiles callFiles;
FileInput fileInput;

// Marks go to the console while the codec runs, and the closing newline ends their line only after
// the last output is drained.
void compressFiles(CallFiles& files)
{
    std::printf("Compressing\n");
    lzw::beginCompression(compressor, stringTable);
    Observer marks = marksPrinter();
    startFileInput(fileInput, files.source);
    driveOnFile(
        fileInput, [&](InputWindow& in) { return lzw::lzwCompress(compressor, stringTable, in, marks); },
        [&] { drainToFile(compressor.output, files.destination); });
    drainToFile(compressor.output, files.destination);
    std::putchar('\n');
}

// Takes from the expander exactly the count just written, and only after the write, so no byte is
// given up before it has gone to the file.
void writePending(std::FILE* destination)
{
    std::size_t count;
    const uint8_t* bytes = lzw::pendingOutput(expander, count);
    writeToFile(destination, bytes, count);
    lzw::takeOutput(expander, count);
}

void expandFiles(CallFiles& files)
{
    std::printf("Expanding\n");
    lzw::beginExpansion(expander);
    Observer marks = marksPrinter();
    startFileInput(fileInput, files.source);
    const CodecStatus status = driveOnFile(
        fileInput, [&](InputWindow& in) { return lzw::lzwExpand(expander, stringTable, in, marks); },
        [&] { writePending(files.destination); });
    // Comes before the status is examined, so that bytes expanded ahead of an error still reach
    // the destination.
    writePending(files.destination);
    // This status ends the process with exit code 1; the other failures below only print a message
    // and let the call return.
    if (status == CodecStatus::bufferExceeded) {
        std::printf("Error during code expansion\n");
        endProcess(1);
    }
    std::printf(status == CodecStatus::finished ? "\n" : "\nCorrupt or truncated input\n");
}

}  // namespace

// Compression and expansion can share one stringTable because a call runs in one direction;
// beginCall allocates it and endCall releases it.
const LibraryCalls lzwLibrary{
    .beginCall =
        [] {
            // False reports that the table could not be allocated, after the message is printed.
            if (lzw::allocateStringTable(stringTable)) return true;
            std::printf("\nOut of memory\n");
            return false;
        },
    .compressFiles = compressFiles,
    .expandFiles = expandFiles,
    .checkStreams = reportStreamFailures,
    .endCall = [] { lzw::releaseStringTable(stringTable); },
    .files = &callFiles,
};

}  // namespace quorvin

extern "C" int32_t LZLZW(const wchar_t* sourcePath, const wchar_t* destinationPath, int32_t mode)
{
    return quorvin::runEntry(quorvin::lzwLibrary, sourcePath, destinationPath, mode);
}
