// SPDX-License-Identifier: MIT
// What a job shows while it runs and after: the progress bar of a large
// file on a terminal, and the -v line of sizes, ratio and speed.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>

namespace quorvin::host {

// Files at least this large show a progress bar.
constexpr uint64_t kProgressMinimum = uint64_t{4} << 20;

class Progress {
public:
    // A bar for name, of total bytes (0 when not known), drawn on standard
    // error only when enabled, standard error is a terminal and total is
    // large enough.
    Progress(const std::string& name, uint64_t total, bool enabled);
    ~Progress();
    Progress(const Progress&) = delete;
    Progress& operator=(const Progress&) = delete;

    // Notes that done bytes of the total have been read; redraws the bar
    // at most ten times a second.
    void update(uint64_t done);
    // Erases the bar.
    void finish();
    // Seconds since the job started.
    double elapsed() const;

private:
    std::string name_;
    uint64_t total_ = 0;
    bool shown_ = false;
    bool drawn_ = false;
    std::chrono::steady_clock::time_point start_;
    std::chrono::steady_clock::time_point lastDraw_;
};

// The -v line: "NAME: IN -> OUT bytes (ratio R), S MB/s[, DESTINATION]".
// The ratio is always expanded over compressed size, the speed that of
// the expanded bytes.
void printVerboseLine(const std::string& name, uint64_t bytesIn, uint64_t bytesOut, bool compressing,
                      double seconds, const std::string& destination);

// "2.500", or "-" when there is nothing to divide by.
std::string ratioText(uint64_t expanded, uint64_t compressed);

}  // namespace quorvin::host
