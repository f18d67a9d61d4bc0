// SPDX-License-Identifier: MIT
// Identification of sources through libquorvin's identifier.
#include "host/identification.h"

#include <algorithm>
#include <vector>

#include "host/file_job.h"

namespace quorvin::host {

namespace {

// The pieces the identifier is given; it may stop the reading after any.
constexpr std::size_t kPieceSize = std::size_t{1} << 17;

// Evidence that names a method beyond doubt: an LZW or LZARI stream that
// ends at the file's end, or the whole file re-encoded to itself.
bool proves(const quorvin_identification& found)
{
    return found.method != 0 && found.evidence >= QUORVIN_EVIDENCE_STREAM_END;
}

// What the thread's identifications share from one file to the next:
// making an identifier sets up its codecs' states, and the buffer of
// pieces is large enough to be mapped and unmapped by each allocation;
// both cost more than identifying a small file, and a reset leaves the
// identifier as new.
thread_local IdentifierPtr threadIdentifier;
thread_local std::vector<uint8_t> threadPiece;

// Identifies source from its start and goes back to it; the reason in
// error when it fails.
bool identifyAndRewind(SourceFile& source, quorvin_identification& found, std::string& error,
                       std::vector<uint8_t>* head = nullptr)
{
    if (!threadIdentifier) threadIdentifier.reset(quorvin_identifier_create());
    if (!threadIdentifier) {
        error = "out of memory";
        return false;
    }
    return identifySource(source, *threadIdentifier, found, error, head) && source.rewind(error);
}

// The method whose stream of an empty source a whole file of these bytes
// is (the empty file is LZH's): identification names none of them, since
// raw data holds them as often, but each expands to nothing, so that an
// empty input goes through a pipe with any method. 0 for other bytes.
quorvin_method emptyStreamMethod(const std::vector<uint8_t>& bytes, uint64_t fileSize)
{
    if (fileSize != bytes.size()) return static_cast<quorvin_method>(0);
    for (std::size_t i = 0; i < quorvin_method_count(); ++i) {
        const quorvin_method method = quorvin_method_info_at(i)->method;
        uint8_t empty[16];
        std::size_t size = 0;
        if (quorvin_compress(method, nullptr, 0, empty, sizeof empty, &size) == QUORVIN_OK && size == bytes.size() &&
            std::equal(bytes.begin(), bytes.end(), empty))
            return method;
    }
    return static_cast<quorvin_method>(0);
}

// Refuses a file whose suffix names a method other than the one
// identification proves; false when it proves none other.
bool refuseSuffix(const Options& options, const SourceFile& source, const Format& named,
                  const quorvin_identification& found)
{
    if (!proves(found) || found.method == named.method) return false;
    reportError(source.name(), std::string("written by ") + formatOf(found.method).name + ", not " + named.name +
                                   "; -f expands it as " + named.name);
    reportNote(options, source.name(), found.text);
    return true;
}

}  // namespace

bool identifySource(SourceFile& source, quorvin_identifier& identifier, quorvin_identification& result,
                    std::string& error, std::vector<uint8_t>* head)
{
    quorvin_status status = quorvin_identifier_reset(&identifier);
    if (status == QUORVIN_OK && source.hasSize()) status = quorvin_identifier_set_file_size(&identifier, source.size());
    std::vector<uint8_t>& piece = threadPiece;
    piece.resize(kPieceSize);
    while (status == QUORVIN_OK) {
        long count = source.read(piece.data(), piece.size(), error);
        if (count < 0) return false;
        if (count == 0) break;
        if (head != nullptr && head->size() < 8)
            head->insert(head->end(), piece.begin(),
                         piece.begin() + static_cast<std::ptrdiff_t>(
                                             std::min<std::size_t>(8 - head->size(), static_cast<std::size_t>(count))));
        status = quorvin_identifier_update(&identifier, piece.data(), static_cast<std::size_t>(count));
    }
    if (status >= 0) status = quorvin_identifier_finish(&identifier, &result);
    if (status < 0) error = quorvin_status_string(status);
    return status >= 0;
}

bool chooseMethod(const Options& options, SourceFile& source, MethodChoice& choice)
{
    choice = MethodChoice{};
    if (options.method != 0) {
        choice.method = options.method;
        return true;
    }
    const Format* named = options.autoMethod || source.isStdin() ? nullptr : formatOfName(source.name());
    if (named != nullptr && (options.force || named->detects != 0)) {
        choice.method = named->method;
        if (!options.force) choice.unchecked = named;
        return true;
    }
    quorvin_identification found;
    std::string error;
    std::vector<uint8_t> head;
    source.markStart();
    if (!identifyAndRewind(source, found, error, &head)) {
        reportError(source.name(), error);
        return false;
    }
    if (named != nullptr) {
        choice.method = named->method;
        return !refuseSuffix(options, source, *named, found);
    }
    if (found.method == 0 && (choice.method = emptyStreamMethod(head, found.file_size)) != 0) {
        reportNote(options, source.name(), std::string("the stream of an empty source: ") + found.text);
        return true;
    }
    if (found.method == 0) {
        reportError(source.name(), "cannot tell which method wrote it; give -m");
        reportNote(options, source.name(), found.text);
        return false;
    }
    reportNote(options, source.name(), std::string("identified as ") + formatOf(found.method).name + ": " + found.text);
    choice.method = found.method;
    return true;
}

bool refutedSuffix(const Options& options, SourceFile& source, const MethodChoice& choice)
{
    if (choice.unchecked == nullptr) return false;
    quorvin_identification found;
    std::string error;
    return source.rewind(error) && identifyAndRewind(source, found, error) &&
           refuseSuffix(options, source, *choice.unchecked, found);
}

}  // namespace quorvin::host
