// SPDX-License-Identifier: MIT
// --scan. The default output is the table that users of signature
// scanners know: the offset in decimal and hexadecimal and a description,
// under an 80-dash rule. --json prints one document per file on one line.
// --extract writes, per stream, the carved bytes as HEX plus the method's
// suffix and their expansion as HEX (HEX the offset, upper case, no 0x).
#include "host/scan_command.h"

#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#ifndef _WIN32
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

#include "host/file_job.h"
#include "host/formats.h"
#include "host/progress.h"
#include "host/standard_streams.h"
#include "quorvin/quorvin.hpp"

namespace quorvin::host {

namespace {

// Images at least this large show a progress bar on a terminal.
constexpr uint64_t kScanProgressMinimum = uint64_t{16} << 20;
// The size of one fread request in Image::readAll, not a limit on the input.
constexpr std::size_t kReadPiece = std::size_t{1} << 20;

// An image: a regular file, scanned and carved by offset (where the
// system reads files by offset), or else its bytes read whole (standard
// input, a pipe).
class Image {
public:
    // An Image owns its descriptor and closes it when destroyed, so copies are forbidden: two
    // would close the same one.
    Image() = default;
    Image(const Image&) = delete;
    Image& operator=(const Image&) = delete;
    ~Image()
    {
#ifndef _WIN32
        if (fd_ >= 0) close(fd_);
#endif
    }
    bool load(const std::string& name, std::string& error);
    uint64_t size() const
    {
        return size_;
    }
    // Chooses the source that load left behind: the open descriptor, or else the bytes in memory.
    // Hits are handed to onHit with opaque passed along.
    quorvin_status scan(quorvin_scanner& scanner, quorvin_scan_hit_fn onHit, void* opaque) const
    {
#ifndef _WIN32
        if (fd_ >= 0) return quorvin_scan_fd(&scanner, fd_, onHit, opaque);
#endif
        return quorvin_scan(&scanner, read_.data(), read_.size(), onHit, opaque);
    }
    // The bytes [offset, offset + count) of the image.
    bool carve(uint64_t offset, std::size_t count, std::vector<uint8_t>& out, std::string& error) const;

private:
    bool readAll(std::FILE* file, std::string& error);
    // At least 0 only after load has opened a regular file; read_ is then empty. While it is -1,
    // the image is what read_ holds, and both scan and carve go by this test.
    int fd_ = -1;
    uint64_t size_ = 0;
    std::vector<uint8_t> read_;
};

// Appends pieces until one comes back short, which means the end or an error: 2.5 MiB arrives as
// 1, 1 and 0.5 MiB. ferror tells the two apart afterwards, and size_ is set only on success.
bool Image::readAll(std::FILE* file, std::string& error)
{
    std::vector<uint8_t> piece(kReadPiece);
    for (;;) {
        const std::size_t got = std::fread(piece.data(), 1, piece.size(), file);
        read_.insert(read_.end(), piece.begin(), piece.begin() + static_cast<std::ptrdiff_t>(got));
        if (got < piece.size()) break;
    }
    if (std::ferror(file)) {
        error = std::strerror(errno);
        return false;
    }
    size_ = read_.size();
    return true;
}

// Leaves the image in one of two states: a descriptor with the size from fstat, or all bytes in
// read_. On failure error holds the reason, without the file's name, which scanFile adds.
bool Image::load(const std::string& name, std::string& error)
{
    // Standard input may not be seekable, and carve needs the bytes again after the scan, so they
    // are all kept.
    if (name == "-") return readAll(stdin, error);
#ifndef _WIN32
    const int fd = open(name.c_str(), O_RDONLY);
    if (fd < 0) {
        error = std::strerror(errno);
        return false;
    }
    struct stat info {};
    // Opening a folder for reading succeeds, so it has to be refused here to give a clear message.
    if (fstat(fd, &info) == 0 && S_ISDIR(info.st_mode)) {
        close(fd);
        error = "is a directory";
        return false;
    }
    if (fstat(fd, &info) == 0 && S_ISREG(info.st_mode)) {
        // From here the destructor closes the descriptor; the other paths close it themselves
        // before they leave this block.
        fd_ = fd;
        size_ = static_cast<uint64_t>(info.st_size);
        return true;
    }
    close(fd);
#endif
    std::FILE* file = std::fopen(name.c_str(), "rb");
    if (file == nullptr) {
        error = std::strerror(errno);
        return false;
    }
    const bool ok = readAll(file, error);
    std::fclose(file);
    return ok;
}

// The range must lie within the image; extract passes the ranges of hits that were found in it.
// The former content of out is replaced.
bool Image::carve(uint64_t offset, std::size_t count, std::vector<uint8_t>& out, std::string& error) const
{
    if (fd_ < 0) {
        const auto from = read_.begin() + static_cast<std::ptrdiff_t>(offset);
        out.assign(from, from + static_cast<std::ptrdiff_t>(count));
        return true;
    }
#ifndef _WIN32
    out.resize(count);
    // pread may return less than asked, so the loop goes on after what it has: 60 of 100 bytes
    // leave 40 to read at offset + 60. An interrupted call is repeated, and a result of 0 means
    // that the file now ends before the range does.
    for (std::size_t done = 0; done < count;) {
        const ssize_t got = pread(fd_, out.data() + done, count - done, static_cast<off_t>(offset + done));
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) {
            error = got == 0 ? "file shrank while it was scanned" : std::strerror(errno);
            return false;
        }
        done += static_cast<std::size_t>(got);
    }
#else
    (void)error;
#endif
    return true;
}

// The longest result is "0x" and 16 digits, which fits the buffer. 4096 gives "0x1000", or "1000"
// without the prefix, the form used for file names.
std::string hexOf(uint64_t value, bool prefix)
{
    char text[24];
    std::snprintf(text, sizeof text, prefix ? "0x%" PRIX64 : "%" PRIX64, value);
    return text;
}

// A JSON string of bytes: quotes, backslashes and control characters
// escaped, other bytes as they are.
std::string jsonString(const std::string& text)
{
    std::string out = "\"";
    for (unsigned char c : text) {
        if (c == '"' || c == '\\') {
            out += '\\';
            out += static_cast<char>(c);
        } else if (c < 0x20) {
            char escape[8];
            std::snprintf(escape, sizeof escape, "\\u%04x", c);
            out += escape;
        } else {
            out += static_cast<char>(c);
        }
    }
    return out + "\"";
}

std::string describe(const quorvin_scan_hit& hit)
{
    std::string text = std::string("Quorvin ") + formatOf(hit.method).name + " stream, " +
                       std::to_string(hit.end - hit.offset) + " bytes to " + hexOf(hit.end, true) + ", expands to " +
                       std::to_string(hit.expanded_size) + " bytes";
    // The range is shown only where the end is uncertain; equal bounds add nothing to the end
    // already printed.
    if (hit.end_min != hit.end_max)
        text += " (no end mark: ends " + hexOf(hit.end_min, true) + "-" + hexOf(hit.end_max, true) + ")";
    if (hit.flags & QUORVIN_HIT_WEAK) text += ", weak";
    if (hit.flags & QUORVIN_HIT_LATER_START) text += ", may start later";
    return text;
}

// Builds the whole document as one string without a newline, which scanFile adds. No hits give an
// empty streams array, so a reader finds the same keys in either case.
std::string jsonOf(const std::string& name, uint64_t size, const std::vector<quorvin_scan_hit>& hits)
{
    std::string out = "{\"file\": " + jsonString(name) + ", \"size\": " + std::to_string(size) + ", \"streams\": [";
    for (std::size_t i = 0; i < hits.size(); ++i) {
        const quorvin_scan_hit& h = hits[i];
        if (i > 0) out += ", ";
        out += "{\"offset\": " + std::to_string(h.offset) + ", \"end\": " + std::to_string(h.end) +
               ", \"size\": " + std::to_string(h.end - h.offset) + ", \"method\": \"" + formatOf(h.method).name +
               "\", \"expanded_size\": " + std::to_string(h.expanded_size) +
               ", \"weak\": " + ((h.flags & QUORVIN_HIT_WEAK) ? "true" : "false");
        // Here the method decides, not the bounds: the three end fields appear for a method
        // without an end of its own even when both bounds are equal, unlike in the table.
        if (!endsItself(formatOf(h.method)))
            out += ", \"end_min\": " + std::to_string(h.end_min) + ", \"end_max\": " + std::to_string(h.end_max) +
                   ", \"end_rule\": \"" + quorvin_end_rule_name(h.end_rule) + "\"";
        if (h.flags & QUORVIN_HIT_LATER_START) out += ", \"later_start\": true";
        out += "}";
    }
    return out + "]}";
}

// The widths 14 and 16 match the spacing of the two headings. Without hits the heading and rule
// are still printed.
void printTable(const std::vector<quorvin_scan_hit>& hits)
{
    std::printf("\nDECIMAL       HEXADECIMAL     DESCRIPTION\n%s\n", std::string(80, '-').c_str());
    for (const quorvin_scan_hit& hit : hits)
        std::printf("%-14" PRIu64 "%-16s%s\n", hit.offset, hexOf(hit.offset, true).c_str(), describe(hit).c_str());
    std::printf("\n");
}

bool writeFile(const std::string& path, const uint8_t* bytes, std::size_t size, std::string& error)
{
    std::FILE* file = std::fopen(path.c_str(), "wb");
    if (file == nullptr) {
        error = path + ": " + std::strerror(errno);
        return false;
    }
    const bool written = std::fwrite(bytes, 1, size, file) == size;
    // fclose may change errno, so the reason for a failed write is saved first.
    const int saved = errno;
    // Buffered bytes may reach the disk only at fclose, so its failure counts as a failed write
    // too. It also runs after a short write, so the file is closed in either case.
    if (std::fclose(file) != 0 || !written) {
        error = path + ": " + std::strerror(written ? errno : saved);
        return false;
    }
    return true;
}

// The folder of --extract for a file: the one given, else _NAME.extracted
// in the current folder, NAME the file's last component.
std::string extractFolder(const Options& options, const std::string& name)
{
    if (!options.extractDir.empty()) return options.extractDir;
    const std::size_t slash = name.find_last_of('/');
    // "img/fw.bin" gives "_fw.bin.extracted", and standard input "_stdin.extracted".
    const std::string base = name == "-" ? "stdin" : name.substr(slash == std::string::npos ? 0 : slash + 1);
    return "_" + base + ".extracted";
}

// Handles the hits in order and stops at the first failure; files already written stay. The carved
// bytes are saved before they are expanded, so they remain when the expansion fails.
bool extract(const std::string& folder, const Image& image, const std::vector<quorvin_scan_hit>& hits,
             std::string& error)
{
    std::error_code failed;
    // A folder that already exists is no error, so files from an earlier run with the same names
    // are overwritten.
    std::filesystem::create_directories(folder, failed);
    if (failed) {
        error = folder + ": " + failed.message();
        return false;
    }
    std::vector<uint8_t> carved;
    for (const quorvin_scan_hit& hit : hits) {
        const auto size = static_cast<std::size_t>(hit.end - hit.offset);
        const std::string base = folder + "/" + hexOf(hit.offset, false);
        if (!image.carve(hit.offset, size, carved, error)) return false;
        if (!writeFile(base + formatOf(hit.method).suffix, carved.data(), size, error)) return false;
        // The extra byte keeps the buffer from being empty when the expanded size is 0.
        std::vector<uint8_t> expansion(static_cast<std::size_t>(hit.expanded_size) + 1);
        std::size_t expanded = 0;
        const quorvin_status status =
            quorvin_expand(hit.method, carved.data(), size, expansion.data(), expansion.size(), &expanded);
        if (status < 0) {
            error = base + ": " + quorvin_status_string(status);
            return false;
        }
        // Writes the count that the expansion reported, not the size of the buffer.
        if (!writeFile(base, expansion.data(), expanded, error)) return false;
    }
    return true;
}

// Passes the scanner's count on to the Progress behind opaque. The total is ignored because
// Progress was given its own.
int scanProgress(void* opaque, uint64_t scanned, uint64_t)
{
    static_cast<Progress*>(opaque)->update(scanned);
    return 0;
}

// Stores a copy of the hit, so the list does not depend on the scanner's pointer after the call.
int collectHit(void* opaque, const quorvin_scan_hit* hit)
{
    static_cast<std::vector<quorvin_scan_hit>*>(opaque)->push_back(*hit);
    return 0;
}

// Scans one file: kStatusOk with streams, kStatusWarning (reported as
// none) without, kStatusError on an error.
int scanFile(const Options& options, const std::string& file, quorvin_scanner& scanner)
{
    const std::string name = file == "-" ? "stdin" : file;
    Image image;
    std::string error;
    if (!image.load(file, error)) {
        reportError(name, error);
        return kStatusError;
    }
    std::vector<quorvin_scan_hit> hits;
    // A total of 0 turns the bar off, which is how images under 16 MiB go without one although
    // Progress itself would accept 4 MiB.
    Progress progress(name, image.size() >= kScanProgressMinimum ? image.size() : 0,
                      options.verbosity != Verbosity::Quiet);
    // The scanner is shared by all files while this Progress lives only for one, so the pointer
    // has to be set again before each scan.
    quorvin_scanner_set_progress(&scanner, scanProgress, &progress);
    const quorvin_status status = image.scan(scanner, collectHit, &hits);
    // Erases the bar before a message or the results are printed, so they do not land on its line.
    progress.finish();
    if (status != QUORVIN_OK) {
        reportError(name, quorvin_status_string(status));
        return kStatusError;
    }
    if (options.scanJson) {
        std::printf("%s\n", jsonOf(name, image.size(), hits).c_str());
    } else {
        // The name is needed to tell the tables of several files apart; for a single file it is
        // printed only with -v.
        if (options.files.size() > 1 || options.verbosity == Verbosity::Verbose) std::printf("\n%s\n", name.c_str());
        printTable(hits);
    }
    // Runs after the results are printed, so they are shown even when extraction fails and turns
    // the status into an error.
    if (options.extract && !hits.empty() && !extract(extractFolder(options, file), image, hits, error)) {
        reportError(name, error);
        return kStatusError;
    }
    return hits.empty() ? kStatusWarning : kStatusOk;
}

}  // namespace

