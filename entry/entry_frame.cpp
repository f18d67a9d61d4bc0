// SPDX-License-Identifier: MIT
// Entry frame: files, progress text, fatal exit and the stream checks.
#include "entry/entry_frame.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "entry/file_access.h"

namespace quorvin {

namespace {

void printOpenFailure(const char* role, const char* name, int error)
{
    // The name is printed even when converting it was what failed, so nameWidePath has to run
    // before any path leads here.
    std::printf("\nCannot open %s %s: %s\n", role, name, std::strerror(error));
}

// Opens the source for reading and takes its identity; a folder counts as
// a file that cannot be opened.
bool openSource(CallFiles& files, const wchar_t* path, FileIdentity& identity)
{
    int error = nameWidePath(path, files.sourceName);
    if (error == 0) {
        files.source = openWidePath(path, files.sourceName, "rb");
        if (files.source == nullptr) {
            // errno is copied at once, before another library call can change it.
            error = errno;
        } else {
            // Opening alone does not rule out a folder, since fopen on Linux accepts one for
            // reading. The stream is closed on failure so that a false return leaves none behind.
            error = identifyStream(files.source, identity);
            if (error != 0) {
                std::fclose(files.source);
                files.source = nullptr;
            }
        }
    }
    if (error != 0) printOpenFailure("source", files.sourceName, error);
    return error == 0;
}

// On failure the source is still open; openCallFiles closes it.
bool openDestination(CallFiles& files, const wchar_t* path, const FileIdentity& sourceIdentity)
{
    int error = nameWidePath(path, files.destinationName);
    // This has to come before the open, because "wb" empties an existing file and would destroy
    // the input. Identities are compared rather than spellings, so a second path to the same file
    // is caught too.
    if (error == 0 && namesFile(path, files.destinationName, sourceIdentity)) {
        std::printf("\nSource and destination are the same file\n");
        return false;
    }
    if (error == 0) {
        files.destination = openWidePath(path, files.destinationName, "wb");
        if (files.destination == nullptr) error = errno;
    }
    if (error != 0) printOpenFailure("destination", files.destinationName, error);
    return error == 0;
}

bool destinationFailed(const CallFiles& files)
{
    // The flush pushes out bytes still buffered, whose write could yet fail; the error flag covers
    // an earlier write that failed even if this flush succeeds.
    return std::fflush(files.destination) != 0 || std::ferror(files.destination) != 0;
}

void convertFiles(const LibraryCalls& library, int32_t mode)
{
    CallFiles& files = *library.files;
    if (mode == kModeCompress)
        library.compressFiles(files);
    else
        library.expandFiles(files);
    // The checks need both streams open, so they run before closeCallFiles. With
    // requireSoundStreams this call may not return, and then neither the closing nor endCall is
    // reached.
    library.checkStreams(files);
}

}  // namespace

void printLongCount(const char* format, uint32_t count)
{
    // Where long has 32 bits, a count from 2^31 up prints as negative: 4294967295 comes out as -1.
    std::printf(format, static_cast<long>(count));
}

void printUnsignedCount(const char* format, uint32_t count)
{
    std::printf(format, static_cast<unsigned long>(count));
}

Observer progressPrinter(const char* format, bool unsignedCount)
{
    Observer observer{};
    observer.nextReport = 0;
    // Only the pointer is kept, so format must outlive the observer. The cast merely fits the
    // context's type; the text is never written to.
    observer.context = const_cast<char*>(format);
    if (unsignedCount) {
        observer.progress = [](Observer& self, uint32_t count) {
            printUnsignedCount(static_cast<const char*>(self.context), count);
            // The mark grows from its old value, not from count: a report at 1030 against mark
            // 1024 sets 2048, not 2054.
            self.nextReport += kProgressStep;
        };
    } else {
        observer.progress = [](Observer& self, uint32_t count) {
            printLongCount(static_cast<const char*>(self.context), count);
            self.nextReport += kProgressStep;
        };
    }
    observer.mark = [](Observer&, char mark) { std::putchar(mark); };
    return observer;
}

Observer marksPrinter()
{
    Observer observer = silentObserver();
    observer.mark = [](Observer&, char mark) { std::putchar(mark); };
    return observer;
}

void endProcess(int status)
{
    // The exit flushes and closes open stdio streams, but destructors of the callers' local
    // objects do not run.
    std::exit(status);
}

void fatalError(const char* message)
{
    std::printf("\n%s\n", message);
    endProcess(1);
}

bool openCallFiles(CallFiles& files, const wchar_t* sourcePath, const wchar_t* destinationPath)
{
    files.source = nullptr;
    files.destination = nullptr;
    FileIdentity sourceIdentity{};
    if (!openSource(files, sourcePath, sourceIdentity)) return false;
    if (!openDestination(files, destinationPath, sourceIdentity)) {
        std::fclose(files.source);
        files.source = nullptr;
        return false;
    }
    // setvbuf must precede the first read or write on a stream. The buffers belong to files, which
    // therefore has to outlive both streams.
    std::setvbuf(files.source, files.sourceBuffer, _IOFBF, kStreamBufferSize);
    std::setvbuf(files.destination, files.destinationBuffer, _IOFBF, kStreamBufferSize);
    return true;
}

void closeCallFiles(CallFiles& files)
{
    std::fclose(files.source);
    std::fclose(files.destination);
    files.source = nullptr;
    files.destination = nullptr;
}

void reportStreamFailures(const CallFiles& files)
{
    if (std::ferror(files.source) != 0) std::printf("\nRead Error\n");
    if (destinationFailed(files)) std::printf("\nWrite Error\n");
}

void requireSoundStreams(const CallFiles& files)
{
    // fatalError does not return, so after a read error the destination is not checked, unlike in
    // reportStreamFailures.
    if (std::ferror(files.source) != 0) fatalError("Read Error");
    if (destinationFailed(files)) fatalError("Write Error");
}

void startFileInput(FileInput& input, std::FILE* stream)
{
    input.stream = stream;
    // The window starts empty but not ended, so the first refill can fill the whole block.
    input.window = InputWindow{input.block, input.block, false};
}

void refillFileInput(FileInput& input)
{
    InputWindow& w = input.window;
    const std::size_t kept = w.available();
    // The kept bytes may overlap their new place, hence memmove.
    std::memmove(input.block, w.next, kept);
    // With 6 bytes kept, kBlockSize - 6 are asked for. The codec must have taken something from a
    // full block before a refill, or nothing would be read.
    const std::size_t wanted = kBlockSize - kept;
    const std::size_t count = std::fread(input.block + kept, 1, wanted, input.stream);
    // An input ending exactly at a full read is not yet marked as ended; the next refill reads 0
    // bytes and marks it.
    w = InputWindow{input.block, input.block + kept + count, count < wanted};
}

void writeToFile(std::FILE* stream, const uint8_t* bytes, std::size_t count)
{
    std::fwrite(bytes, 1, count, stream);
}

void drainToFile(OutputBlock& block, std::FILE* stream)
{
    // Bytes before drained were already taken and are skipped. The block is emptied even if the
    // write fails, which the stream's error flag records.
    writeToFile(stream, block.bytes + block.drained, block.pending());
    block.drained = 0;
    block.filled = 0;
}

int32_t runEntry(const LibraryCalls& library, const wchar_t* sourcePath, const wchar_t* destinationPath,
                 int32_t mode)
{
    // A refused call holds nothing, so endCall is skipped. The result is the same on every path
    // and tells the caller nothing about success.
    if (!library.beginCall()) return kEntryResult;
    if (openCallFiles(*library.files, sourcePath, destinationPath)) {
        convertFiles(library, mode);
        closeCallFiles(*library.files);
    }
    // Reached after a failed open too, since beginCall has succeeded by then.
    library.endCall();
    return kEntryResult;
}

void runOnStreams(const LibraryCalls& library, std::FILE* source, std::FILE* destination, int32_t mode)
{
    if (!library.beginCall()) return;
    CallFiles& files = *library.files;
    files.source = source;
    files.destination = destination;
    // The streams must not have been read or written yet, as their buffers are replaced here.
    std::setvbuf(source, files.sourceBuffer, _IOFBF, kStreamBufferSize);
    std::setvbuf(destination, files.destinationBuffer, _IOFBF, kStreamBufferSize);
    convertFiles(library, mode);
    closeCallFiles(*library.files);
    library.endCall();
}

}  // namespace quorvin
