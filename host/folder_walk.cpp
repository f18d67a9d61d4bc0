// SPDX-License-Identifier: MIT
// The walk of -r, on folder descriptors: each folder is listed through a
// descriptor opened relative to its parent without following a link, and
// its files are named relative to it, so that no part of a path can be
// swapped for a link between the walk and a job (see openWalkedFolder).
#include "host/folder_walk.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <map>
#include <unistd.h>

#include "host/file_job.h"
#include "host/output_file.h"

namespace quorvin::host {

namespace {

std::map<std::string, WalkedFile> walked;

struct Listed {
    std::string name;
    struct stat info;
};

// The entries of an open folder (taken over and closed) with their
// metadata, links not followed, in name order; false after the error.
bool list(int fd, const std::string& path, std::vector<Listed>& entries, int& status)
{
    DIR* dir = fdopendir(fd);
    if (dir == nullptr) {
        close(fd);
        reportError(path, std::strerror(errno));
        status = worseStatus(status, kStatusError);
        return false;
    }
    const std::string prefix = path.ends_with('/') ? path : path + "/";
    while (dirent* entry = readdir(dir)) {
        Listed listed{entry->d_name, {}};
        if (listed.name == "." || listed.name == "..") continue;
        if (fstatat(dirfd(dir), entry->d_name, &listed.info, AT_SYMLINK_NOFOLLOW) != 0) {
            reportError(prefix + listed.name, std::strerror(errno));
            status = worseStatus(status, kStatusError);
            continue;
        }
        entries.push_back(std::move(listed));
    }
    closedir(dir);
    std::sort(entries.begin(), entries.end(), [](const Listed& a, const Listed& b) { return a.name < b.name; });
    return true;
}

// Whether the job takes a regular file of the walk; otherwise a note says
// why not.
bool takes(const Options& options, const std::string& path, const std::string& name)
{
    if (isTemporaryName(name)) {
        reportNote(options, path, "an output being written (a temporary file); skipped");
        return false;
    }
    const bool suffixed = !knownSuffixOf(options, path).empty();
    if (options.operation != Operation::Identify && suffixed == (options.operation == Operation::Compress)) {
        reportNote(options, path, suffixed ? "already compressed; skipped" : "no known suffix; skipped");
        return false;
    }
    return true;
}

// Adds what stands below the folder of node, open as fd, to files.
void walk(const Options& options, const std::shared_ptr<const WalkedFolder>& node, int fd,
          std::vector<std::string>& files, int& status)
{
    std::vector<Listed> entries;
    if (!list(fd, node->path, entries, status)) return;
    const std::string prefix = node->path.ends_with('/') ? node->path : node->path + "/";
    for (const Listed& entry : entries) {
        const std::string path = prefix + entry.name;
        if (S_ISDIR(entry.info.st_mode)) {
            auto child = std::make_shared<const WalkedFolder>(
                WalkedFolder{node, entry.name, path, entry.info.st_dev, entry.info.st_ino, false});
            std::string error;
            std::shared_ptr<const Folder> folder = openWalkedFolder(*child, error);
            int childFd = folder ? dup(folder->fd()) : -1;
            if (childFd < 0) {
                reportError(path, folder ? std::strerror(errno) : error);
                status = worseStatus(status, kStatusError);
                continue;
            }
            folder.reset();
            walk(options, child, childFd, files, status);
        } else if (S_ISLNK(entry.info.st_mode)) {
            reportNote(options, path, "a symbolic link; not followed");
        } else if (!S_ISREG(entry.info.st_mode)) {
            reportNote(options, path, "not a regular file; skipped");
        } else if (takes(options, path, entry.name)) {
            files.push_back(path);
            walked[path] = WalkedFile{node, entry.name};
        }
    }
}

// Walks the folder of a FILE: itself, or with -f a link to one.
void walkRoot(const Options& options, const std::string& file, bool followLink, std::vector<std::string>& files,
              int& status)
{
    auto root = std::make_shared<WalkedFolder>(WalkedFolder{nullptr, file, file, 0, 0, followLink});
    int fd = open(file.c_str(), O_RDONLY | O_DIRECTORY | O_NOCTTY | O_CLOEXEC | (followLink ? 0 : O_NOFOLLOW));
    struct stat info;
    if (fd < 0 || fstat(fd, &info) != 0) {
        reportError(file, std::strerror(errno));
        status = worseStatus(status, kStatusError);
        if (fd >= 0) close(fd);
        return;
    }
    root->device = info.st_dev;
    root->inode = info.st_ino;
    walk(options, root, fd, files, status);
}

}  // namespace

std::vector<std::string> walkFolders(const Options& options, int& status)
{
    std::vector<std::string> files;
    for (const std::string& file : options.files) {
        struct stat link, target;
        const bool known = file != "-" && lstat(file.c_str(), &link) == 0;
        if (known && S_ISDIR(link.st_mode)) {
            walkRoot(options, file, false, files, status);
        } else if (known && S_ISLNK(link.st_mode) && stat(file.c_str(), &target) == 0 && S_ISDIR(target.st_mode)) {
            if (options.force) {
                walkRoot(options, file, true, files, status);
                continue;
            }
            reportError(file, "a symbolic link to a folder; use -f to follow it");
            status = worseStatus(status, kStatusError);
        } else {
            files.push_back(file);
        }
    }
    return files;
}

const WalkedFile* walkedFile(const std::string& path)
{
    auto found = walked.find(path);
    return found != walked.end() ? &found->second : nullptr;
}

}  // namespace quorvin::host
