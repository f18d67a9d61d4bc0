// SPDX-License-Identifier: MIT
// Identification of the method that wrote a file.
//
// Each method's probe expands the file and compresses the expansion of its
// first kReencodedStart bytes again; a method stays in the running while
// its stream holds together and its re-encoding gives the file's bytes
// back. The file is cut into pieces of kPieceSize whatever the caller's
// pieces are, so that every answer, its text included, depends on the
// bytes alone.
#include <algorithm>
#include <cctype>
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <memory>
#include <new>
#include <optional>
#include <vector>

#include "libquorvin/context.h"
#include "libquorvin/identify_probe.h"
#include "libquorvin/identify_start.h"
#include "quorvin/quorvin.hpp"

using namespace quorvin::api;

namespace {

constexpr std::size_t kPieceSize = MethodProbe::kScratchSize;
constexpr std::size_t kReencodedStart = 4 * kPieceSize;
// The file's bytes that a re-encoding of a start may still owe at its
// cut: the decoder's look-ahead and the encoder's, and a partly coded
// group or code.
constexpr uint64_t kCutAllowance = 1024;
// A stream that the file's final run of 0x00 or 0xFF follows re-encodes,
// inside the re-encoding of the whole file, up to its last items at most:
// those whose longest match may reach into the run's expansion (a few
// groups or codes). The re-encoding of a method whose stream the run may
// follow agrees with the file at least this close to the run's start.
constexpr uint64_t kPaddingAllowance = 96;
// Fewer bytes given back than this prove nothing on their own.
constexpr uint64_t kLeastEvidence = 64;
// Every method of the table is tried.
constexpr int kTried = static_cast<int>(kTriedCount);

// The method's name in capitals, as the texts write it.
struct UpperName {
    char text[8];
};

UpperName upperName(quorvin_method method)
{
    UpperName name{};
    const char* lower = quorvin_method_name(method);
    for (std::size_t i = 0; lower[i] != '\0' && i + 1 < sizeof name.text; ++i)
        name.text[i] = static_cast<char>(std::toupper(static_cast<unsigned char>(lower[i])));
    return name;
}

// Whether the method's stream says where it ends (LZW and LZARI), so that
// it must end at the file's end; an LZH stream runs to the end of any bytes.
bool marksEnd(quorvin_method method)
{
    return (quorvin_method_info_get(method)->detects & QUORVIN_DETECTS_END) != 0;
}

// Where a method stands: in the running, done (an LZH start that
// re-encoded, which no later byte changes), or ruled out for reason.
struct Standing {
    bool ruledOut;
    bool done;
    bool startAgreed;  // the re-encoded start gave the file's bytes back
    char reason[72];
};

}  // namespace

struct quorvin_identifier {
    MethodProbe probes[kTried];
    Standing standings[kTried];
    StartTestsPtr startTests;
    // The file's first kReencodedStart bytes, and the piece being filled:
    // each grows with the bytes given, to the file's size when it is set.
    std::vector<uint8_t> start;
    std::vector<uint8_t> piece;
    std::size_t pieceFill;
    uint64_t fileSize;  // QUORVIN_SIZE_UNKNOWN unless set
    uint64_t taken;     // the bytes given so far
    uint64_t judged;    // the bytes the probes have taken
    // The run of one byte value that the bytes judged so far end with:
    // its value and where it starts.
    uint8_t tailByte;
    uint64_t tailStart;
    bool startClosed;   // the file is longer than its re-encoded start
    bool startOnly;     // the bytes given may be only the file's start
    bool settled;
    bool finished;
    quorvin_status failure;  // of a call that ended early, until a reset
    // The progress function, kept over resets, and the expansion the
    // probes gave since it was last called.
    quorvin_identify_progress_fn progress;
    void* opaque;
    uint64_t work;
    bool inCall;         // an update, finish or reset is running
    bool freeRequested;  // freed from the progress function
};

