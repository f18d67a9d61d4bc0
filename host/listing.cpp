// The listing of compressed files.
//
// LZARI files announce their expanded size in a header, which is what the
// listing shows; LZH and LZW files have none, so they are expanded (and
// the output dropped) to count it.
#include "listing.h"

#include <algorithm>
#include <cstdio>
#include <vector>

#include "codec_run.h"
#include "file_job.h"
#include "formats.h"
#include "progress.h"
#include "source_file.h"

namespace quorvin::host {

namespace {

struct Sizes {
    uint64_t compressed = 0;
    uint64_t expanded = 0;
};

void printLine(const char* method, const Sizes& sizes, const std::string& name)
{
    std::printf("%-6s %14llu %14llu %7s  %s\n", method, static_cast<unsigned long long>(sizes.compressed),
                static_cast<unsigned long long>(sizes.expanded), ratioText(sizes.expanded, sizes.compressed).c_str(),
                name.c_str());
}

// The sizes of an LZARI file from its header, reading the rest only to
// count it when the source's size is not known.
bool lzariSizes(SourceFile& source, Sizes& sizes, std::string& error)
{
    std::vector<uint8_t> block(std::size_t{1} << 17);
    std::vector<uint8_t> header;
    for (long count; (count = source.read(block.data(), block.size(), error)) != 0;) {
        if (count < 0) return false;
        long wanted = std::min<long>(count, 4 - static_cast<long>(header.size()));
        header.insert(header.end(), block.begin(), block.begin() + wanted);
        sizes.compressed += static_cast<uint64_t>(count);
        if (source.hasSize() && header.size() == 4) {
            sizes.compressed = source.size();
            break;
        }
    }
    quorvin_status status = quorvin_lzari_expanded_size(header.data(), header.size(), &sizes.expanded);
    if (status < 0) error = statusMessage(status);
    return status >= 0;
}

// Lists one file; returns its status.
int listFile(const Options& options, const std::string& file, Sizes& total)
{
    SourceFile source;
    std::string error;
    if (!source.open(isStandardStream(file, "stdin") ? "-" : file, options.force, error)) {
        reportError(file == "-" ? "stdin" : file, error);
        return kStatusError;
    }
    if (source.isStdin() && source.isTerminal()) {
        reportError(source.name(), "compressed data not read from a terminal");
        return kStatusError;
    }
    quorvin_method method = methodOf(options, source);
    Sizes sizes;
    int status = kStatusOk;
    if (method == QUORVIN_LZARI) {
        if (!lzariSizes(source, sizes, error)) {
            reportError(source.name(), error);
            return kStatusError;
        }
    } else {
        Progress progress(source.name(), source.size(), false);
        CodecResult result = expandStream(method, source, nullptr, progress);
        if (!result.ok) {
            reportError(source.name(), result.error);
            return kStatusError;
        }
        if (result.trailingData) {
            reportWarning(options, source.name(), "trailing data after the stream ignored");
            status = kStatusWarning;
        }
        sizes = {result.bytesIn, result.bytesOut};
    }
    printLine(formatOf(method).name, sizes, source.name());
    total.compressed += sizes.compressed;
    total.expanded += sizes.expanded;
    return status;
}

}  // namespace

int listFiles(const Options& options)
{
    const bool quiet = options.verbosity == Verbosity::Quiet;
    if (!quiet) std::printf("%-6s %14s %14s %7s  %s\n", "method", "compressed", "expanded", "ratio", "name");
    Sizes total;
    int status = kStatusOk;
    for (const std::string& file : options.files) {
        status = worseStatus(status, listFile(options, file, total));
        std::fflush(stdout);
    }
    if (!quiet && options.files.size() > 1) printLine("", total, "(total)");
    if (std::fflush(stdout) != 0 || std::ferror(stdout)) {
        reportError("stdout", "write failed");
        status = kStatusError;
    }
    return status;
}

}  // namespace quorvin::host
