// SPDX-License-Identifier: MIT
// Entry frame: what the three libraries share around their codecs.
//
// An entry function resets its library's per-call state, opens the source
// ("rb") and the destination ("wb"), runs the compressor or the expander on
// the two files, checks the two streams, closes them and returns
// kEntryResult. The frame is the only part of a library that prints and the
// only one that ends the process; the codecs report to it.
#pragma once

#include <cstdint>
#include <cstdio>

#include "common/byte_window.h"
#include "common/codec_status.h"
#include "common/observer.h"
#include "entry/wide_path.h"

namespace quorvin {

constexpr int32_t kModeCompress = 1;
constexpr int32_t kEntryResult = 999;
constexpr uint32_t kProgressStep = 1024;
// Stream buffers larger than stdio's default, so that the blocks reach the
// kernel in large writes.
constexpr std::size_t kStreamBufferSize = std::size_t{1} << 16;

// The two files of one call, with their buffers and names. Each library
// keeps one; a call uses it from its start to its end.
struct CallFiles {
    std::FILE* source;
    std::FILE* destination;
    char sourceBuffer[kStreamBufferSize];
    char destinationBuffer[kStreamBufferSize];
    char sourceName[kPathBytes];
    char destinationName[kPathBytes];
};

// Prints a format with one "%ld" conversion, or one "%lu", passing the
// count as that type.
void printLongCount(const char* format, uint32_t count);
void printUnsignedCount(const char* format, uint32_t count);

// An observer that prints format (one "%ld" conversion, or "%lu" when
// unsignedCount) with the count whenever it has passed the last line's
// mark (equality is not enough), the mark then growing by kProgressStep,
// and prints each LZW mark as it comes. Its first mark is 0.
Observer progressPrinter(const char* format, bool unsignedCount);

// An observer that prints each LZW mark as it comes, and no progress.
Observer marksPrinter();

// Ends the process with the given status, running the exit handlers.
[[noreturn]] void endProcess(int status);

// Prints "\n<message>\n" on standard output and ends the process with 1.
[[noreturn]] void fatalError(const char* message);

// Opens the source and then the destination. When either cannot be
// opened, or both name the same file, prints why, leaves no stream open and
// returns false; the destination is neither created nor emptied unless it
// could be opened.
bool openCallFiles(CallFiles& files, const wchar_t* sourcePath, const wchar_t* destinationPath);

// Closes the source, then the destination; their results are not used.
void closeCallFiles(CallFiles& files);

// After the codec: "Read Error" when the source's error flag is set, then
// "Write Error" when the destination cannot be flushed or its error flag is
// set, each between two line feeds. Returns normally.
void reportStreamFailures(const CallFiles& files);

// The same checks, each ending the process through fatalError.
void requireSoundStreams(const CallFiles& files);

// The input of a codec from a file: a window over a block that is refilled
// from the stream, keeping what the codec has not taken yet. The first
// short read ends the input, whether the stream ended or failed.
struct FileInput {
    InputWindow window;
    std::FILE* stream;
    uint8_t block[kBlockSize];
};

void startFileInput(FileInput& input, std::FILE* stream);
void refillFileInput(FileInput& input);

// Hands bytes to the stream; the result is left to its error flag.
void writeToFile(std::FILE* stream, const uint8_t* bytes, std::size_t count);

// Hands what the block holds to the stream and empties it.
void drainToFile(OutputBlock& block, std::FILE* stream);

// Runs a codec step on the file input until it neither needs input nor
// room: refills the input when it needs input and calls drain when its
// output is full. Returns the status it stopped with.
template <typename Step, typename Drain>
CodecStatus driveOnFile(FileInput& input, Step step, Drain drain)
{
    for (;;) {
        const CodecStatus status = step(input.window);
        if (status == CodecStatus::needInput)
            refillFileInput(input);
        else if (status == CodecStatus::needOutput)
            drain();
        else
            return status;
    }
}

// What a library does around the frame.
struct LibraryCalls {
    // The per-call reset and what else a call needs before its files are
    // opened; false, with nothing held, when the call cannot go on.
    bool (*beginCall)() = [] { return true; };
    // The compressor (mode kModeCompress) and the expander (any other mode)
    // on the open files.
    void (*compressFiles)(CallFiles& files);
    void (*expandFiles)(CallFiles& files);
    // The checks of the streams after either: reportStreamFailures or
    // requireSoundStreams.
    void (*checkStreams)(const CallFiles& files);
    // Releases what beginCall took.
    void (*endCall)() = [] {};
    // The library's files.
    CallFiles* files;
};

// The order of work of every entry function: beginCall, open the two
// files, compressFiles or expandFiles by the mode, checkStreams, close the
// files, endCall, kEntryResult.
int32_t runEntry(const LibraryCalls& library, const wchar_t* sourcePath, const wchar_t* destinationPath,
                 int32_t mode);

// The same call on two streams that are already open, with the buffers an
// entry function gives its files; closes them. For tests that give the
// library failing streams.
void runOnStreams(const LibraryCalls& library, std::FILE* source, std::FILE* destination, int32_t mode);

}  // namespace quorvin
