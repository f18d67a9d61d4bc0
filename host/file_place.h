// SPDX-License-Identifier: MIT
// Where a job's files are: a name relative to an open folder, so that the
// job reads, writes, renames and removes in the folder that the walk saw,
// whatever becomes of the path to it meanwhile.
#pragma once

#include <sys/stat.h>

#include <cstddef>
#include <memory>
#include <string>

namespace quorvin::host {

// An open folder, closed with its last holder.
class Folder {
public:
    explicit Folder(int fd) : fd_(fd) {}
    ~Folder();
    Folder(const Folder&) = delete;
    Folder& operator=(const Folder&) = delete;
    int fd() const { return fd_; }

private:
    int fd_;
};

// A name in a folder: relative to the open folder when there is one, else
// to the working folder (a FILE of the command line, its path as given).
struct Place {
    std::shared_ptr<const Folder> folder;
    std::string name;

    // The descriptor the *at calls take (AT_FDCWD without a folder).
    int base() const;
};

// A folder of -r's walk: reached from its root (a FILE of the command
// line) through folders named one by one, none of them a link, each the
// one (device and inode) that the walk listed.
struct WalkedFolder {
    std::shared_ptr<const WalkedFolder> parent;  // null for the root
    std::string name;                            // in the parent; the path for the root
    std::string path;                            // for messages
    dev_t device = 0;
    ino_t inode = 0;
    bool followLink = false;  // the root: a link to a folder, given with -f
};

// Opens the folder of node again, from its root down, each step by openat
// with O_NOFOLLOW | O_DIRECTORY and checked against what the walk saw; at
// most two descriptors are open at once. Null with the reason in error.
std::shared_ptr<const Folder> openWalkedFolder(const WalkedFolder& node, std::string& error);

// Opens the folder at path (links followed) for the *at calls; -1 with
// errno set.
int openFolderAt(int base, const std::string& path);

// Opens the folder path below the output folder root (opened, and made
// when missing, through links as the user named it), each folder of path
// made when missing and opened without following a link. Null with the
// reason in error.
std::shared_ptr<const Folder> openOutputFolder(const std::string& root, const std::string& path, std::string& error);

// Whether a path has a part "..".
bool hasParentStep(const std::string& path);

// The folder part of a path ("." when it has none) and its last part.
std::string folderOf(const std::string& path);
std::string baseOf(const std::string& path);

// fstatat: follow false leaves a link itself. False with errno set.
bool statAt(const Place& place, struct stat& info, bool follow);

// openat of place with open's flags (and mode, for a new file): the
// descriptor, or -1 with errno set.
int openAt(const Place& place, int flags, mode_t mode = 0);

// Removes the name (unlinkat); renames from to to, replacing what is
// there (renameat); gives from's file the name to, failing when to exists
// (linkat). False with errno set.
bool removeAt(const Place& place);
bool renameAt(const Place& from, const Place& to);
bool linkAt(const Place& from, const Place& to);

// Whether two stats are of one file.
bool sameFile(const struct stat& a, const struct stat& b);

// The limit on open descriptors (RLIMIT_NOFILE's soft value), and how many
// more can be opened now: at most enough, which is returned whenever the
// limit leaves that many.
struct DescriptorRoom {
    std::size_t limit;
    std::size_t free;
};
DescriptorRoom descriptorRoom(std::size_t enough);

}  // namespace quorvin::host