namespace {

// The progress function is called after each piece of the file and each
// kProgressWork bytes of expansion (and its re-encoding) in between.
constexpr uint64_t kProgressWork = uint64_t{1} << 20;

void reportProgress(quorvin_identifier& id)
{
    id.work = 0;
    if (id.progress == nullptr) return;
    int stop = 0;
    try {
        stop = id.progress(id.opaque, id.judged, id.fileSize);
    } catch (...) {
        throw CallStop{QUORVIN_CALLBACK_FAILED};
    }
    if (id.freeRequested) throw CallStop{QUORVIN_REENTERED};
    if (stop != 0) throw CallStop{QUORVIN_CANCELED};
}

void noteWork(void* context, uint64_t bytes)
{
    auto& id = *static_cast<quorvin_identifier*>(context);
    id.work += bytes;
    if (id.work >= kProgressWork) reportProgress(id);
}

FileStart startOf(const quorvin_identifier& id)
{
    return FileStart{id.start.data(), static_cast<std::size_t>(std::min<uint64_t>(id.taken, kReencodedStart))};
}

// Whether the bytes the probes judged after a stream that ends at end are
// padding: none, or one byte value, 0x00 or 0xFF, to the end.
bool paddedAfter(const quorvin_identifier& id, uint64_t end)
{
    return id.judged == end || (id.tailStart <= end && (id.tailByte == 0x00 || id.tailByte == 0xFF));
}

// Rules a method out, for the reason that pattern and args say.
template <typename... Args>
void ruleOut(Standing& standing, const char* pattern, Args... args)
{
    if (standing.ruledOut) return;
    standing.ruledOut = true;
    std::snprintf(standing.reason, sizeof standing.reason, pattern, args...);
}

// Whether method index, whose streams carry no end, may have a stream that
// the final run of 0x00 or 0xFF bytes follows, which judgeWhole proves: the
// re-encoding differs no sooner than near the run, inside the re-encoded
// start.
bool mayEndInPadding(const quorvin_identifier& id, int index)
{
    const MethodProbe& probe = id.probes[index];
    return methodRow(probe.method())->provenEnd != nullptr && !probe.cut() &&
           (id.tailByte == 0x00 || id.tailByte == 0xFF) && id.tailStart < id.judged && id.judged <= kReencodedStart &&
           probe.compared() + kPaddingAllowance >= id.tailStart;
}

// The start of method index re-encoded (agreed) or the method is out. A
// method whose stream marks no end is then done; the others go on to their
// streams' ends.
void closeStartOf(quorvin_identifier& id, int index, bool agreed)
{
    MethodProbe& probe = id.probes[index];
    Standing& standing = id.standings[index];
    if (!agreed) {
        ruleOut(standing, "re-encodes differently from byte %" PRIu64, probe.compared());
        probe.stop();
        return;
    }
    standing.startAgreed = true;
    if (!marksEnd(probe.method())) {
        standing.done = true;
        probe.stop();
    }
}

// Rules a method out for what its probe found, if anything, once the
// probes have judged id.judged bytes of the file.
void review(quorvin_identifier& id, int index)
{
    MethodProbe& probe = id.probes[index];
    Standing& standing = id.standings[index];
    if (standing.ruledOut || standing.done) return;
    const uint64_t at = probe.streamSize();
    switch (probe.decoding()) {
    case Decoding::corrupt:
        ruleOut(standing, "impossible code by byte %" PRIu64, at);
        break;
    case Decoding::truncated:
        ruleOut(standing, "stream cut short at byte %" PRIu64, at);
        break;
    case Decoding::overrun:
        ruleOut(standing, "expansion outgrows its input by byte %" PRIu64, at);
        break;
    case Decoding::ended:
        if (!paddedAfter(id, at)) ruleOut(standing, "stream ends at byte %" PRIu64 ", before the file's end", at);
        break;
    case Decoding::running:
        break;
    }
    // A re-encoding that differs can be an end effect only within the last
    // bytes of the file, or padding after a stream whose end is proven.
    if (probe.differsTooSoon(id.judged) && !mayEndInPadding(id, index))
        ruleOut(standing, "re-encodes differently from byte %" PRIu64, probe.compared());
    if (standing.ruledOut) {
        probe.stop();
        return;
    }
    // A re-encoding cut at its most expansion closes the method's start:
    // what it gave back must agree and prove something.
    if (probe.cut() && !standing.startAgreed) {
        if (probe.mismatch() || probe.compared() >= kLeastEvidence) {
            closeStartOf(id, index, !probe.mismatch());
        } else {
            ruleOut(standing, "re-encodes only %" PRIu64 " bytes", probe.compared());
            probe.stop();
        }
    }
}

// At the end of the re-encoded start of a longer file: each method's start
// re-encoded or it is out (a start cut before has closed already).
void closeStart(quorvin_identifier& id)
{
    for (int i = 0; i < kTried; ++i) {
        const MethodProbe& probe = id.probes[i];
        const Standing& standing = id.standings[i];
        if (standing.ruledOut || standing.startAgreed) continue;
        closeStartOf(id, i, !probe.mismatch() && probe.compared() + kCutAllowance >= kReencodedStart);
    }
}

bool settledNow(const quorvin_identifier& id)
{
    for (const Standing& standing : id.standings)
        if (!standing.ruledOut && !standing.done) return false;
    return true;
}

// The length header of a method whose stream starts with its length,
// against a file of size bytes whose stream has at least smallest of them
// (less than size when padding may follow it): its length must be one
// that a stream of that size can carry, and the stream one that the length
// can need.
bool headerFits(const MethodRow& row, uint64_t length, uint64_t size, uint64_t smallest)
{
    const uint64_t header = row.info.header_size;
    if (size < header) return false;
    const ExpansionLimit& limit = row.expansionLimit;
    const uint64_t most = (size - header) * limit.perByte + limit.slack;
    return length <= most && smallest <= row.compressBound(static_cast<size_t>(length));
}

// The length header must fit the file's size: checked before the first
// piece when the size is given (any end of its stream allowed, since
// padding may follow it), else at the finish, with whole the bytes judged.
void checkHeader(quorvin_identifier& id, uint64_t size, bool whole)
{
    const FileStart start = startOf(id);
    for (int i = 0; i < kTried; ++i) {
        const MethodRow& row = *methodRow(methodsByTrial()[i]);
        Standing& standing = id.standings[i];
        const std::optional<uint64_t> length = announcedSize(row, start.bytes, start.size);
        if (!length || standing.ruledOut) continue;
        const uint64_t header = row.info.header_size;
        uint64_t smallest = header;
        if (whole) smallest = id.tailByte == 0x00 || id.tailByte == 0xFF ? std::max(id.tailStart, header) : size;
        if (headerFits(row, *length, size, smallest)) continue;
        ruleOut(standing, "header %" PRIu64 " does not fit a file of %" PRIu64 " bytes", *length, size);
        id.probes[i].stop();
    }
}

// Rules out, before their probes run, the methods whose start test the
// file's first piece of size bytes fails. Only for a method whose stream
// marks no end, where every stream that identification can name is one the
// compressor writes that agrees with the file at least on the bytes the
// test reads: the whole file, the file before its final run of 0x00 or
// 0xFF, or a stream whose first 256 bytes or 63 KiB (a later call of a file
// library, the start of a longer file) are the file's. So the test is
// asked on a whole piece, or on a whole file of at least the test's least
// stream, and not when a final run of 0x00 or 0xFF may start inside that
// least stream.
void testStarts(quorvin_identifier& id, const uint8_t* bytes, std::size_t size, bool whole)
{
    if (size != kPieceSize && !whole) return;
    for (int i = 0; i < kTried; ++i) {
        const quorvin_method method = id.probes[i].method();
        const uint64_t least = startTestLeast(method);
        Standing& standing = id.standings[i];
        if (least == 0 || marksEnd(method) || standing.ruledOut || size < least) continue;
        if ((id.tailByte == 0x00 || id.tailByte == 0xFF) && id.tailStart < least) continue;
        if (mayStart(*id.startTests, method, bytes, size)) continue;
        ruleOut(standing, "starts as no stream of %" PRIu64 " bytes or more does", least);
        id.probes[i].stop();
    }
}

// Judges the next piece of size bytes; whole when it ends the file.
void judgePiece(quorvin_identifier& id, const uint8_t* bytes, std::size_t size, bool whole)
{
    const bool reencode = id.judged + size <= kReencodedStart;
    const FileStart start = startOf(id);
    if (id.judged == 0 && id.fileSize != QUORVIN_SIZE_UNKNOWN) checkHeader(id, id.fileSize, false);
    for (std::size_t i = 0; i < size; ++i) {
        if (bytes[i] == id.tailByte) continue;
        id.tailByte = bytes[i];
        id.tailStart = id.judged + i;
    }
    if (id.judged == 0) testStarts(id, bytes, size, whole);
    id.judged += size;
    for (int i = 0; i < kTried; ++i) {
        if (id.standings[i].ruledOut || id.standings[i].done) continue;
        id.probes[i].take(bytes, size, reencode, start);
        review(id, i);
    }
    id.settled = settledNow(id);
}

}  // namespace

