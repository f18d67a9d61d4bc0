// SPDX-License-Identifier: MIT
// Progress bar and the -v line, both on standard error.
#include "host/progress.h"

#include <unistd.h>

#include <cstdio>

#include "host/platform.h"

namespace quorvin::host {

namespace {

// Draws one status line over itself on standard error and formats the summary of a finished job.
// The constructor decides once whether a bar may appear; update then redraws it at this interval,
// and finish, also run by the destructor, erases it. Both the bar and the summary count speed in
// millions of bytes per second.
constexpr auto kRedrawInterval = std::chrono::milliseconds(100);

// A width of 0 (unknown) or up to 20 columns is replaced by 80.
int terminalWidth()
{
    const int columns = standardErrorColumns();
    return columns > 20 ? columns : 80;
}

}  // namespace

// An unknown total of 0 is below the minimum, so update never divides by it. As lastDraw_ begins
// at start_, a job shorter than the interval draws nothing.
Progress::Progress(const std::string& name, uint64_t total, bool enabled)
    : name_(name), total_(total), start_(std::chrono::steady_clock::now()), lastDraw_(start_)
{
    shown_ = enabled && total >= kProgressMinimum && isTerminal(STDERR_FILENO);
}

Progress::~Progress()
{
    finish();
}

void Progress::update(uint64_t done)
{
    if (!shown_) return;
    auto now = std::chrono::steady_clock::now();
    if (now - lastDraw_ < kRedrawInterval) return;
    lastDraw_ = now;
    double seconds = std::chrono::duration<double>(now - start_).count();
    int percent = static_cast<int>(done * 100 / total_);
    char tail[64];
    std::snprintf(tail, sizeof tail, " %3d%% %7.1f MB/s", percent, seconds > 0 ? done / seconds / 1e6 : 0.0);
    // One column stays free so that the cursor does not wrap and "\r" returns to the same line.
    int width = terminalWidth() - 1;
    std::string name = name_;
    int barWidth = 20;
    // The 3 is the space and two brackets. At 80 columns and an 18-character tail, 79 - 20 - 3 -
    // 18 leaves 38 for the name.
    int room = width - barWidth - 3 - static_cast<int>(std::string(tail).size());
    if (room < 8) room = 8;
    if (static_cast<int>(name.size()) > room) name = "..." + name.substr(name.size() - static_cast<std::size_t>(room - 3));
    // Rounds down: 37 percent gives 7 marks and 13 dots.
    int filled = percent * barWidth / 100;
    std::string bar = std::string(static_cast<std::size_t>(filled), '#') + std::string(static_cast<std::size_t>(barWidth - filled), '.');
    std::fprintf(stderr, "\r%s [%s]%s", name.c_str(), bar.c_str(), tail);
    std::fflush(stderr);
    drawn_ = true;
}

void Progress::finish()
{
    // Only a drawn bar is erased, so redirected output gets no escape sequence.
    if (drawn_) {
        std::fputs("\r\033[K", stderr);
        std::fflush(stderr);
    }
    drawn_ = false;
    shown_ = false;
}

double Progress::elapsed() const
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start_).count();
}

std::string ratioText(uint64_t expanded, uint64_t compressed)
{
    if (compressed == 0) return "-";
    char text[32];
    std::snprintf(text, sizeof text, "%.3f", static_cast<double>(expanded) / static_cast<double>(compressed));
    return text;
}

// A million bytes compressed to 250000 in 0.5 s shows ratio 4.000 and 2.0 MB/s; expanding them
// back in that time shows the same.
void printVerboseLine(const std::string& name, uint64_t bytesIn, uint64_t bytesOut, bool compressing,
                      double seconds, const std::string& destination)
{
    uint64_t expanded = compressing ? bytesIn : bytesOut;
    uint64_t compressed = compressing ? bytesOut : bytesIn;
    double speed = seconds > 0 ? static_cast<double>(expanded) / seconds / 1e6 : 0.0;
    std::string where = destination.empty() ? "" : ", " + destination;
    std::fprintf(stderr, "%s: %llu -> %llu bytes (ratio %s), %.1f MB/s%s\n", name.c_str(),
                 static_cast<unsigned long long>(bytesIn), static_cast<unsigned long long>(bytesOut),
                 ratioText(expanded, compressed).c_str(), speed, where.c_str());
}

}  // namespace quorvin::host
