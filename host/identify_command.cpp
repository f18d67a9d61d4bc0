// SPDX-License-Identifier: MIT
// --identify reads each file once, and only as far as the identifier needs
// to settle its answer; one identifier serves every file.
#include "host/identify_command.h"

#include <cstdio>
#include <string>

#include "host/file_job.h"
#include "host/formats.h"
#include "host/identification.h"
#include "host/source_file.h"
#include "host/standard_streams.h"

namespace quorvin::host {

namespace {

// The name of a file's line when its method is none.
constexpr const char* kUnknown = "unknown";

int identifyFile(const Options& options, const std::string& file, quorvin_identifier& identifier)
{
    SourceFile source;
    if (!openSource(options, file, source)) return kStatusError;
    quorvin_identification found;
    std::string error;
    if (!identifySource(source, identifier, found, error)) {
        reportError(source.name(), error);
        return kStatusError;
    }
    const char* method = found.method != 0 ? formatOf(found.method).name : kUnknown;
    if (options.verbosity == Verbosity::Verbose)
        std::printf("%s: %s (%s)\n", source.name().c_str(), method, found.text);
    else
        std::printf("%s: %s\n", source.name().c_str(), method);
    return found.method != 0 ? kStatusOk : kStatusError;
}

}  // namespace

int identifyFiles(const Options& options)
{
    if (refuseClosedStdout()) return kStatusError;
    IdentifierPtr identifier(quorvin_identifier_create());
    if (!identifier) {
        std::fputs("quorvin: out of memory\n", stderr);
        return kStatusError;
    }
    int status = kStatusOk;
    for (const std::string& file : options.files) {
        status = worseStatus(status, identifyFile(options, file, *identifier));
        if (flushStdout() != 0) return kStatusError;
    }
    return status;
}

}  // namespace quorvin::host