// Scans the files in turn with one scanner. A file that fails does not stop the ones after it, but
// the final status remembers it.
int scanFiles(const Options& options)
{
    if (refuseClosedStdout()) return kStatusError;
    quorvin::ScannerPtr scanner(quorvin_scanner_create());
    if (!scanner) {
        std::fputs("quorvin: out of memory\n", stderr);
        return kStatusError;
    }
    quorvin_scanner_set(scanner.get(), QUORVIN_SCAN_THREADS, options.allCores ? 0 : options.threads);
    quorvin_scanner_set(scanner.get(), QUORVIN_SCAN_WEAK, options.scanWeak);
    // The methods are a bit mask, so method 3 sets the value 8. Method 0 means that none was
    // chosen, and the scanner's own setting stays.
    if (options.method != 0) quorvin_scanner_set(scanner.get(), QUORVIN_SCAN_METHODS, 1u << options.method);
    bool error = false;
    bool found = false;
    for (const std::string& file : options.files) {
        const int status = scanFile(options, file, *scanner);
        error = error || status == kStatusError;
        found = found || status == kStatusOk;
        // Flushing after each file makes a failed output end the run early instead of after all
        // the scans.
        if (flushStdout() != 0) return kStatusError;
    }
    // Success needs at least one stream and no error: one file with streams and one without
    // succeed, while finding nothing at all counts as an error.
    return error || !found ? kStatusError : kStatusOk;
}

}  // namespace quorvin::host