namespace {

struct Verdict {
    quorvin_evidence evidence;
    char text[sizeof(quorvin_identification::text)];
    uint64_t expanded = UINT64_MAX;  // the expansion's size, when not the probe's
    // The stream's end is proven only by its re-encoding before padding
    // (no end mark): weaker than a method whose stream marks its end there.
    bool endByProof = false;
};

// The size of what the size bytes at src expand to with method.
uint64_t expandedSizeOf(quorvin_method method, const uint8_t* src, uint64_t size)
{
    quorvin::DecoderPtr decoder(quorvin_decoder_create(method));
    uint8_t scratch[4096];
    quorvin_in_buffer in{src, static_cast<std::size_t>(size), 0};
    uint64_t total = 0;
    quorvin_status status = QUORVIN_OK;
    while (decoder != nullptr && status == QUORVIN_OK) {
        quorvin_out_buffer out{scratch, sizeof scratch, 0};
        status = quorvin_decode(decoder.get(), &out, &in, QUORVIN_FINISH);
        total += out.pos;
    }
    return total;
}

// The sentence of the evidence for the stream of method index, which
// what ends: the method's name; for a stream that starts with its length,
// the length that its header announces, and the stream's size when known
// ("LZARI header 270 for 111 bytes"); then "stream" and what.
void describeStream(Verdict& v, const quorvin_identifier& id, int index, uint64_t streamSize, const char* what)
{
    const quorvin_method method = id.probes[index].method();
    const UpperName name = upperName(method);
    const FileStart start = startOf(id);
    const std::optional<uint64_t> length = announcedSize(*methodRow(method), start.bytes, start.size);
    if (!length)
        std::snprintf(v.text, sizeof v.text, "%s stream %s", name.text, what);
    else if (streamSize == QUORVIN_SIZE_UNKNOWN)
        std::snprintf(v.text, sizeof v.text, "%s header %" PRIu64 ", stream %s", name.text, *length, what);
    else
        std::snprintf(v.text, sizeof v.text, "%s header %" PRIu64 " for %" PRIu64 " bytes, stream %s", name.text,
                      *length, streamSize, what);
}

// The evidence of a stream that has no end of its own: the expansion of
// the file's first reencoded bytes, or the most expansion when the
// re-encoding was cut there, re-encodes to the file up to where it agreed.
void describeReencodedStart(Verdict& v, const MethodProbe& probe, uint64_t reencoded)
{
    const UpperName name = upperName(probe.method());
    if (probe.cut())
        std::snprintf(v.text, sizeof v.text,
                      "%s expansion's first %" PRIu64 " bytes re-encode to the same bytes up to byte %" PRIu64,
                      name.text, MethodProbe::kReencodedExpansion, probe.compared());
    else
        std::snprintf(v.text, sizeof v.text,
                      "%s expansion of the first %" PRIu64 " bytes re-encodes to the same bytes up to byte %" PRIu64,
                      name.text, reencoded, probe.compared());
}

// The evidence for method index on a whole file of size bytes, or none
// (with the method ruled out).
Verdict judgeWhole(quorvin_identifier& id, int index, uint64_t size)
{
    const MethodProbe& probe = id.probes[index];
    Standing& standing = id.standings[index];
    const quorvin_method method = probe.method();
    Verdict v{QUORVIN_EVIDENCE_NONE, {}};
    const uint64_t c = probe.compared();
    const bool covered = size <= kReencodedStart && !probe.cut();
    const bool nearEnd = covered && probe.mismatch() && !probe.differsTooSoon(size);
    if (covered && !probe.reencodedWhole() && mayEndInPadding(id, index)) {
        // The stream ends before the padding by proof: its own bytes
        // re-encode to themselves.
        const uint64_t end = methodRow(method)->provenEnd(id.start.data(), static_cast<std::size_t>(size));
        if (end < size) {
            v.evidence = QUORVIN_EVIDENCE_REENCODED;
            v.endByProof = true;
            v.expanded = expandedSizeOf(method, id.start.data(), end);
            std::snprintf(v.text, sizeof v.text,
                          "%s stream ends at byte %" PRIu64 " of %" PRIu64 ", then %" PRIu64
                          " %s of 0x%02X, its expansion of %" PRIu64 " bytes re-encodes to the same bytes",
                          upperName(method).text, end, size, size - end, size - end == 1 ? "byte" : "bytes",
                          unsigned{id.tailByte}, v.expanded);
            return v;
        }
    }
    if (covered && !probe.reencodedWhole() && !nearEnd) {
        ruleOut(standing, "re-encodes differently from byte %" PRIu64, c);
        return v;
    }
    if (marksEnd(method) && (probe.decoding() != Decoding::ended || !paddedAfter(id, probe.streamSize()))) {
        ruleOut(standing, "%s", "stream does not end at the file's end");
        return v;
    }
    if (marksEnd(method) && probe.expandedSize() == 0) {
        // The stream of nothing is four bytes that raw data holds as often.
        ruleOut(standing, "%s", "stream of no bytes");
        return v;
    }
    if (!marksEnd(method)) {
        if (probe.reencodedWhole()) {
            v.evidence = QUORVIN_EVIDENCE_REENCODED;
            std::snprintf(v.text, sizeof v.text,
                          "%s expansion of %" PRIu64 " bytes re-encodes to the same %" PRIu64 " bytes",
                          upperName(method).text, probe.expandedSize(), size);
        } else if (nearEnd) {
            v.evidence = QUORVIN_EVIDENCE_START;
            std::snprintf(v.text, sizeof v.text,
                          "%s expansion of %" PRIu64 " bytes re-encodes to the same bytes up to byte %" PRIu64
                          " of %" PRIu64,
                          upperName(method).text, probe.expandedSize(), c, size);
        } else {
            // The start closed before the end: a file larger than it, or
            // a re-encoding cut at its most expansion.
            v.evidence = QUORVIN_EVIDENCE_START;
            describeReencodedStart(v, probe, kReencodedStart);
        }
        return v;
    }
    v.evidence = probe.reencodedWhole() ? QUORVIN_EVIDENCE_REENCODED : QUORVIN_EVIDENCE_STREAM_END;
    char agreement[64];
    if (probe.reencodedWhole())
        std::snprintf(agreement, sizeof agreement, "re-encodes to the same bytes");
    else
        std::snprintf(agreement, sizeof agreement, "re-encodes to the same bytes up to byte %" PRIu64, c);
    const uint64_t end = probe.streamSize();
    char padding[64] = "";
    if (end < size)
        std::snprintf(padding, sizeof padding, ", then %" PRIu64 " %s of 0x%02X", size - end,
                      size - end == 1 ? "byte" : "bytes", unsigned{id.tailByte});
    char what[sizeof v.text];
    if (const char* mark = methodRow(method)->endMark)
        std::snprintf(what, sizeof what, "ends with %s at byte %" PRIu64 " of %" PRIu64 "%s, %s", mark, end, size,
                      padding, agreement);
    else if (end < size)
        std::snprintf(what, sizeof what, "ends at byte %" PRIu64 "%s, %s", end, padding, agreement);
    else
        std::snprintf(what, sizeof what, "ends at the file's end, %s", agreement);
    describeStream(v, id, index, end, what);
    return v;
}

// The evidence for method index on the first given bytes of a longer file.
Verdict judgeStart(quorvin_identifier& id, int index, uint64_t given)
{
    const MethodProbe& probe = id.probes[index];
    Standing& standing = id.standings[index];
    const quorvin_method method = probe.method();
    Verdict v{QUORVIN_EVIDENCE_NONE, {}};
    const uint64_t c = probe.compared();
    const uint64_t reencoded = std::min<uint64_t>(given, kReencodedStart);
    if (!standing.startAgreed && (probe.mismatch() || c < kLeastEvidence || c + kCutAllowance < reencoded)) {
        if (probe.mismatch())
            ruleOut(standing, "re-encodes differently from byte %" PRIu64, c);
        else
            ruleOut(standing, "re-encodes only %" PRIu64 " bytes", c);
        return v;
    }
    v.evidence = QUORVIN_EVIDENCE_START;
    if (!marksEnd(method)) {
        describeReencodedStart(v, probe, reencoded);
        return v;
    }
    char what[sizeof v.text];
    std::snprintf(what, sizeof what,
                  "holds together in the first %" PRIu64 " bytes, re-encodes to the same bytes up to byte %" PRIu64,
                  given, c);
    describeStream(v, id, index, QUORVIN_SIZE_UNKNOWN, what);
    return v;
}

void decide(quorvin_identifier& id, bool whole, quorvin_identification& result)
{
    result = quorvin_identification{};
    result.file_size = whole || id.fileSize == QUORVIN_SIZE_UNKNOWN ? id.taken : id.fileSize;
    if (whole && id.taken == 0) {
        std::snprintf(result.text, sizeof result.text, "unknown: empty file");
        return;
    }
    int named = -1;
    int fits = 0;
    Verdict best{QUORVIN_EVIDENCE_NONE, {}};
    Verdict verdicts[kTried];
    bool marked = false;  // a method whose stream marks its end fits
    for (int i = 0; i < kTried; ++i) {
        verdicts[i] = Verdict{QUORVIN_EVIDENCE_NONE, {}};
        if (id.standings[i].ruledOut) continue;
        verdicts[i] = whole ? judgeWhole(id, i, id.taken) : judgeStart(id, i, id.taken);
        marked = marked || (verdicts[i].evidence != QUORVIN_EVIDENCE_NONE && !verdicts[i].endByProof);
    }
    for (int i = 0; i < kTried; ++i) {
        const Verdict& v = verdicts[i];
        if (v.evidence == QUORVIN_EVIDENCE_NONE || (marked && v.endByProof)) continue;
        ++fits;
        if (named < 0) {
            named = i;
            best = v;
        }
    }
    if (fits == 1) {
        result.method = id.probes[named].method();
        result.evidence = best.evidence;
        result.expanded_size = best.expanded != UINT64_MAX ? best.expanded : id.probes[named].expandedSize();
        std::memcpy(result.text, best.text, sizeof result.text);
        return;
    }
    if (fits > 1) {
        char list[32] = "";
        for (int i = 0; i < kTried; ++i) {
            if (id.standings[i].ruledOut) continue;
            std::strncat(list, list[0] != '\0' ? " and " : "", sizeof list - std::strlen(list) - 1);
            std::strncat(list, upperName(methodsByTrial()[i]).text, sizeof list - std::strlen(list) - 1);
        }
        std::snprintf(result.text, sizeof result.text, "unknown: fits %s", list);
        return;
    }
    std::size_t used = static_cast<std::size_t>(std::snprintf(result.text, sizeof result.text, "unknown:"));
    for (int i = 0; i < kTried && used < sizeof result.text; ++i)
        used += static_cast<std::size_t>(std::snprintf(result.text + used, sizeof result.text - used, "%s %s %s",
                                                       i == 0 ? "" : ";", upperName(methodsByTrial()[i]).text,
                                                       id.standings[i].reason));
}

void restart(quorvin_identifier& id)
{
    for (MethodProbe& probe : id.probes) probe.reset();
    for (Standing& standing : id.standings) standing = Standing{};
    id.start.clear();
    id.piece.clear();
    id.pieceFill = 0;
    id.fileSize = QUORVIN_SIZE_UNKNOWN;
    id.taken = id.judged = 0;
    id.tailByte = 0;
    id.tailStart = 0;
    id.startClosed = id.startOnly = id.settled = id.finished = false;
    id.failure = QUORVIN_OK;
    id.work = 0;
}

void update(quorvin_identifier& id, const uint8_t* src, std::size_t size)
{
    while (size != 0) {
        const std::size_t count = std::min(size, kPieceSize - id.pieceFill);
        if (!id.settled) {
            if (id.piece.capacity() == 0) id.piece.reserve(std::min<uint64_t>(kPieceSize, id.fileSize));
            id.piece.insert(id.piece.end(), src, src + count);
            if (id.taken < kReencodedStart) {
                if (id.start.capacity() == 0) id.start.reserve(std::min<uint64_t>(kReencodedStart, id.fileSize));
                id.start.insert(id.start.end(), src, src + count);
            }
        }
        id.pieceFill += count;
        id.taken += count;
        src += count;
        size -= count;
        if (id.pieceFill == kPieceSize) {
            if (!id.settled) {
                judgePiece(id, id.piece.data(), kPieceSize, false);
                reportProgress(id);
            }
            id.piece.clear();
            id.pieceFill = 0;
        }
        if (!id.startClosed && id.taken > kReencodedStart) {
            id.startClosed = true;
            closeStart(id);
            id.settled = settledNow(id);
        }
    }
}

void finish(quorvin_identifier& id, quorvin_identification& result)
{
    const bool whole = !id.startOnly && (id.fileSize == QUORVIN_SIZE_UNKNOWN || id.taken >= id.fileSize);
    if (!id.settled) {
        if (id.pieceFill != 0) judgePiece(id, id.piece.data(), id.pieceFill, whole);
        id.piece.clear();
        id.pieceFill = 0;
        if (whole) {
            const bool reencode = id.taken <= kReencodedStart;
            for (int i = 0; i < kTried; ++i) {
                if (id.standings[i].ruledOut || id.standings[i].done) continue;
                id.probes[i].finish(reencode, startOf(id));
                review(id, i);
            }
        }
    }
    if (whole || id.fileSize != QUORVIN_SIZE_UNKNOWN)
        checkHeader(id, whole ? id.taken : id.fileSize, whole && id.judged == id.taken);
    id.finished = true;
    decide(id, whole, result);
}

}  // namespace

