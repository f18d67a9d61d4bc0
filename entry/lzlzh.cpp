// SPDX-License-Identifier: MIT
// Entry function of the LZH library.
#include "entry/entry_frame.h"
#include "entry/libraries.h"
#include "lzss/lzss_codec.h"
#include "quorvin/quorvin.h"

namespace quorvin {

namespace {

// The library's one state, zero at load: the ring a call leaves takes part
// in the next.
lzss::LzhState lzhState;
CallFiles callFiles;
FileInput fileInput;

// The ring and counters stay in lzhState between the steps: the codec appends to state.output and
// the drain callable handed to driveOnFile empties it into the destination.
void compressFiles(CallFiles& files)
{
    lzss::LzhState& state = lzhState;
    lzss::beginCompression(state);
    Observer progress = progressPrinter("%12ld\r", false);
    startFileInput(fileInput, files.source);
    driveOnFile(
        fileInput, [&](InputWindow& in) { return lzss::lzssCompress(state, in, progress); },
        [&] { drainToFile(state.output, files.destination); });
    // Without input the report is skipped, so the ratio below never divides by an untouched
    // bytesIn.
    if (!state.hadInput) return;
    drainToFile(state.output, files.destination);
    const RunStats& stats = state.runStats;
    printLongCount("In : %ld bytes\n", stats.bytesIn);
    printLongCount("Out: %ld bytes\n", stats.bytesOut);
    // The casts keep the fraction: 1000 bytes in and 400 out print 0.400, where integer division
    // would give 0.
    std::printf("Out/In: %.3f\n", static_cast<double>(stats.bytesOut) / static_cast<double>(stats.bytesIn));
}

void expandFiles(CallFiles& files)
{
    lzss::LzhState& state = lzhState;
    lzss::beginExpansion(state);
    startFileInput(fileInput, files.source);
    driveOnFile(
        fileInput, [&](InputWindow& in) { return lzss::lzssExpand(state, in); },
        [&] { drainToFile(state.output, files.destination); });
    // Writes what state.output may still hold once driveOnFile has returned; without it the end of
    // the expansion could be lost.
    drainToFile(state.output, files.destination);
}

}  // namespace

// No beginCall or endCall is named, since the state is static and nothing needs allocating.
const LibraryCalls lzhLibrary{
    .compressFiles = compressFiles,
    .expandFiles = expandFiles,
    .checkStreams = reportStreamFailures,
    .files = &callFiles,
};

}  // namespace quorvin

extern "C" int32_t LZLZH(const wchar_t* sourcePath, const wchar_t* destinationPath, int32_t mode)
{
    return quorvin::runEntry(quorvin::lzhLibrary, sourcePath, destinationPath, mode);
}
