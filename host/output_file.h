// SPDX-License-Identifier: MIT
// Where a job's output goes: standard output, a device or pipe named as the
// destination, or a temporary file beside the destination that is renamed
// into place once everything succeeded.
#pragma once

#include <sys/stat.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "host/file_place.h"

namespace quorvin::host {

// The file metadata carried to the output: the source's mode, times and,
// as root, owner and group when it is a regular file; otherwise the mode a
// new file gets under the umask.
struct OutputMetadata {
    bool fromSource = false;
    struct stat source{};
};

class OutputFile {
public:
    OutputFile() = default;
    ~OutputFile();
    OutputFile(const OutputFile&) = delete;
    OutputFile& operator=(const OutputFile&) = delete;

    void openStdout();
    // Writes into an open descriptor that stays open, such as standard
    // error named by -o /dev/stderr.
    void openStream(int fd, const std::string& name);

    // Checks destination and creates the temporary file beside it. Refuses
    // the source itself (by its identity, following any link), and
    // without force any other existing name of any kind, a dangling link
    // or a device included. With force an existing link or file is
    // replaced by the rename, the link's target untouched; a folder or
    // block device is refused. A character device or pipe that the user
    // named (named: -o, or the destination of the 1.0 form), itself or
    // through a link, is written into; a pipe that nobody reads is
    // refused. The temporary file, the rename and the checks are all in
    // destination's folder; name is the destination for messages. Returns
    // false with the reason in error.
    bool open(const Place& destination, const std::string& name, const FileIdentity& source, bool force, bool named,
              std::string& error);

    // Makes the blocks of zeros that write gives a new file holes; commit
    // places the last, partial block.
    void setSparse(bool sparse) { sparse_ = sparse; }

    // Writes all of data; false with the reason in error.
    bool write(const uint8_t* data, std::size_t size, std::string& error);

    // Gives the output its metadata, syncs it and its folder to disk when
    // sync is set, and renames it to the destination; false with the
    // reason in error, the temporary file removed and the destination as
    // it was.
    bool commit(const OutputMetadata& metadata, bool sync, std::string& error);

    // Whether the destination is a regular file that this output created
    // and put in place: the only output after which a source may go.
    bool createdFile() const { return createdFile_; }

    // Removes the temporary file, if any; the destination stays as it was.
    void discard();

    // The destination's name for messages ("stdout" for standard output).
    const std::string& name() const { return name_; }
    // Where a file output is.
    const Place& place() const { return place_; }
    // Whether the output is a terminal, which takes no compressed data.
    bool isTerminal() const;

private:
    enum class Kind { None, Stdout, Device, Temporary };
    bool createTemporary(std::string& error);
    bool publish(std::string& error);
    bool writeAll(const uint8_t* data, std::size_t size, std::string& error);
    bool writeSparse(const uint8_t* data, std::size_t size, std::string& error);
    bool placeBlocks(const uint8_t* data, std::size_t size, std::string& error);
    bool flushSparse(std::string& error);

    Kind kind_ = Kind::None;
    int fd_ = -1;
    int slot_ = -1;
    bool force_ = false;
    bool createdFile_ = false;
    bool sparse_ = false;
    bool holeAtEnd_ = false;
    uint64_t offset_ = 0;           // bytes written or sought past
    std::vector<uint8_t> partial_;  // sparse: the start of a block not yet placed
    FileIdentity created_;          // the temporary file's identity
    std::size_t block_ = 4096;      // and its storage block
    std::string name_;
    Place place_;
    Place temporary_;  // in place_'s folder
};

// Whether name (a name in a folder, no path) is one that a temporary
// output file gets: ".NAME.quorvin-XXXXXX.tmp".
bool isTemporaryName(const std::string& name);

// The permission bits a new file gets (0666 under the umask); read once at
// start-up, before any thread runs.
void rememberUmask();

}  // namespace quorvin::host
