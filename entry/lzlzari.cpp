// SPDX-License-Identifier: MIT
// Entry function of the LZARI library. Read and write failures are fatal
// here: a compressed byte that cannot be written ends the process as soon
// as it comes, as a buffered stream's failing flush would.
#include <sys/types.h>

#include "entry/entry_frame.h"
#include "entry/libraries.h"
#include "lzari/lzari_codec.h"
#include "quorvin/quorvin.h"

namespace quorvin {

namespace {

constexpr off_t kLargestLength = static_cast<off_t>(lzari::kLargestLength);

// The library's one state, zero at load: the ring a call leaves takes part
// in the next.
lzari::LzariState lzariState;
CallFiles callFiles;
FileInput fileInput;

// The length of the source, or false after printing why it cannot be put
// in the header.
bool measureSource(std::FILE* source, uint32_t& length)
{
    off_t end = -1;
    if (fseeko(source, 0, SEEK_END) == 0) end = ftello(source);
    if (end < 0) {
        std::printf("\nCannot measure source length\n");
        return false;
    }
    if (end > kLargestLength) {
        std::printf("\nSource is 4 GiB or larger\n");
        return false;
    }
    length = static_cast<uint32_t>(end);
    return true;
}

// Each full block of compressed bytes goes to the destination at once, and
// a failure ends the process there.
void writeOrEnd(OutputSink& sink, const uint8_t* bytes, std::size_t count)
{
    auto* destination = static_cast<std::FILE*>(sink.context);
    if (std::fwrite(bytes, 1, count, destination) != count || std::fflush(destination) != 0)
        fatalError("Write Error");
}

void compressFiles(CallFiles& files)
{
    uint32_t length;
    if (!measureSource(files.source, length)) return;
    lzari::LzariState& state = lzariState;
    OutputSink sink{writeOrEnd, files.destination};
    state.sink = &sink;
    state.spillAt = kBlockSize;
    lzari::beginCompression(state, length);
    if (length != 0) {
        fseeko(files.source, 0, SEEK_SET);
        Observer progress = progressPrinter("%12ld\r", false);
        startFileInput(fileInput, files.source);
        // The coder hands its blocks to writeOrEnd as they fill.
        driveOnFile(
            fileInput, [&](InputWindow& in) { return lzari::lzariCompress(state, in, progress); }, [] {});
    }
    if (state.hadInput) {
        const RunStats& stats = state.runStats;
        printUnsignedCount("In : %lu bytes\n", stats.bytesIn);
        printUnsignedCount("Out: %lu bytes\n", stats.bytesOut);
        std::printf("Out/In: %.3f\n", static_cast<double>(stats.bytesOut) / static_cast<double>(stats.bytesIn));
    }
    drainToFile(state.output, files.destination);
}

void expandFiles(CallFiles& files)
{
    lzari::LzariState& state = lzariState;
    lzari::beginExpansion(state);
    Observer progress = progressPrinter("%12lu\r", true);
    startFileInput(fileInput, files.source);
    const CodecStatus status = driveOnFile(
        fileInput, [&](InputWindow& in) { return lzari::lzariExpand(state, in, progress); },
        [&] { drainToFile(state.output, files.destination); });
    if (status == CodecStatus::shortInput) fatalError("Read Error");
    drainToFile(state.output, files.destination);
    if (state.headerLength != 0) std::printf("%12llu\n", static_cast<unsigned long long>(state.expandedCount));
}

}  // namespace

const LibraryCalls lzariLibrary{
    .compressFiles = compressFiles,
    .expandFiles = expandFiles,
    .checkStreams = requireSoundStreams,
    .files = &callFiles,
};

}  // namespace quorvin

extern "C" int32_t LZLZARI(const wchar_t* sourcePath, const wchar_t* destinationPath, int32_t mode)
{
    return quorvin::runEntry(quorvin::lzariLibrary, sourcePath, destinationPath, mode);
}
