// SPDX-License-Identifier: MIT
// Where a job's files are: a name relative to an open folder, so that the
// job reads, writes, renames and removes in the folder that the walk saw,
// whatever becomes of the path to it meanwhile.
#pragma once

#include <sys/stat.h>

#include <cstddef>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "host/platform.h"

namespace quorvin::host {

// An open folder, closed with its last holder. On POSIX the *at calls
// name files relative to its descriptor. Windows has no such calls: a
// file is named by the folder's path and its name, and the folder is held
// open without sharing its deletion, which keeps it, and the folders
// above it, from being renamed or removed while it is held.
class Folder {
public:
    Folder(int fd, std::string path) : fd_(fd), path_(std::move(path)) {}
    ~Folder();
    Folder(const Folder&) = delete;
    Folder& operator=(const Folder&) = delete;
    int fd() const { return fd_; }
    const std::string& path() const { return path_; }

private:
    int fd_;
    std::string path_;
};

// A name in a folder: relative to the open folder when there is one, else
// to the working folder (a FILE of the command line, its path as given).
struct Place {
    std::shared_ptr<const Folder> folder;
    std::string name;

    // The descriptor the *at calls take (AT_FDCWD without a folder; POSIX).
    int base() const;
    // The path of the place: the folder's path and the name.
    std::string path() const;
};

// A folder of -r's walk: reached from its root (a FILE of the command
// line) through folders named one by one, none of them a link, each the
// one (its identity) that the walk listed.
struct WalkedFolder {
    std::shared_ptr<const WalkedFolder> parent;  // null for the root
    std::string name;                            // in the parent; the path for the root
    std::string path;                            // for messages
    FileIdentity identity;
    bool followLink = false;  // the root: a link to a folder, given with -f
};

// Opens the folder of node again, from its root down, each step without
// following a link (openat with O_NOFOLLOW | O_DIRECTORY; a reparse point
// is refused on Windows) and checked against what the walk saw; at most
// two folders are open at once. Null with the reason in error.
std::shared_ptr<const Folder> openWalkedFolder(const WalkedFolder& node, std::string& error);

// Opens the root of a walk, the folder root.name (through a link when
// root.followLink), and gives root its identity. Null with the reason in
// error.
std::shared_ptr<const Folder> openWalkRoot(WalkedFolder& root, std::string& error);

// What a name of a folder is, as the walk takes it.
enum class EntryKind { Folder, Link, Regular, Other };
struct FolderEntry {
    std::string name;
    EntryKind kind = EntryKind::Other;
    FileIdentity identity;  // of a folder
    int error = 0;          // errno when its metadata could not be read
};

// The entries of an open folder, "." and ".." left out, links not
// followed, in no order; false with errno set when it cannot be read.
bool listFolder(const Folder& folder, std::vector<FolderEntry>& entries);

// What a FILE of the command line is, a link itself: a folder, a link to
// a folder (a symbolic link, or on Windows a junction), or anything else
// (which includes a name that does not exist).
enum class PathKind { Folder, LinkToFolder, Other };
PathKind pathKind(const std::string& path);

// Brings the entries of the folder of place to the disk, as far as the
// platform can (best effort: some file systems cannot sync a folder).
void syncFolderOf(const Place& place);

// Opens the folder path below the output folder root (opened, and made
// when missing, through links as the user named it), each folder of path
// made when missing and opened without following a link. Null with the
// reason in error.
std::shared_ptr<const Folder> openOutputFolder(const std::string& root, const std::string& path, std::string& error);

// Whether a path has a part "..".
bool hasParentStep(const std::string& path);

// The path without what makes it absolute, so that it names a place
// below a folder: its leading '/' (on Windows '\\' too, and a drive
// "C:" before them).
std::string belowRoot(const std::string& path);

// The folder part of a path ("." when it has none) and its last part;
// parts are split at '/', and on Windows at '\\' too.
std::string folderOf(const std::string& path);
std::string baseOf(const std::string& path);

// fstatat: follow false leaves a link itself (Windows follows links).
// False with errno set.
bool statAt(const Place& place, struct stat& info, bool follow);

// The identity of the file at place, as statAt finds it; false with errno
// set.
bool identityAt(const Place& place, FileIdentity& identity, bool follow);

// openat of place with open's flags (and mode, for a new file): the
// descriptor, or -1 with errno set. On Windows the file is opened in
// binary mode and shared for reading, writing and deletion, as POSIX
// files are.
int openAt(const Place& place, int flags, mode_t mode = 0);

// Removes the name (unlinkat; DeleteFileW, of a read-only file too);
// renames from to to, replacing what is there at once (renameat;
// MoveFileExW with MOVEFILE_REPLACE_EXISTING); renames from to to only
// when no such name exists, failing with EEXIST otherwise (a hard link
// made by linkat, then from removed; where the file system has no hard
// links, a check and a rename; on Windows MoveFileExW without replacing).
// False with errno set.
bool removeAt(const Place& place);
bool renameAt(const Place& from, const Place& to);
bool renameNewAt(const Place& from, const Place& to);

// The limit on open descriptors (RLIMIT_NOFILE's soft value), and how many
// more can be opened now: at most enough, which is returned whenever the
// limit leaves that many.
struct DescriptorRoom {
    std::size_t limit;
    std::size_t free;
};
DescriptorRoom descriptorRoom(std::size_t enough);

}  // namespace quorvin::host
