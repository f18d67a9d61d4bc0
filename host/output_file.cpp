// SPDX-License-Identifier: MIT
// The output of a job, written whole or not at all.
//
// A file output is first a temporary file in the destination's folder
// (".NAME.quorvin-XXXXXX.tmp", so that one left by SIGKILL names the
// command; registered for removal by a signal before the file exists). It
// becomes the destination by a rename only after the codec finished and
// the metadata is set (and, when asked, the data synced); without --force
// the rename fails when the name has come to exist meanwhile (renameNewAt),
// so an existing file is never replaced by accident. Blocks of
// zeros may be sought over, as holes of a sparse file.
#include "host/output_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <random>
#include <string_view>

#include "host/platform.h"
#include "host/signals.h"

namespace quorvin::host {

namespace {

mode_t newFileMode = 0644;

// The longest part of the destination's name kept in the temporary name,
// so that the latter fits NAME_MAX.
constexpr std::size_t kKeptNameBytes = 200;

constexpr char kLetters[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
constexpr std::size_t kTagBytes = 6;
constexpr std::string_view kTemporaryMark = ".quorvin-";
constexpr std::string_view kTemporaryEnd = ".tmp";

std::string randomTag()
{
    thread_local std::mt19937 generator{std::random_device{}()};
    std::string tag;
    for (std::size_t i = 0; i < kTagBytes; ++i) tag.push_back(kLetters[generator() % (sizeof kLetters - 1)]);
    return tag;
}

std::string reason(int error)
{
    return std::strerror(error);
}

}  // namespace

bool isTemporaryName(const std::string& name)
{
    const std::size_t tail = kTemporaryMark.size() + kTagBytes + kTemporaryEnd.size();
    if (name.size() < tail + 2 || name[0] != '.' || !name.ends_with(kTemporaryEnd)) return false;
    const std::size_t mark = name.size() - tail;
    if (name.compare(mark, kTemporaryMark.size(), kTemporaryMark) != 0) return false;
    const std::string_view tag = std::string_view(name).substr(mark + kTemporaryMark.size(), kTagBytes);
    return tag.find_first_not_of(kLetters) == std::string_view::npos;
}

void rememberUmask()
{
    mode_t mask = umask(0);
    umask(mask);
    newFileMode = 0666 & ~mask;
}

OutputFile::~OutputFile()
{
    discard();
}

void OutputFile::openStdout()
{
    openStream(STDOUT_FILENO, "stdout");
}

void OutputFile::openStream(int fd, const std::string& name)
{
    kind_ = Kind::Stdout;
    fd_ = fd;
    name_ = name;
}

bool OutputFile::open(const Place& destination, const std::string& name, const FileIdentity& source, bool force,
                      bool named, std::string& error)
{
    name_ = name;
    place_ = destination;
    force_ = force;
    struct stat link;
    if (!statAt(place_, link, false)) {
        if (errno != ENOENT) {
            error = reason(errno);
            return false;
        }
        return createTemporary(error);
    }
    struct stat target;
    bool resolves = statAt(place_, target, true);
    FileIdentity itself, followed;
    if ((identityAt(place_, itself, false) && itself == source) ||
        (resolves && identityAt(place_, followed, true) && followed == source)) {
        error = "destination is the source";
        return false;
    }
    // A device or a pipe named by -o holds nothing that writing could
    // destroy. A pipe without a reader is refused rather than waited for.
    if (named && resolves && (S_ISCHR(target.st_mode) || S_ISFIFO(target.st_mode))) {
        fd_ = openAt(place_, O_WRONLY | kOpenNoTerminal | kOpenCloseOnExec | kOpenNonBlocking);
        if (fd_ < 0) {
            error = errno == ENXIO ? "a pipe that nobody reads" : reason(errno);
            return false;
        }
        makeBlocking(fd_);
        kind_ = Kind::Device;
        return true;
    }
    if (!force) {
        error = "already exists; use -f to overwrite";
        return false;
    }
    if (S_ISDIR(link.st_mode)) {
        error = reason(EISDIR);
        return false;
    }
    if (S_ISBLK(link.st_mode)) {
        error = "a block device, which is not replaced";
        return false;
    }
    return createTemporary(error);
}

bool OutputFile::createTemporary(std::string& error)
{
    std::string base = baseOf(place_.name);
    if (base.size() > kKeptNameBytes) base.resize(kKeptNameBytes);
    std::string folder = folderOf(place_.name);
    for (int attempt = 0; attempt < 100; ++attempt) {
        std::string path = folder + "/." + base;
        path.append(kTemporaryMark).append(randomTag()).append(kTemporaryEnd);
        slot_ = registerTemporary(Place{place_.folder, path});
        if (slot_ < 0) {
            error = reason(ENAMETOOLONG);
            return false;
        }
        fd_ =
            openAt(Place{place_.folder, path}, O_WRONLY | O_CREAT | O_EXCL | kOpenNoTerminal | kOpenCloseOnExec, 0600);
        if (fd_ >= 0) {
            kind_ = Kind::Temporary;
            temporary_ = Place{place_.folder, path};
            fileIdentity(fd_, created_);
            struct stat info;
            if (fstat(fd_, &info) == 0) block_ = storageBlock(info);
            return true;
        }
        int openError = errno;
        forgetTemporary(slot_);
        slot_ = -1;
        if (openError != EEXIST) {
            error = reason(openError);
            return false;
        }
    }
    error = reason(EEXIST);
    return false;
}

bool OutputFile::isTerminal() const
{
    return fd_ >= 0 && host::isTerminal(fd_);
}

bool OutputFile::write(const uint8_t* data, std::size_t size, std::string& error)
{
    if (sparse_ && kind_ == Kind::Temporary) return writeSparse(data, size, error);
    return writeAll(data, size, error);
}

// Writes data, seeking over the blocks of the file that are all zeros,
// which become holes. A block that the data does not fill waits in
// partial_ for the next write (or flushSparse), so that a block of zeros
// is a hole wherever the pieces given to write end.
bool OutputFile::writeSparse(const uint8_t* data, std::size_t size, std::string& error)
{
    const std::size_t block = block_;
    while (size > 0) {
        if (!partial_.empty() || size < block) {
            std::size_t taken = std::min(size, block - partial_.size());
            partial_.insert(partial_.end(), data, data + taken);
            data += taken;
            size -= taken;
            if (partial_.size() < block) return true;
            if (!placeBlocks(partial_.data(), block, error)) return false;
            partial_.clear();
            continue;
        }
        std::size_t whole = size - size % block;
        if (!placeBlocks(data, whole, error)) return false;
        data += whole;
        size -= whole;
    }
    return true;
}

// Places whole blocks at offset_: each run of blocks of zeros is sought
// over, each run of the others written at once.
bool OutputFile::placeBlocks(const uint8_t* data, std::size_t size, std::string& error)
{
    const std::size_t block = block_;
    auto zeros = [block](const uint8_t* bytes) {
        return bytes[0] == 0 && std::memcmp(bytes, bytes + 1, block - 1) == 0;
    };
    while (size > 0) {
        const bool hole = zeros(data);
        std::size_t run = block;
        while (run < size && zeros(data + run) == hole) run += block;
        if (hole && lseek(fd_, static_cast<off_t>(run), SEEK_CUR) < 0) {
            error = reason(errno);
            return false;
        }
        if (!hole && !writeAll(data, run, error)) return false;
        holeAtEnd_ = hole;
        offset_ += run;
        data += run;
        size -= run;
    }
    return true;
}

// Ends the sparse output with the block that write left unfilled: data,
// or zeros that the file's length covers.
bool OutputFile::flushSparse(std::string& error)
{
    if (partial_.empty()) return true;
    const bool zeros = std::all_of(partial_.begin(), partial_.end(), [](uint8_t byte) { return byte == 0; });
    if (!zeros && !writeAll(partial_.data(), partial_.size(), error)) return false;
    holeAtEnd_ = zeros;
    offset_ += partial_.size();
    partial_.clear();
    return true;
}

bool OutputFile::writeAll(const uint8_t* data, std::size_t size, std::string& error)
{
    while (size > 0) {
        ssize_t written = ::write(fd_, data, size);
        if (written < 0) {
            if (errno == EINTR) continue;
            error = reason(errno);
            return false;
        }
        data += written;
        size -= static_cast<std::size_t>(written);
    }
    return true;
}

bool OutputFile::commit(const OutputMetadata& metadata, bool sync, std::string& error)
{
    if (kind_ == Kind::Stdout || kind_ == Kind::None) return true;
    if (kind_ == Kind::Device) {
        int status = close(fd_);
        fd_ = -1;
        kind_ = Kind::None;
        if (status != 0) error = reason(errno);
        return status == 0;
    }
    mode_t mode = newFileMode;
    if (metadata.fromSource) mode = giveOwner(fd_, metadata.source);
    // A hole at the end is no data: the file's length must cover it.
    if (!flushSparse(error)) {
        discard();
        return false;
    }
    bool ok = !holeAtEnd_ || ftruncate(fd_, static_cast<off_t>(offset_)) == 0;
    ok = ok && setMode(fd_, mode);
    if (ok && metadata.fromSource) ok = setFileTimes(fd_, metadata.source);
    ok = ok && (!sync || syncFile(fd_));
    int status = close(fd_);
    fd_ = -1;
    ok = ok && status == 0;
    if (!ok || !publish(error)) {
        if (error.empty()) error = reason(errno);
        discard();
        return false;
    }
    forgetTemporary(slot_);
    slot_ = -1;
    kind_ = Kind::None;
    if (sync) syncFolderOf(place_);
    struct stat placed;
    FileIdentity identity;
    createdFile_ = statAt(place_, placed, false) && S_ISREG(placed.st_mode) && identityAt(place_, identity, false) &&
                   identity == created_;
    return true;
}

bool OutputFile::publish(std::string& error)
{
    if (force_) {
        if (renameAt(temporary_, place_)) return true;
        error = reason(errno);
        return false;
    }
    if (renameNewAt(temporary_, place_)) return true;
    error = errno == EEXIST ? "already exists; use -f to overwrite" : reason(errno);
    return false;
}

void OutputFile::discard()
{
    if (kind_ == Kind::Temporary) {
        if (fd_ >= 0) close(fd_);
        removeAt(temporary_);
        forgetTemporary(slot_);
        slot_ = -1;
    } else if (kind_ == Kind::Device && fd_ >= 0) {
        close(fd_);
    }
    fd_ = -1;
    kind_ = Kind::None;
}

}  // namespace quorvin::host
