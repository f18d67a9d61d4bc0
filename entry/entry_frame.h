// Entry frame: what the three libraries share around their codecs.
//
// An entry function resets its library's per-call state, opens the source
// ("rb") and the destination ("wb"), runs the compressor or the expander,
// checks the two streams, closes them and returns kEntryResult. Every
// library links its own copy of this file, so each has its own streams and
// RunStats.
#pragma once

#include <cstdint>
#include <cstdio>

namespace quorvin {

constexpr int32_t kModeCompress = 1;
constexpr int32_t kEntryResult = 999;
constexpr uint32_t kProgressStep = 1024;

// Counters of one call; all three wrap modulo 2^32.
struct RunStats {
    uint32_t bytesIn;
    uint32_t bytesOut;
    uint32_t nextProgress;
};

extern RunStats runStats;
extern std::FILE* sourceStream;
extern std::FILE* destinationStream;

void resetRunStats();

// Prints a format that has one long conversion ("%ld" or "%lu"), passing the
// count as the long type the conversion names.
void printCount(const char* format, uint32_t count);

// One progress line when count has passed nextProgress (equality is not
// enough); nextProgress then grows by kProgressStep.
inline void reportProgress(uint32_t count, const char* format)
{
    if (count > runStats.nextProgress) {
        printCount(format, count);
        runStats.nextProgress += kProgressStep;
    }
}

// Ends the process with the given status, running the exit handlers. In a
// fuzzing build it returns control to the harness instead.
[[noreturn]] void endProcess(int status);

// Prints "\n<message>\n" on standard output and ends the process with 1.
[[noreturn]] void fatalError(const char* message);

// Opens sourceStream and then destinationStream. When either cannot be
// opened, or both name the same file, prints why, leaves no stream open and
// returns false; the destination is neither created nor emptied unless it
// could be opened.
bool openCallStreams(const wchar_t* sourcePath, const wchar_t* destinationPath);

// After the codec: "Read Error" when the source's error flag is set, then
// "Write Error" when the destination cannot be flushed or its error flag is
// set, each between two line feeds. Returns normally.
void reportStreamFailures();

// The same checks, each ending the process through fatalError.
void requireSoundStreams();

// Closes sourceStream, then destinationStream; their results are not used.
void closeCallStreams();

// The order of work of every entry function: beginCall, open the two
// streams, convertOpenStreams, close the streams, endCall, kEntryResult.
int32_t runEntry(const wchar_t* sourcePath, const wchar_t* destinationPath, int32_t mode);

// Defined by each library around the frame:
// the per-call reset, and what else a call needs before its streams are
// opened; false, with nothing held, when the call cannot go on.
bool beginCall();
// Runs the compressor (mode kModeCompress) or the expander on the open
// streams, then checks the streams.
void convertOpenStreams(int32_t mode);
// Releases what beginCall took.
void endCall();

}  // namespace quorvin
