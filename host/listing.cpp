// SPDX-License-Identifier: MIT
// The listing of compressed files.
//
// Every file is expanded, the output dropped, to count its size and to
// tell a damaged one: the size an LZARI header announces says nothing of
// whether the stream's bytes are all there. A truncated one says the size
// its header announces.
#include "host/listing.h"

#include <algorithm>
#include <cstdio>
#include <vector>

#include "host/codec_run.h"
#include "host/file_job.h"
#include "host/formats.h"
#include "host/identification.h"
#include "host/progress.h"
#include "host/source_file.h"
#include "host/standard_streams.h"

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

// Lists one file; returns its status.
int listFile(const Options& options, const std::string& file, Sizes& total)
{
    SourceFile source;
    MethodChoice choice;
    if (!openSource(options, file, source) || !chooseMethod(options, source, choice)) return kStatusError;
    const quorvin_method method = choice.method;
    Sizes sizes;
    int status = kStatusOk;
    Progress progress(source.name(), source.size(), false);
    CodecResult result = expandStream(method, source, nullptr, progress);
    if ((result.trailingData || !result.ok) && refutedSuffix(options, source, choice)) return kStatusError;
    if (!result.ok) {
        if (result.announced) result.error += " (header announces " + std::to_string(*result.announced) + " bytes)";
        reportError(source.name(), result.error);
        return kStatusError;
    }
    if (result.trailingData) {
        reportWarning(options, source.name(), trailingWarning(result));
        status = kStatusWarning;
    }
    sizes = {result.bytesIn, result.bytesOut};
    printLine(formatOf(method).name, sizes, source.name());
    total.compressed += sizes.compressed;
    total.expanded += sizes.expanded;
    return status;
}

}  // namespace

int listFiles(const Options& options)
{
    if (refuseClosedStdout()) return kStatusError;
    const bool quiet = options.verbosity == Verbosity::Quiet;
    if (!quiet) std::printf("%-6s %14s %14s %7s  %s\n", "method", "compressed", "expanded", "ratio", "name");
    Sizes total;
    int status = kStatusOk;
    for (const std::string& file : options.files) {
        status = worseStatus(status, listFile(options, file, total));
        if (flushStdout() != 0) return kStatusError;
    }
    if (!quiet && options.files.size() > 1) printLine("", total, "(total)");
    return flushStdout() != 0 ? kStatusError : status;
}

}  // namespace quorvin::host
