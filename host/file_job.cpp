// SPDX-License-Identifier: MIT
// One file's job: the names, the checks, the codec and what is said of it.
#include "host/file_job.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string_view>
#include <vector>

#include "host/codec_run.h"
#include "host/compress_back.h"
#include "host/folder_walk.h"
#include "host/formats.h"
#include "host/identification.h"
#include "host/output_file.h"
#include "host/platform.h"
#include "host/progress.h"
#include "host/source_file.h"
#include "host/standard_streams.h"
#include "host/thread_probe.h"

namespace quorvin::host {

namespace {

bool endsWithSuffix(const std::string& name, const std::string& suffix)
{
    return name.size() > suffix.size() && name.ends_with(suffix) && name[name.size() - suffix.size() - 1] != '/';
}

// The names a file of links names has beside the one given: "1 other
// link", "2 other links".
std::string otherLinks(std::uint64_t links)
{
    return std::to_string(links - 1) + (links == 2 ? " other link" : " other links");
}

// The output's name of a file written to a file: -o, or the file's name
// with the suffix added or taken off. False, after a warning, for a file
// skipped for its suffix.
bool nameOutput(const Options& options, const std::string& file, quorvin_method method, std::string& destination)
{
    if (!options.output.empty()) {
        destination = options.output;
        return true;
    }
    std::string suffix = knownSuffixOf(options, file);
    if (options.operation == Operation::Compress) {
        if (!suffix.empty() && !options.force) {
            reportWarning(options, file, "already has the suffix " + suffix + "; ignored");
            return false;
        }
        destination = file + (options.suffix.empty() ? formatOf(method).suffix : options.suffix);
        return true;
    }
    if (suffix.empty()) {
        reportWarning(options, file, "unknown suffix; ignored (-c or -o expands it)");
        return false;
    }
    destination = file.substr(0, file.size() - suffix.size());
    return true;
}

// The place of an output in the folder of --output-dir-flat (its last
// part) or --output-dir-mirror (its path below the folder, whose folders
// are made as needed; a path through .. is refused). destination becomes
// the output's name for messages. False with the reason in error.
bool placeInOutputFolder(const Options& options, std::string& destination, Place& place, std::string& error)
{
    const std::string relative = belowRoot(options.mirrorFolders ? destination : baseOf(destination));
    if (options.mirrorFolders && hasParentStep(relative)) {
        error = "a path through .. is not mirrored below " + options.outputFolder;
        return false;
    }
    destination = options.outputFolder + (options.outputFolder.ends_with('/') ? "" : "/") + relative;
    std::shared_ptr<const Folder> folder = openOutputFolder(options.outputFolder, folderOf(relative), error);
    place = Place{folder, baseOf(relative)};
    return folder != nullptr;
}

// Where the output named destination goes: -o's path, beside the source
// in its folder (the name changed as the source's was), or in the output
// folder (placeInOutputFolder). False with the reason in error.
bool placeOutput(const Options& options, const SourceFile& source, std::string& destination, Place& place,
                 std::string& error)
{
    if (!options.output.empty()) {
        place = Place{nullptr, destination};
        return true;
    }
    if (!options.outputFolder.empty()) return placeInOutputFolder(options, destination, place, error);
    const std::string& file = source.name();
    const std::string& name = source.place().name;
    if (destination.size() > file.size())
        place = Place{source.place().folder, name + destination.substr(file.size())};
    else
        place = Place{source.place().folder, name.substr(0, name.size() - (file.size() - destination.size()))};
    return true;
}

// Removes the source after its output is safely in place, provided the
// name still is the file that was read and the file is as it was read;
// says so when other names keep its data.
int removeSource(const Options& options, const SourceFile& source)
{
    const Place& place = source.place();
    struct stat now;
    FileIdentity nowIdentity, followedIdentity;
    if (!statAt(place, now, false) || !identityAt(place, nowIdentity, false)) return kStatusOk;
    struct stat followed;
    const bool named = nowIdentity == source.identity();
    if (!named && !(statAt(place, followed, true) && identityAt(place, followedIdentity, true) &&
                    followedIdentity == source.identity())) {
        reportError(source.name(), "replaced while it was read; not removed");
        return kStatusError;
    }
    // Data added while the output was written would be in neither.
    if (changedSince(named ? now : followed, source.info())) {
        reportWarning(options, source.name(), "kept: it changed after it was read");
        return kStatusWarning;
    }
    if (!removeAt(place)) {
        reportError(source.name(), std::string("cannot remove: ") + std::strerror(errno));
        return kStatusError;
    }
    const std::uint64_t links = nowIdentity.links;
    if (links > 1)
        reportWarning(options, source.name(),
                      "removed this name; " + otherLinks(links) + (links == 2 ? " keeps" : " keep") + " the data");
    return kStatusOk;
}

// Whether --rm may remove the source of output: only after a new regular
// file, and after an expansion of a format without a check (LZH) only when
// the output (of expanded bytes) compresses back to the source, on up to
// threads threads. Returns kStatusOk, or the warning that keeps the source.
int checkBeforeRemoval(const Options& options, const SourceFile& source, const OutputFile& output, const Format& format,
                       unsigned threads, uint64_t expanded)
{
    if (!output.createdFile()) {
        reportWarning(options, source.name(), "kept: its output " + output.name() + " is not a new regular file");
        return kStatusWarning;
    }
    if (options.operation != Operation::Expand || format.detects != 0) return kStatusOk;
    std::string error;
    if (threads > 1 && format.threads) threads = encoderThreads(format, threads, options.allCores, expanded).setting;
    if (compressesBack(format.method, output.place(), source.place(), threads, error)) return kStatusOk;
    reportWarning(options, source.name(),
                  std::string("kept: ") + format.name + " carries no check, and its output " + output.name() +
                      (error.empty() ? " does not compress back to it" : " could not be compressed back: " + error));
    return kStatusWarning;
}

// Refuses, without -f, a source that is a symbolic link or has other hard
// links when its output is named after it or it is to be removed: the
// output would stand beside the link, and --rm would remove a name of a
// file that stays. Returns the status of the refusal, or kStatusOk.
int refuseLinkedSource(const Options& options, const SourceFile& source)
{
    if (source.isSymlink()) {
        reportError(source.name(), "a symbolic link; use -f to follow it");
        return kStatusError;
    }
    if (source.identity().links > 1) {
        reportWarning(options, source.name(), "has " + otherLinks(source.identity().links) + "; ignored (-f takes it)");
        return kStatusWarning;
    }
    return kStatusOk;
}

// The threads a file's compression gets: as many of -T as can be started
// as workers beside this thread and the encoder's other coding threads
// (encoderThreads), and one for a method whose encoder has no workers
// (LZW). For -T 0 when all can start, 0: the encoder then takes the cores
// less those it codes on.
unsigned compressionThreads(const Options& options, const SourceFile& source, quorvin_method method, unsigned threads)
{
    if (threads <= 1) return 1;
    const std::string& name = source.name();
    const Format& format = formatOf(method);
    if (!format.threads) {
        reportNote(options, name,
                   std::string(format.name) + " compresses on one thread; -T spreads one file only for " +
                       methodNames("and", [](const Format& other) { return other.threads != 0; }));
        return 1;
    }
    const EncoderThreads got = encoderThreads(format, threads, options.allCores,
                                              source.hasSize() ? std::optional(source.size()) : std::nullopt);
    if (got.started < got.workers)
        reportNote(options, name,
                   "only " + std::to_string(got.started) + " of " + std::to_string(got.workers) +
                       " threads could be started; compressing on " + std::to_string(got.setting));
    return got.setting;
}

// The file that an expansion, test or listing of file reads: file, or
// when no such name exists and it has no known suffix, the one of
// file.SUFFIX that does (-S, else a method's suffix), as gzip -d NAME
// finds NAME.gz. Several that exist leave the choice to the user, with the
// reason in error.
std::string compressedName(const Options& options, const std::string& file, std::string& error)
{
    const bool expanding = options.operation == Operation::Expand || options.operation == Operation::Test ||
                           options.operation == Operation::List;
    struct stat info;
    if (!expanding || file == "-" || file.ends_with('/') || !knownSuffixOf(options, file).empty() ||
        walkedFile(file) != nullptr || linkStat(file, info) || errno != ENOENT)
        return file;
    std::vector<std::string> found;
    auto tryName = [&](const std::string& name) {
        if (linkStat(name, info)) found.push_back(name);
    };
    if (!options.suffix.empty())
        tryName(file + options.suffix);
    else
        for (std::size_t i = 0; const Format* format = quorvin_method_info_at(i); ++i) tryName(file + format->suffix);
    if (found.size() <= 1) return found.empty() ? file : found[0];
    error = found[0];
    for (std::size_t i = 1; i < found.size(); ++i) error += (i + 1 == found.size() ? " and " : ", ") + found[i];
    error += " exist; name the one to read";
    return file;
}

// Whether fd is open, and was when the command started.
bool streamIsOpen(int fd)
{
    return !closedAtStart(fd) && !descriptorClosed(fd);
}

// Opens output on the descriptor fd that -o named (/dev/stderr,
// /dev/fd/N), which is written into and stays open; one that holds the
// source is refused. False after the error.
bool openNamedStream(int fd, const std::string& name, const SourceFile& source, OutputFile& output)
{
    struct stat info;
    FileIdentity identity;
    if (fstat(fd, &info) != 0) {
        reportError(name, std::strerror(errno));
        return false;
    }
    if (S_ISREG(info.st_mode) && fileIdentity(fd, identity) && identity == source.identity()) {
        reportError(name, "destination is the source");
        return false;
    }
    output.openStream(fd, name);
    return true;
}

// A format that writes the length first (LZARI) needs it known, and
// within its largest input: a source of unknown length is read whole.
// False after the error.
bool knowLength(SourceFile& source, const Format& format)
{
    std::string error;
    if (source.hasSize() && source.size() > format.max_input) {
        reportError(source.name(), tooLargeFor(format));
        return false;
    }
    if (!source.hasSize() && !source.readWhole(format, error)) {
        reportError(source.name(), error);
        return false;
    }
    return true;
}

}  // namespace

std::string knownSuffixOf(const Options& options, const std::string& name)
{
    if (!options.suffix.empty()) return endsWithSuffix(name, options.suffix) ? options.suffix : "";
    const Format* format = formatOfName(name);
    return format != nullptr ? format->suffix : "";
}

int namedStream(const std::string& name)
{
    constexpr const char* kStreams[] = {"/dev/stdin", "/dev/stdout", "/dev/stderr"};
    for (int fd = STDIN_FILENO; fd <= STDERR_FILENO; ++fd)
        if (name == kStreams[fd]) return fd;
    for (const std::string_view folder : {"/dev/fd/", "/proc/self/fd/"}) {
        if (!name.starts_with(folder)) continue;
        const std::string number = name.substr(folder.size());
        if (number.empty() || number.size() > 9 || number.find_first_not_of("0123456789") != std::string::npos)
            return -1;
        return std::stoi(number);
    }
    return -1;
}

quorvin_method compressionMethod(const Options& options)
{
    return options.method != 0 ? options.method : kDefaultMethod;
}

bool openSource(const Options& options, const std::string& given, SourceFile& source)
{
    std::string error;
    const std::string file = compressedName(options, given, error);
    if (!error.empty()) {
        reportError(given, error);
        return false;
    }
    bool opened;
    if (const WalkedFile* walked = walkedFile(file)) {
        std::shared_ptr<const Folder> folder = openWalkedFolder(*walked->folder, error);
        opened = folder && source.open(Place{folder, walked->name}, file, false, options.force, error);
    } else {
        opened = source.open(namedStream(file) == STDIN_FILENO ? "-" : file, options.force, error);
    }
    if (!opened) {
        reportError(file == "-" ? "stdin" : file, error);
        return false;
    }
    if (options.operation != Operation::Compress && source.isStdin() && source.isTerminal()) {
        reportError(source.name(), "compressed data not read from a terminal");
        return false;
    }
    return true;
}

int worseStatus(int a, int b)
{
    if (a == kStatusError || b == kStatusError) return kStatusError;
    if (a == kStatusWarning || b == kStatusWarning) return kStatusWarning;
    return kStatusOk;
}

void reportError(const std::string& name, const std::string& reason)
{
    std::fprintf(stderr, "quorvin: %s: %s\n", name.c_str(), reason.c_str());
}

void reportWarning(const Options& options, const std::string& name, const std::string& reason)
{
    if (options.verbosity != Verbosity::Quiet) reportError(name, reason);
}

void reportNote(const Options& options, const std::string& name, const std::string& note)
{
    if (options.verbosity == Verbosity::Verbose) reportError(name, note);
}

int runFileJob(const Options& options, const std::string& file, bool showProgress)
{
    const bool compressing = options.operation == Operation::Compress;
    const bool testing = options.operation == Operation::Test;
    // A descriptor named by -o is checked before the source can take its
    // number.
    const int stream = testing || options.output.empty() ? -1 : namedStream(options.output);
    if (stream >= 0 && stream != STDOUT_FILENO && !streamIsOpen(stream)) {
        reportError(options.output, std::strerror(EBADF));
        return kStatusError;
    }
    SourceFile source;
    std::string error;
    if (!openSource(options, file, source)) return kStatusError;
    quorvin_method method = compressionMethod(options);

    // Where the output goes.
    const bool toStdout =
        !testing && (options.toStdout || (source.isStdin() && options.output.empty()) || stream == STDOUT_FILENO);
    std::string destination;
    if (!testing && !toStdout && !nameOutput(options, source.name(), method, destination)) return kStatusWarning;

    const bool removing = options.removeSource && !testing && !toStdout && !source.isStdin();
    if (!testing && !toStdout && !options.force && !source.isStdin() && (options.output.empty() || removing))
        if (int refusal = refuseLinkedSource(options, source); refusal != kStatusOk) return refusal;
    // Where removing one name of a file of several is not done (Windows),
    // --rm refuses the file before anything is written.
    if (removing && !kRemovesOneOfLinkedNames && source.identity().links > 1) {
        reportError(source.name(), "has " + otherLinks(source.identity().links) +
                                       "; --rm takes no file with other links on this system");
        return kStatusError;
    }

    if (toStdout && refuseClosedStdout()) return kStatusError;
    if (toStdout && compressing && isTerminal(STDOUT_FILENO)) {
        reportError("stdout", "compressed data not written to a terminal; redirect it or use -o");
        return kStatusError;
    }

    if (compressing && formatOf(method).needs_length && !knowLength(source, formatOf(method))) return kStatusError;

    OutputFile output;
    if (toStdout) {
        output.openStdout();
    } else if (stream >= 0) {
        if (!openNamedStream(stream, options.output, source, output)) return kStatusError;
    } else if (Place place; !testing && (!placeOutput(options, source, destination, place, error) ||
                                         !output.open(place, destination, source.identity(), options.force,
                                                      !options.output.empty(), error))) {
        reportError(destination, error);
        return kStatusError;
    }
    if (!toStdout && compressing && output.isTerminal()) {
        reportError(destination, "compressed data not written to a terminal");
        return kStatusError;
    }

    // The method of compressed data, once the output is known to be
    // allowed (the output, not yet in place, goes with a failure).
    MethodChoice choice;
    if (!compressing && !chooseMethod(options, source, choice)) return kStatusError;
    if (!compressing) method = choice.method;
    const Format& format = formatOf(method);

    output.setSparse(kSparseFiles && options.sparse && options.operation == Operation::Expand);
    Progress progress(source.name(), source.size(), showProgress && options.verbosity != Verbosity::Quiet);
    OutputFile* sink = testing ? nullptr : &output;
    // One file at a time may have the threads of -T.
    const unsigned ownThreads = showProgress ? options.threads : 1;
    const unsigned threads = compressing ? compressionThreads(options, source, method, ownThreads) : 1;
    CodecResult result = compressing ? compressStream(method, source, sink, progress, threads)
                                     : expandStream(method, source, sink, progress);
    progress.finish();
    if (result.fellBack)
        reportNote(options, source.name(), "its threads could not all run (memory, a process limit); went on with one");
    if ((result.trailingData || (!result.ok && !result.outputFailed)) && refutedSuffix(options, source, choice)) {
        output.discard();
        return kStatusError;
    }
    if (!result.ok) {
        output.discard();
        reportError(result.outputFailed ? output.name() : source.name(), result.error);
        return kStatusError;
    }
    OutputMetadata metadata;
    metadata.fromSource = source.isNamedFile();
    metadata.source = source.info();
    // The output is synced when it is to become the only copy.
    if (!output.commit(metadata, options.synchronous || removing, error)) {
        reportError(output.name(), error);
        return kStatusError;
    }

    int status = kStatusOk;
    if (result.trailingData) {
        reportWarning(options, source.name(), trailingWarning(result));
        status = kStatusWarning;
    }
    if (options.verbosity == Verbosity::Verbose) {
        // Any bytes are an LZH stream: its test only read them.
        const std::string tested =
            format.detects == 0 ? "read; " + std::string(format.name) + " carries no check" : "OK";
        printVerboseLine(source.name(), result.bytesIn, result.bytesOut, compressing, progress.elapsed(),
                         testing ? tested : output.name());
    }
    if (removing && status == kStatusOk)
        status = checkBeforeRemoval(options, source, output, format, ownThreads, result.bytesOut);
    if (removing && status == kStatusOk) status = removeSource(options, source);
    return status;
}

}  // namespace quorvin::host
