// SPDX-License-Identifier: MIT
// The walk of -r, on open folders: each folder is listed while it is held
// open, having been opened from its parent without following a link, and
// its files are named relative to it, so that no part of a path can be
// swapped for a link between the walk and a job (see openWalkedFolder).
#include "host/folder_walk.h"

#include <algorithm>
#include <cstring>
#include <map>

#include "host/file_job.h"
#include "host/output_file.h"

namespace quorvin::host {

namespace {

std::map<std::string, WalkedFile> walked;

// The entries of an open folder, which is then let go, in name order;
// false after the error.
bool list(std::shared_ptr<const Folder> folder, const std::string& path, std::vector<FolderEntry>& entries, int& status)
{
    const bool listed = listFolder(*folder, entries);
    folder.reset();
    if (!listed) {
        reportError(path, std::strerror(errno));
        status = worseStatus(status, kStatusError);
        return false;
    }
    const std::string prefix = path.ends_with('/') ? path : path + "/";
    std::erase_if(entries, [&](const FolderEntry& entry) {
        if (entry.error == 0) return false;
        reportError(prefix + entry.name, std::strerror(entry.error));
        status = worseStatus(status, kStatusError);
        return true;
    });
    std::sort(entries.begin(), entries.end(),
              [](const FolderEntry& a, const FolderEntry& b) { return a.name < b.name; });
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

// Adds what stands below the folder of node, open as folder, to files.
void walk(const Options& options, const std::shared_ptr<const WalkedFolder>& node, std::shared_ptr<const Folder> folder,
          std::vector<std::string>& files, int& status)
{
    std::vector<FolderEntry> entries;
    if (!list(std::move(folder), node->path, entries, status)) return;
    const std::string prefix = node->path.ends_with('/') ? node->path : node->path + "/";
    for (const FolderEntry& entry : entries) {
        const std::string path = prefix + entry.name;
        if (entry.kind == EntryKind::Folder) {
            auto child =
                std::make_shared<const WalkedFolder>(WalkedFolder{node, entry.name, path, entry.identity, false});
            std::string error;
            std::shared_ptr<const Folder> opened = openWalkedFolder(*child, error);
            if (!opened) {
                reportError(path, error);
                status = worseStatus(status, kStatusError);
                continue;
            }
            walk(options, child, std::move(opened), files, status);
        } else if (entry.kind == EntryKind::Link) {
            reportNote(options, path, "a symbolic link; not followed");
        } else if (entry.kind != EntryKind::Regular) {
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
    auto root = std::make_shared<WalkedFolder>(WalkedFolder{nullptr, file, file, {}, followLink});
    std::string error;
    std::shared_ptr<const Folder> folder = openWalkRoot(*root, error);
    if (!folder) {
        reportError(file, error);
        status = worseStatus(status, kStatusError);
        return;
    }
    walk(options, root, std::move(folder), files, status);
}

}  // namespace

std::vector<std::string> walkFolders(const Options& options, int& status)
{
    std::vector<std::string> files;
    for (const std::string& file : options.files) {
        const PathKind kind = file == "-" ? PathKind::Other : pathKind(file);
        if (kind == PathKind::Folder) {
            walkRoot(options, file, false, files, status);
        } else if (kind == PathKind::LinkToFolder) {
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
