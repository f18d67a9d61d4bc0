// SPDX-License-Identifier: MIT
// The walk of -r.
#include "folder_walk.h"

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "file_job.h"

namespace quorvin::host {

namespace {

// Adds what stands below folder to files.
void walk(const Options& options, const std::string& folder, std::vector<std::string>& files, int& status)
{
    DIR* dir = opendir(folder.c_str());
    if (dir == nullptr) {
        reportError(folder, std::strerror(errno));
        status = worseStatus(status, kStatusError);
        return;
    }
    std::vector<std::string> names;
    while (dirent* entry = readdir(dir)) {
        std::string name = entry->d_name;
        if (name != "." && name != "..") names.push_back(name);
    }
    closedir(dir);
    std::sort(names.begin(), names.end());
    const std::string prefix = folder.ends_with('/') ? folder : folder + "/";
    for (const std::string& name : names) {
        const std::string path = prefix + name;
        struct stat info;
        if (lstat(path.c_str(), &info) != 0) {
            reportError(path, std::strerror(errno));
            status = worseStatus(status, kStatusError);
        } else if (S_ISDIR(info.st_mode)) {
            walk(options, path, files, status);
        } else if (S_ISLNK(info.st_mode)) {
            reportNote(options, path, "a symbolic link; not followed");
        } else if (!S_ISREG(info.st_mode)) {
            reportNote(options, path, "not a regular file; skipped");
        } else if (const bool suffixed = !knownSuffixOf(options, path).empty();
                   options.operation != Operation::Identify && suffixed == (options.operation == Operation::Compress)) {
            reportNote(options, path, suffixed ? "already compressed; skipped" : "no known suffix; skipped");
        } else {
            files.push_back(path);
        }
    }
}

}  // namespace

std::vector<std::string> walkFolders(const Options& options, int& status)
{
    std::vector<std::string> files;
    for (const std::string& file : options.files) {
        struct stat info;
        if (file != "-" && lstat(file.c_str(), &info) == 0 && S_ISDIR(info.st_mode))
            walk(options, file, files, status);
        else
            files.push_back(file);
    }
    return files;
}

}  // namespace quorvin::host