namespace {

// quorvin_identify's identifier, kept for the thread's next call: making
// one allocates its codecs' states (about 1 MiB), which costs far more
// than the identification of a small file, and a reset leaves them as new.
thread_local quorvin::IdentifierPtr threadIdentifier;

// Runs body, a call on identifier, as the only one; a call that ends early
// leaves its status for every later update and finish until a reset.
template <typename Body>
quorvin_status identifierCall(quorvin_identifier* identifier, Body body)
{
    if (identifier->inCall) return QUORVIN_REENTERED;
    if (identifier->failure != QUORVIN_OK) return identifier->failure;
    return runCall(identifier, body, [identifier](quorvin_status status) { return identifier->failure = status; });
}

}  // namespace

extern "C" {

quorvin_identifier* quorvin_identifier_create(void)
{
    try {
        std::unique_ptr<quorvin_identifier> id(new quorvin_identifier{});
        const MethodProbe::WorkReport report{noteWork, id.get()};
        id->startTests = makeStartTests();
        if (id->startTests == nullptr) return nullptr;
        for (int i = 0; i < kTried; ++i)
            if (!id->probes[i].allocate(*methodRow(methodsByTrial()[i]), report)) return nullptr;
        restart(*id);
        return id.release();
    } catch (...) {
        return nullptr;
    }
}

void quorvin_identifier_free(quorvin_identifier* identifier)
{
    // From its progress function: the running call frees it as it ends.
    if (identifier != nullptr && identifier->inCall)
        identifier->freeRequested = true;
    else
        delete identifier;
}

quorvin_status quorvin_identifier_reset(quorvin_identifier* identifier)
{
    if (identifier == nullptr) return QUORVIN_INVALID_ARGUMENT;
    if (identifier->inCall) return QUORVIN_REENTERED;
    restart(*identifier);
    return QUORVIN_OK;
}

quorvin_status quorvin_identifier_set_file_size(quorvin_identifier* identifier, uint64_t size)
{
    if (identifier == nullptr) return QUORVIN_INVALID_ARGUMENT;
    if (identifier->inCall) return QUORVIN_REENTERED;
    if (identifier->taken != 0 || identifier->finished) return QUORVIN_INVALID_ARGUMENT;
    identifier->fileSize = size;
    return QUORVIN_OK;
}

quorvin_status quorvin_identifier_set_progress(quorvin_identifier* identifier, quorvin_identify_progress_fn fn,
                                               void* opaque)
{
    if (identifier == nullptr) return QUORVIN_INVALID_ARGUMENT;
    if (identifier->inCall) return QUORVIN_REENTERED;
    identifier->progress = fn;
    identifier->opaque = opaque;
    return QUORVIN_OK;
}

quorvin_status quorvin_identifier_update(quorvin_identifier* identifier, const void* src, size_t size)
{
    if (identifier == nullptr || (src == nullptr && size != 0)) return QUORVIN_INVALID_ARGUMENT;
    return identifierCall(identifier, [&] {
        // The size set is the whole file's: no bytes come past it.
        if (identifier->finished ||
            (identifier->fileSize != QUORVIN_SIZE_UNKNOWN && size > identifier->fileSize - identifier->taken))
            return QUORVIN_INVALID_ARGUMENT;
        update(*identifier, static_cast<const uint8_t*>(src), size);
        return identifier->settled ? QUORVIN_STREAM_END : QUORVIN_OK;
    });
}

quorvin_status quorvin_identifier_finish(quorvin_identifier* identifier, quorvin_identification* result)
{
    if (identifier == nullptr || result == nullptr) return QUORVIN_INVALID_ARGUMENT;
    return identifierCall(identifier, [&] {
        if (identifier->finished) return QUORVIN_INVALID_ARGUMENT;
        finish(*identifier, *result);
        return QUORVIN_OK;
    });
}

quorvin_status quorvin_identify(const void* src, size_t src_size, uint64_t file_size, quorvin_identification* result)
{
    if ((src == nullptr && src_size != 0) || result == nullptr ||
        (file_size != QUORVIN_SIZE_UNKNOWN && file_size < src_size))
        return QUORVIN_INVALID_ARGUMENT;
    // The thread's identifier is out of its place while in use: a call
    // from inside this one makes its own.
    quorvin::IdentifierPtr id = std::move(threadIdentifier);
    if (id == nullptr) id.reset(quorvin_identifier_create());
    if (id == nullptr) return QUORVIN_OUT_OF_MEMORY;
    restart(*id);
    // An unknown size says that src may be only the file's start.
    quorvin_identifier_set_file_size(id.get(), file_size);
    id->startOnly = file_size == QUORVIN_SIZE_UNKNOWN;
    quorvin_status status = quorvin_identifier_update(id.get(), src, src_size);
    if (status >= 0) status = quorvin_identifier_finish(id.get(), result);
    threadIdentifier = std::move(id);
    return status;
}

}  // extern "C"
