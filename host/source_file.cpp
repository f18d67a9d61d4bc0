// SPDX-License-Identifier: MIT
// Reading a job's source.
#include "host/source_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "host/formats.h"
#include "host/platform.h"
#include "host/standard_streams.h"

namespace quorvin::host {

namespace {

// What readWhole keeps in memory before it spills into a temporary file.
constexpr std::size_t kMemoryLimit = std::size_t{64} << 20;

std::string reason(int error)
{
    return std::strerror(error);
}

// Repeats write after a short count or an interrupted call until size bytes are out. On false,
// errno still holds write's error, from which the callers build their message.
bool writeAll(int fd, const uint8_t* data, std::size_t size)
{
    while (size > 0) {
        ssize_t written = ::write(fd, data, size);
        if (written < 0 && errno == EINTR) continue;
        if (written < 0) return false;
        data += written;
        size -= static_cast<std::size_t>(written);
    }
    return true;
}

}  // namespace

SourceFile::~SourceFile()
{
    // Standard input belongs to the process, so only a descriptor opened here is closed.
    if (fd_ >= 0 && !stdin_) close(fd_);
    if (spill_ >= 0) close(spill_);
}

bool SourceFile::open(const std::string& path, bool force, std::string& error)
{
    if (path == "-") {
        stdin_ = true;
        name_ = "stdin";
        fd_ = STDIN_FILENO;
        // Closed at start, it holds /dev/null, whose emptiness is no input.
        if (closedAtStart(fd_)) {
            error = reason(EBADF);
            return false;
        }
        if (fstat(fd_, &info_) != 0) {
            error = reason(errno);
            return false;
        }
        fileIdentity(fd_, identity_);
        off_t offset = lseek(fd_, 0, SEEK_CUR);
        // A redirected file may have been partly read already: the mark is the current offset, not
        // 0. At offset 30 of a 100-byte file, start_ is 30 and the size 70.
        if (S_ISREG(info_.st_mode) && offset >= 0) start_ = offset;
        if (S_ISREG(info_.st_mode) && offset >= 0 && offset < info_.st_size)
            setSize(static_cast<uint64_t>(info_.st_size - offset));
        return true;
    }
    return open(Place{nullptr, path}, path, true, force, error);
}

bool SourceFile::open(const Place& place, const std::string& name, bool follow, bool force, std::string& error)
{
    name_ = name;
    place_ = place;
    struct stat link;
    symlink_ = statAt(place, link, false) && isSymbolicLink(link);
    // Without O_NONBLOCK, opening a pipe would wait for a writer before the
    // check below could refuse it.
    fd_ =
        openAt(place, O_RDONLY | kOpenNoTerminal | kOpenNonBlocking | kOpenCloseOnExec | (follow ? 0 : kOpenNoFollow));
    if (fd_ < 0) {
        // With follow unset, ELOOP means that the last part of the path is a link. With follow set
        // it is a real loop of links and keeps the system's text.
        error = !follow && errno == ELOOP ? "replaced by a symbolic link after the walk; left alone" : reason(errno);
        return false;
    }
    // The checks use the open descriptor, not the path, so they judge the very file that will be
    // read.
    if (fstat(fd_, &info_) != 0) {
        error = reason(errno);
        return false;
    }
    fileIdentity(fd_, identity_);
    // open with O_RDONLY succeeds on a directory, so it must be refused here; force does not
    // change that.
    if (S_ISDIR(info_.st_mode)) {
        error = reason(EISDIR);
        return false;
    }
    if (!S_ISREG(info_.st_mode) && !force) {
        error = "not a regular file; use -f to read it";
        return false;
    }
    makeBlocking(fd_);
    // A size of 0 is not trusted: files of /proc and /sys say 0 and hold
    // bytes. Such a source is read as a pipe is, to its end. A block
    // device tells its size by its end.
    if (S_ISREG(info_.st_mode)) start_ = 0;
    if (S_ISREG(info_.st_mode) && info_.st_size > 0) setSize(static_cast<uint64_t>(info_.st_size));
    if (S_ISBLK(info_.st_mode)) {
        off_t end = lseek(fd_, 0, SEEK_END);
        // The seek back matters: without it the first read would begin at the device's end. If it
        // fails, the size stays unknown.
        if (end > 0 && lseek(fd_, 0, SEEK_SET) == 0) setSize(static_cast<uint64_t>(end));
    }
    return true;
}

bool SourceFile::isTerminal() const
{
    // The qualifier is needed: unqualified, the name would find this member instead of the free
    // function.
    return host::isTerminal(fd_);
}

// Reads the descriptor itself, never the copy, and counts the bytes in taken_ to check them
// against a known size.
long SourceFile::readFd(uint8_t* buffer, std::size_t capacity, std::string& error)
{
    for (;;) {
        ssize_t count = ::read(fd_, buffer, capacity);
        if (count < 0 && errno == EINTR) continue;
        if (count < 0) {
            error = reason(errno);
            return -1;
        }
        taken_ += static_cast<uint64_t>(count);
        // Growth shows as soon as taken_ passes size_, shrinking only at the end: with a size of
        // 100, an end after 60 bytes fails.
        if (hasSize_ && (taken_ > size_ || (count == 0 && taken_ != size_))) {
            error = "file size changed while it was read";
            return -1;
        }
        return static_cast<long>(count);
    }
}

long SourceFile::read(uint8_t* buffer, std::size_t capacity, std::string& error)
{
    if (whole_ || replaying_) {
        long count = readCopy(buffer, capacity, error);
        // A 0 from the copy is the end only for a source read whole. After a rewind of a marked
        // pipe it means that the copy is used up, and reading goes on from the descriptor.
        if (count != 0 || whole_) return count;
        replaying_ = false;
    }
    long count = readFd(buffer, capacity, error);
    if (count > 0 && copying_ && !copy(buffer, static_cast<std::size_t>(count))) {
        error = "cannot keep a temporary copy of the input: " + reason(errno);
        return -1;
    }
    return count;
}

// Gives the memory part first, then the spill file, the order in which copy filled them. A read
// stops at the border between them, so a short count is not the end.
long SourceFile::readCopy(uint8_t* buffer, std::size_t capacity, std::string& error)
{
    if (memoryPos_ < memory_.size()) {
        std::size_t count = std::min(capacity, memory_.size() - memoryPos_);
        std::memcpy(buffer, memory_.data() + memoryPos_, count);
        memoryPos_ += count;
        return static_cast<long>(count);
    }
    if (spill_ < 0) return 0;
    for (;;) {
        ssize_t count = ::read(spill_, buffer, capacity);
        if (count < 0 && errno == EINTR) continue;
        if (count < 0) error = "cannot read back the temporary copy of the input: " + reason(errno);
        return static_cast<long>(count);
    }
}

bool SourceFile::copy(const uint8_t* data, std::size_t size)
{
    // Once the spill file exists, all later data goes there, even if it would fit in memory;
    // otherwise the order of bytes would be lost. A block that would pass the limit is spilled
    // whole, not split.
    if (spill_ < 0 && memory_.size() + size <= kMemoryLimit) {
        memory_.insert(memory_.end(), data, data + size);
        return true;
    }
    if (spill_ < 0 && (spill_ = openAnonymousFile()) < 0) return false;
    return writeAll(spill_, data, size);
}

void SourceFile::markStart()
{
    // A source with a start offset can seek back, and one read whole already has its copy; neither
    // needs another.
    copying_ = start_ < 0 && !whole_;
}

bool SourceFile::rewind(std::string& error)
{
    if (whole_ || copying_) {
        memoryPos_ = 0;
        if (spill_ >= 0 && lseek(spill_, 0, SEEK_SET) != 0) {
            error = "cannot read back the temporary copy of the input: " + reason(errno);
            return false;
        }
        // A marked source replays its copy and then returns to the descriptor. For one read whole
        // this stays false, as whole_ alone sends its reads to the copy.
        replaying_ = copying_;
        copying_ = false;
        return true;
    }
    if (lseek(fd_, start_, SEEK_SET) != start_) {
        error = reason(errno);
        return false;
    }
    // The count must restart with the offset, or a second pass over a 100-byte file would pass its
    // size and be reported as changed.
    taken_ = 0;
    return true;
}

bool SourceFile::readWhole(const quorvin_method_info& format, std::string& error)
{
    constexpr std::size_t kBlock = std::size_t{1} << 17;
    std::vector<uint8_t> block(kBlock);
    uint64_t total = 0;
    for (;;) {
        long count = readFd(block.data(), kBlock, error);
        if (count < 0) return false;
        if (count == 0) break;
        total += static_cast<uint64_t>(count);
        // Tested before the block is copied, so that input over the limit takes no more temporary
        // space.
        if (total > format.max_input) {
            error = tooLargeFor(format);
            return false;
        }
        // A copy that the disk cannot hold is the input's size at fault.
        if (!copy(block.data(), static_cast<std::size_t>(count))) {
            // Saved at once, since the calls that build the message may change errno.
            int failure = errno;
            const bool full = storageFull(failure);
            error = full ? "too large for the temporary copy under " + temporaryFolder() + " (" + reason(failure) +
                               " after " + std::to_string(total) + " bytes) that " + format.name +
                               " needs to know its length"
                         : "cannot keep a temporary copy of the input: " + reason(failure);
            return false;
        }
    }
    // Writing left the spill file's offset at its end; reads must begin at its first byte.
    if (spill_ >= 0 && lseek(spill_, 0, SEEK_SET) != 0) {
        error = "cannot read back the temporary copy of the input: " + reason(errno);
        return false;
    }
    // Set only after everything is stored: from here on read takes the copy alone, and the counted
    // total becomes the size.
    whole_ = true;
    setSize(total);
    return true;
}

}  // namespace quorvin::host
