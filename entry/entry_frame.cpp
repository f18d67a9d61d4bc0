// Entry frame: streams, RunStats, progress, fatal exit and the stream checks.
#include "entry_frame.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <sys/stat.h>

#include "wide_path.h"

#ifdef QUORVIN_FATAL_RETURNS
#include "fatal_seam.h"
#endif

namespace quorvin {

RunStats runStats;
std::FILE* sourceStream;
std::FILE* destinationStream;

namespace {

// Stream buffers larger than stdio's default; byte-at-a-time reads and
// writes then reach the kernel in large blocks.
constexpr std::size_t kStreamBufferSize = 1 << 16;
char sourceBuffer[kStreamBufferSize];
char destinationBuffer[kStreamBufferSize];

char sourceName[kPathBytes];
char destinationName[kPathBytes];

void printOpenFailure(const char* role, const char* name, int error)
{
    std::printf("\nCannot open %s %s: %s\n", role, name, std::strerror(error));
}

// Opens the source for reading; a directory counts as a file that cannot be
// opened, since fopen accepts one on Linux.
bool openSource(const wchar_t* path, struct stat& info)
{
    int error = widePathToUtf8(path, sourceName);
    if (error == 0) {
        sourceStream = std::fopen(sourceName, "rb");
        if (sourceStream == nullptr) {
            error = errno;
        } else if (fstat(fileno(sourceStream), &info) != 0 || S_ISDIR(info.st_mode)) {
            error = S_ISDIR(info.st_mode) ? EISDIR : errno;
            std::fclose(sourceStream);
            sourceStream = nullptr;
        }
    }
    if (error != 0) printOpenFailure("source", sourceName, error);
    return error == 0;
}

bool namesSameFile(const char* name, const struct stat& sourceInfo)
{
    struct stat info;
    return stat(name, &info) == 0 && info.st_dev == sourceInfo.st_dev &&
           info.st_ino == sourceInfo.st_ino;
}

bool openDestination(const wchar_t* path, const struct stat& sourceInfo)
{
    int error = widePathToUtf8(path, destinationName);
    if (error == 0 && namesSameFile(destinationName, sourceInfo)) {
        std::printf("\nSource and destination are the same file\n");
        return false;
    }
    if (error == 0) {
        destinationStream = std::fopen(destinationName, "wb");
        if (destinationStream == nullptr) error = errno;
    }
    if (error != 0) printOpenFailure("destination", destinationName, error);
    return error == 0;
}

bool destinationFailed()
{
    return std::fflush(destinationStream) != 0 || std::ferror(destinationStream) != 0;
}

}  // namespace

void resetRunStats()
{
    runStats = RunStats{0, 0, 0};
}

void printCount(const char* format, uint32_t count)
{
    if (std::strstr(format, "lu") != nullptr)
        std::printf(format, static_cast<unsigned long>(count));
    else
        std::printf(format, static_cast<long>(count));
}

void endProcess(int status)
{
#ifdef QUORVIN_FATAL_RETURNS
    fatalSeamReturn(status);
#else
    std::exit(status);
#endif
}

void fatalError(const char* message)
{
    std::printf("\n%s\n", message);
    endProcess(1);
}

bool openCallStreams(const wchar_t* sourcePath, const wchar_t* destinationPath)
{
    sourceStream = nullptr;
    destinationStream = nullptr;
    struct stat sourceInfo;
    if (!openSource(sourcePath, sourceInfo)) return false;
    if (!openDestination(destinationPath, sourceInfo)) {
        std::fclose(sourceStream);
        sourceStream = nullptr;
        return false;
    }
    std::setvbuf(sourceStream, sourceBuffer, _IOFBF, kStreamBufferSize);
    std::setvbuf(destinationStream, destinationBuffer, _IOFBF, kStreamBufferSize);
    return true;
}

void reportStreamFailures()
{
    if (std::ferror(sourceStream) != 0) std::printf("\nRead Error\n");
    if (destinationFailed()) std::printf("\nWrite Error\n");
}

void requireSoundStreams()
{
    if (std::ferror(sourceStream) != 0) fatalError("Read Error");
    if (destinationFailed()) fatalError("Write Error");
}

int32_t runEntry(const wchar_t* sourcePath, const wchar_t* destinationPath, int32_t mode)
{
    if (!beginCall()) return kEntryResult;
    if (openCallStreams(sourcePath, destinationPath)) {
        convertOpenStreams(mode);
        closeCallStreams();
    }
    endCall();
    return kEntryResult;
}

void closeCallStreams()
{
    std::fclose(sourceStream);
    std::fclose(destinationStream);
    sourceStream = nullptr;
    destinationStream = nullptr;
}

}  // namespace quorvin
