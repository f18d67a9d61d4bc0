// SPDX-License-Identifier: MIT
// The input of a job: a named file or standard input, read in blocks, and
// for a source of unknown length, read whole first into memory or, past a
// limit, into an unlinked temporary file.
#pragma once

#include <sys/stat.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "host/file_place.h"
#include "quorvin/api.h"

namespace quorvin::host {

class SourceFile {
public:
    SourceFile() = default;
    ~SourceFile();
    SourceFile(const SourceFile&) = delete;
    SourceFile& operator=(const SourceFile&) = delete;

    // Opens path, or standard input for "-". A directory is refused, and a
    // named source that is not a regular file unless force is given.
    // False with the reason in error.
    bool open(const std::string& path, bool force, std::string& error);
    // Opens the file at place, named name in messages, as open does; a link
    // is followed only when follow is set.
    bool open(const Place& place, const std::string& name, bool follow, bool force, std::string& error);

    // Reads up to capacity bytes: the count, 0 at the end, -1 on failure
    // with the reason in error. A regular file whose size differs from the
    // one it had when opened is a failure.
    long read(uint8_t* buffer, std::size_t capacity, std::string& error);

    // Reads the whole source, so that its length is known for format.
    // Fails, having read no more than one byte past the format's largest
    // input, when it holds more.
    bool readWhole(const quorvin_method_info& format, std::string& error);

    // Lets rewind go back to where reading stands (the start): a source
    // that cannot seek, such as a pipe, keeps a copy of what is read from
    // here until the rewind, as readWhole does.
    void markStart();
    // Makes the next reads begin again at the mark or, after readWhole, at
    // the first byte. False with the reason in error.
    bool rewind(std::string& error);

    // The name for messages ("stdin" for standard input).
    const std::string& name() const { return name_; }
    bool isStdin() const { return stdin_; }
    // A named regular file, whose metadata the output takes.
    bool isNamedFile() const { return !stdin_ && S_ISREG(info_.st_mode); }
    const struct stat& info() const { return info_; }
    // The identity of the file read, and how many names it has.
    const FileIdentity& identity() const { return identity_; }
    // Where a named source is (the path as given, or a walked file's
    // folder and name).
    const Place& place() const { return place_; }
    // Whether the name given is a symbolic link (to the file read).
    bool isSymlink() const { return symlink_; }
    // Whether the number of bytes the source holds is known before
    // reading, and that number (0 when not known).
    bool hasSize() const { return hasSize_; }
    uint64_t size() const { return size_; }
    bool isTerminal() const;

private:
    long readFd(uint8_t* buffer, std::size_t capacity, std::string& error);
    long readCopy(uint8_t* buffer, std::size_t capacity, std::string& error);
    bool copy(const uint8_t* data, std::size_t size);
    void setSize(uint64_t size)
    {
        hasSize_ = true;
        size_ = size;
    }

    int fd_ = -1;
    bool stdin_ = false;
    bool symlink_ = false;
    std::string name_;
    Place place_;
    struct stat info_{};
    FileIdentity identity_;
    bool hasSize_ = false;
    uint64_t size_ = 0;
    uint64_t taken_ = 0;  // bytes read from fd_
    off_t start_ = -1;    // where a source that can seek started, or -1
    // The copy of what was read (by readWhole, or after markStart):
    // memory first, then the spill file. Reads come from it when the
    // source was read whole, and until it is used up after a rewind.
    bool whole_ = false;
    bool copying_ = false;
    bool replaying_ = false;
    std::vector<uint8_t> memory_;
    std::size_t memoryPos_ = 0;
    int spill_ = -1;
};

}  // namespace quorvin::host
