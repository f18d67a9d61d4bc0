// SPDX-License-Identifier: MIT
// The stream scanner: the start tests and proofs at every offset of an
// image, on threads over slices, and the choice among the streams proven.
//
// The image is cut into slices of 1 MiB at fixed offsets, which the
// threads take from a shared counter; each slice's streams are found from
// its offsets alone (a proof reads past the slice as far as its stream
// goes), so the streams proven do not depend on the threads. Tails,
// overlaps and LZH ends are decided once all slices are done.
#include <algorithm>
#include <atomic>
#include <deque>
#include <exception>
#include <map>
#include <new>
#include <optional>
#include <thread>
#include <vector>

#include "libquorvin/methods.h"
#include "libquorvin/scan_image.h"
#include "libquorvin/scan_methods.h"

using namespace quorvin::api;

namespace {

// LZH starts inside a proven LZH stream are skipped but for its last
// bytes: a stream there is the stream's tail, and a run of literals would
// otherwise be proven again from each of its bytes.
constexpr uint64_t kLzhTailTried = 256;
// How often a slice looks whether the scan was stopped.
constexpr std::size_t kStopCheck = std::size_t{1} << 14;
// Padding that makes an LZH end: this many bytes of one of the values.
constexpr std::size_t kPaddingRun = 8;
// How much further than the stream it lies in a tail may reach (a tail's
// re-encoding parts a little later, its ring holds other bytes), and how
// much further when it starts well inside the stream or what lies before
// it cannot be a strong stream: then both readings run over the same
// items and part where the bytes after the stream happen to decode
// differently.
constexpr uint64_t kTailReach = 64;
constexpr uint64_t kHeadlessTailReach = 256;

bool hasEndMark(quorvin_method method)
{
    return (quorvin_method_info_get(method)->detects & QUORVIN_DETECTS_END) != 0;
}

// A proven stream under choice.
struct Candidate {
    const ProvenStream* stream;
    // Relative to the offset: the proven stream's, or those of a proof
    // again that the resolution keeps.
    const EndList* ends;
    uint64_t endMin;
    uint64_t endMax;
    bool strong;
    bool marked;
    // A start a few literal groups later proves the same stream.
    bool laterStart = false;
};

}  // namespace

struct quorvin_scanner {
    unsigned methods = 0;
    unsigned threads = 1;
    bool weak = false;
    uint64_t headerCap = 0;
    quorvin_scan_progress_fn progress = nullptr;
    void* opaque = nullptr;
    std::vector<ScanWorkerPtr> workers;
};

namespace {

struct ScanRun {
    const quorvin_scanner& scanner;
    const ScanImage& image;
    const ScanLayout& layout;
    std::vector<const MethodRow*> rows;
    std::vector<std::vector<ProvenStream>> found;  // per slice
    std::atomic<std::size_t> nextSlice{0};
    std::atomic<std::size_t> slicesDone{0};
    std::atomic<bool> stop{false};
    std::atomic<int> failure{0};
};

// A thread's windows on the image: one that the offsets tried move
// through, and one for the proofs that read beyond it.
struct Windows {
    Windows(const ScanImage& image, const ScanLayout& layout)
        : offsets(image, layout.window), proofs(image, 0), lookAhead(layout.lookAhead)
    {}
    ImageWindow offsets;
    ImageWindow proofs;
    std::size_t lookAhead;
};

// Proves a stream of a row's method at s that ends by limit, on the
// available bytes at s first and on more from the proofs' window as long
// as the proof needs them.
bool proveAt(ScanWorker& worker, Windows& windows, const MethodRow& row, uint64_t s, uint64_t limit, const uint8_t* at,
             std::size_t available, std::vector<quorvin::lzss::LzhEnd>& ends)
{
    const uint64_t most = limit - s;
    std::size_t size = static_cast<std::size_t>(std::min<uint64_t>(available, most));
    for (;;) {
        const Proof proof = row.scan->prove(worker, row.info.method, at, size, ends);
        if (proof != Proof::needsMore || size == most) {
            windows.proofs.shrink();
            return proof != Proof::none && !ends.empty();
        }
        const auto want = static_cast<std::size_t>(std::min<uint64_t>(most, uint64_t{size} * 2));
        at = windows.proofs.from(s, want, available);
        size = static_cast<std::size_t>(std::min<uint64_t>(available, most));
    }
}

// The most that a length header of a row's method may announce with rest
// bytes left in the image: what they carry at the method's largest
// expansion, and at most cap (0: no cap); 0 when they hold no header.
uint64_t mostAnnounced(const MethodRow& row, uint64_t rest, uint64_t cap)
{
    const std::size_t header = row.info.header_size;
    if (header == 0) return UINT64_MAX;
    if (rest < header) return 0;
    const uint64_t most = (rest - header) * row.expansionLimit.perByte + row.expansionLimit.slack;
    return cap != 0 ? std::min(most, cap) : most;
}

// Whether a stream of a row's method starts at s, by its start test and
// its proof (ends set).
bool streamAt(ScanWorker& worker, Windows& windows, const MethodRow& row, uint64_t s, uint64_t size, uint64_t cap,
              std::vector<quorvin::lzss::LzhEnd>& ends)
{
    std::size_t available = 0;
    const uint8_t* at = windows.offsets.from(s, windows.lookAhead, available);
    return row.scan->mayStart(worker, at, available, mostAnnounced(row, size - s, cap)) &&
           proveAt(worker, windows, row, s, size, at, available, ends);
}

void scanSlice(ScanRun& run, ScanWorker& worker, Windows& windows, std::size_t slice)
{
    const uint64_t size = run.image.size;
    const uint64_t lo = uint64_t{slice} * run.layout.slice;
    const uint64_t hi = std::min<uint64_t>(size, lo + run.layout.slice);
    std::vector<ProvenStream>& found = run.found[slice];
    std::vector<uint64_t> skipUntil(run.rows.size(), 0);
    std::vector<quorvin::lzss::LzhEnd> ends;
    for (uint64_t s = lo; s < hi; ++s) {
        if ((s & (kStopCheck - 1)) == 0 && run.stop.load(std::memory_order_relaxed)) return;
        for (std::size_t m = 0; m < run.rows.size(); ++m) {
            if (s < skipUntil[m]) continue;
            const MethodRow& row = *run.rows[m];
            const ScanMethod& method = *row.scan;
            if (!streamAt(worker, windows, row, s, size, run.scanner.headerCap, ends)) continue;
            if (ends.front().end < method.sizes.least && ends.back().end < method.sizes.least) continue;
            found.push_back(ProvenStream{s, row.info.method, EndList(ends)});
            if (!hasEndMark(row.info.method) && ends.front().end > kLzhTailTried)
                skipUntil[m] = s + ends.front().end - kLzhTailTried;
        }
    }
}

// Takes slices until none is left; the calling thread also reports
// progress after each of its own.
void work(ScanRun& run, ScanWorker& worker, bool reports)
{
    try {
        Windows windows(run.image, run.layout);
        for (;;) {
            if (run.stop.load()) return;
            const std::size_t slice = run.nextSlice.fetch_add(1);
            if (slice >= run.found.size()) return;
            scanSlice(run, worker, windows, slice);
            const std::size_t done = run.slicesDone.fetch_add(1) + 1;
            if (reports && run.scanner.progress != nullptr) {
                const uint64_t scanned = std::min<uint64_t>(run.image.size, uint64_t{done} * run.layout.slice);
                if (run.scanner.progress(run.scanner.opaque, scanned, run.image.size) != 0) {
                    run.failure = QUORVIN_CANCELED;
                    run.stop = true;
                }
            }
        }
    } catch (const std::bad_alloc&) {
        run.failure = QUORVIN_OUT_OF_MEMORY;
        run.stop = true;
    } catch (const ScanReadFailed&) {
        run.failure = QUORVIN_READ_FAILED;
        run.stop = true;
    }
}

unsigned threadCount(unsigned setting, uint64_t slices)
{
    unsigned threads = setting;
    if (threads == 0) threads = quorvin_available_cores();
    threads = std::min(threads, QUORVIN_THREADS_MAX);
    return static_cast<unsigned>(std::min<uint64_t>(threads, std::max<uint64_t>(slices, 1)));
}

// Whether a stream at [offset, end) of the image is strong, weak or
// dropped (false), by its method's sizes.
bool standing(const ScanSizes& sizes, uint64_t size, uint64_t expanded, bool& strong)
{
    const bool compressing = size < expanded;
    if (size < sizes.least || (!compressing && size < sizes.keptUncompressing)) return false;
    strong = size >= sizes.strong || (compressing && size >= sizes.strongCompressing);
    return true;
}

// Sets a candidate's ends and its standing, which its longest valid end
// gives; false when it is dropped.
bool setEnds(Candidate& c, const EndList& ends)
{
    c.ends = &ends;
    c.endMin = c.stream->offset + ends.front().end;
    c.endMax = c.stream->offset + ends.back().end;
    const quorvin::lzss::LzhEnd last = ends.back();
    return standing(methodRow(c.stream->method)->scan->sizes, last.end, last.expanded, c.strong);
}

// The context of the choice: the image, a worker for proofs again, and
// the streams those proofs add.
struct Resolution {
    const ScanImage& image;
    const ScanLayout& layout;
    ScanWorker& worker;
    Windows windows;
    std::deque<ProvenStream> added;
    std::deque<EndList> provenAgain;  // the ends of cut candidates
};

// What proving a stream again up to a limit gives.
enum class Cut { done, dropped, impossible };

// Proves a stream without an end mark again on the bytes up to limit, so
// that it ends there at the latest: done, or dropped when what is left is
// too short to keep, or impossible when it cannot end there (it is left
// as it was).
Cut cutAt(Resolution& r, Candidate& c, uint64_t limit)
{
    std::vector<quorvin::lzss::LzhEnd> ends;
    const MethodRow& row = *methodRow(c.stream->method);
    std::size_t available = 0;
    const uint8_t* at = r.windows.offsets.from(c.stream->offset, r.windows.lookAhead, available);
    if (!proveAt(r.worker, r.windows, row, c.stream->offset, limit, at, available, ends)) return Cut::impossible;
    r.provenAgain.emplace_back(ends);
    return setEnds(c, r.provenAgain.back()) ? Cut::done : Cut::dropped;
}

// Where the scan of the slice holding a stream without an end mark took up
// that method's starts again after proving it (its offset when it did not
// skip any).
uint64_t skippedUntil(const ProvenStream& p, uint64_t slice)
{
    const uint64_t sliceEnd = (p.offset / slice + 1) * slice;
    if (p.ends.front().end <= kLzhTailTried) return p.offset;
    return std::min(sliceEnd, p.offset + p.ends.front().end - kLzhTailTried);
}

// Proves the starts of a method without an end mark in [from, to) as a
// slice's scan does, into r.added.
void proveRange(Resolution& r, quorvin_method method, uint64_t from, uint64_t to)
{
    const MethodRow& row = *methodRow(method);
    const ScanMethod& scan = *row.scan;
    std::vector<quorvin::lzss::LzhEnd> ends;
    for (uint64_t s = from; s < to && s < r.image.size; ++s) {
        if (!streamAt(r.worker, r.windows, row, s, r.image.size, 0, ends)) continue;
        if (ends.front().end < scan.sizes.least && ends.back().end < scan.sizes.least) continue;
        r.added.push_back(ProvenStream{s, method, EndList(ends)});
        if (ends.front().end > kLzhTailTried) s += ends.front().end - kLzhTailTried - 1;
    }
}

// The end of a candidate at byte at of the image, if it has one there.
std::optional<quorvin::lzss::LzhEnd> endAt(const Candidate& c, uint64_t at)
{
    if (at < c.stream->offset) return std::nullopt;
    const std::size_t i = c.ends->find(at - c.stream->offset);
    if (i == c.ends->size()) return std::nullopt;
    return (*c.ends)[i];
}

// Whether the part of a stream before at can be a strong stream of its own.
bool strongHead(const Candidate& c, uint64_t at)
{
    const std::optional<quorvin::lzss::LzhEnd> e = endAt(c, at);
    bool strong = false;
    return e && standing(methodRow(c.stream->method)->scan->sizes, e->end, e->expanded, strong) && strong;
}

// Drops the tails of streams with an end mark: a stream inside another of
// its method that ends where it ends; the whole takes the stronger
// standing.
std::vector<Candidate> withoutMarkedTails(std::vector<Candidate> all)
{
    std::vector<Candidate> kept;
    std::map<quorvin_method, std::size_t> reach;  // the kept one of each method that ends last
    for (Candidate& c : all) {
        auto it = reach.find(c.stream->method);
        if (c.marked && it != reach.end()) {
            Candidate& whole = kept[it->second];
            if (c.stream->offset < whole.endMax && c.endMax <= whole.endMax) {
                whole.strong = whole.strong || c.strong;
                continue;
            }
        }
        kept.push_back(std::move(c));
        reach[kept.back().stream->method] = kept.size() - 1;
    }
    return kept;
}

bool paddingAt(Resolution& r, uint64_t at)
{
    if (at + kPaddingRun > r.image.size) return false;
    std::size_t available = 0;
    const uint8_t* bytes = r.windows.offsets.from(at, kPaddingRun, available);
    const uint8_t value = bytes[0];
    if (value != 0x00 && value != 0xFF) return false;
    return std::all_of(bytes, bytes + kPaddingRun, [value](uint8_t b) { return b == value; });
}

// Whether a candidate can end at byte at of the image.
bool endsAt(const Candidate& c, uint64_t at)
{
    return endAt(c, at).has_value();
}

// Whether the candidate all[i], which starts inside whole, and whole both
// can end where a later stream of their method starts that reads about as
// far as either or further: the two then read the same stream up to
// there, and what they read after it is that stream's bytes, read as more
// of theirs.
bool endsAtNextStart(const std::vector<Candidate>& all, std::size_t i, const Candidate& whole)
{
    const Candidate& c = all[i];
    const uint64_t further = std::max(whole.endMax, c.endMax);
    for (std::size_t j = i + 1; j < all.size() && all[j].stream->offset < whole.endMax; ++j) {
        const Candidate& next = all[j];
        if (next.stream->method != c.stream->method || next.endMax + kTailReach <= further) continue;
        // Not as far: then a start of c's own groups of literals, which reads as c does, is no such stream.
        if (next.endMax <= further && next.stream->offset < c.stream->offset + kHeadlessTailReach) continue;
        if (endsAt(whole, next.stream->offset) && endsAt(c, next.stream->offset)) return true;
    }
    return false;
}

// Whether c, which starts inside whole, is a stream of its own that
// follows whole at once: whole can end where c starts, as a strong
// stream, and c is strong and reads further, to padding or the image's
// end (where a reading of its bytes as more of whole seldom stops).
bool followsAt(Resolution& r, const Candidate& whole, const Candidate& c)
{
    const uint64_t start = c.stream->offset;
    if (!c.strong || c.endMax <= whole.endMax || !endsAt(whole, start) || !strongHead(whole, start)) return false;
    return c.endMax == r.image.size || paddingAt(r, c.endMax);
}

// Where a stream without an end mark ends for sure by limit: at its first
// valid end that padding or the image's end follows, if it has one.
std::optional<uint64_t> soundEnd(Resolution& r, const Candidate& c, uint64_t limit)
{
    for (std::size_t i = 0; i < c.ends->size(); ++i) {
        const uint64_t at = c.stream->offset + (*c.ends)[i].end;
        if (at > limit) break;
        if (at == r.image.size || paddingAt(r, at)) return at;
    }
    return std::nullopt;
}

// Whether c, which starts inside whole, is a reading of whole's last
// bytes: c ends for sure where whole can end too, so whole reads all of
// c's bytes as more of itself up to the same end. (A stream of literals
// right after whole reads the same; the bytes cannot tell the two apart,
// and one stream is the reading that needs no second start.)
bool suffixReading(Resolution& r, const Candidate& whole, const Candidate& c)
{
    const std::optional<uint64_t> end = soundEnd(r, c, whole.endMax);
    return end && endsAt(whole, *end);
}

// The candidates of the proven streams, with their standing and tails
// dropped, in this order:
// - A strong stream with an end mark is exact; a stream without one that
//   starts inside it reads its last bytes and then what follows as one
//   stream, and is its shadow, not a stream. The starts that such a
//   shadow's proof made the scan skip are proven again.
// - A stream without an end mark that starts inside an earlier one of its
//   method before the earlier one's first valid end (no stream can follow
//   it there) is its tail, and so is one that ends where it ends (within
//   kTailReach); so is one that ends within kHeadlessTailReach of it when
//   it starts well inside it (before its last kLzhTailTried bytes) or the
//   bytes between the two starts cannot be a strong stream, and one that
//   can end, as the earlier one can, where a later stream of the method
//   starts that reads about as far or further; but not one that starts at
//   a valid end of the earlier one and reads further, to padding or the
//   image's end.
// - A stream without an end mark whose ends run past the start of a strong
//   stream with one is cut there. (An LZH stream of random bytes reads any
//   LZH stream right after it as more of itself, which re-encodes as well:
//   the two are then one.)
std::vector<Candidate> candidatesOf(std::vector<const ProvenStream*> proven, Resolution& r)
{
    const auto candidatesFrom = [](const std::vector<const ProvenStream*>& streams) {
        std::vector<Candidate> all;
        for (const ProvenStream* p : streams) {
            Candidate c{p, nullptr, 0, 0, false, hasEndMark(p->method)};
            if (setEnds(c, p->ends)) all.push_back(std::move(c));
        }
        return withoutMarkedTails(std::move(all));
    };
    std::vector<Candidate> all = candidatesFrom(proven);
    // The strong streams with an end mark, ascending: [offset, end).
    std::vector<std::pair<uint64_t, uint64_t>> anchors;
    for (const Candidate& c : all)
        if (c.marked && c.strong) anchors.emplace_back(c.stream->offset, c.endMax);
    const auto anchorAround = [&anchors](uint64_t at) -> const std::pair<uint64_t, uint64_t>* {
        auto it = std::upper_bound(anchors.begin(), anchors.end(), std::make_pair(at, UINT64_MAX));
        if (it == anchors.begin()) return nullptr;
        --it;
        return at < it->second ? &*it : nullptr;
    };
    // Shadows out, and the starts their proofs skipped proven again.
    std::vector<const ProvenStream*> streams;
    uint64_t provenAgain = 0;
    bool shadows = false;
    for (const ProvenStream* p : proven) {
        const auto* anchor = hasEndMark(p->method) ? nullptr : anchorAround(p->offset);
        if (anchor == nullptr) {
            streams.push_back(p);
            continue;
        }
        shadows = true;
        const uint64_t from = std::max(anchor->second, provenAgain);
        const uint64_t to = skippedUntil(*p, r.layout.slice);
        if (from < to) {
            const std::size_t before = r.added.size();
            proveRange(r, p->method, from, to);
            for (std::size_t i = before; i < r.added.size(); ++i) streams.push_back(&r.added[i]);
            provenAgain = to;
        }
    }
    if (shadows) {
        std::stable_sort(streams.begin(), streams.end(),
                         [](const ProvenStream* a, const ProvenStream* b) { return a->offset < b->offset; });
        all = candidatesFrom(streams);
    }
    std::vector<Candidate> kept;
    std::map<quorvin_method, std::size_t> reach;  // the kept one of each method that ends last
    for (std::size_t i = 0; i < all.size(); ++i) {
        Candidate& c = all[i];
        auto it = reach.find(c.stream->method);
        if (!c.marked && it != reach.end()) {
            Candidate& whole = kept[it->second];
            const uint64_t start = c.stream->offset;
            const bool nearEnd = c.endMax <= whole.endMax + kTailReach;
            const bool deepInside = start + kLzhTailTried < whole.endMax || !strongHead(whole, start);
            const bool shortHead = deepInside && c.endMax <= whole.endMax + kHeadlessTailReach;
            const bool nextStart = start < whole.endMax && endsAtNextStart(all, i, whole);
            const bool beforeAnyEnd = start < whole.endMin;
            if (start < whole.endMax && (nextStart || beforeAnyEnd || suffixReading(r, whole, c) ||
                                         ((nearEnd || shortHead) && !followsAt(r, whole, c)))) {
                whole.strong = whole.strong || c.strong;
                whole.laterStart = whole.laterStart ||
                                   (start < whole.stream->offset + kHeadlessTailReach && !strongHead(whole, start));
                continue;
            }
        }
        kept.push_back(std::move(c));
        reach[kept.back().stream->method] = kept.size() - 1;
    }
    std::vector<Candidate> candidates;
    for (std::size_t i = 0; i < kept.size(); ++i) {
        Candidate& c = kept[i];
        bool keep = true;
        for (std::size_t j = i + 1; !c.marked && j < kept.size() && kept[j].stream->offset < c.endMax; ++j) {
            if (!kept[j].strong || !kept[j].marked) continue;
            keep = cutAt(r, c, kept[j].stream->offset) != Cut::dropped;
            break;
        }
        if (keep) candidates.push_back(std::move(c));
    }
    return candidates;
}

// Keeps streams that do not overlap: the strong first, then one with an
// end mark (its end is exact), then the longer (to its last valid end),
// then the earlier. A stream without an end mark takes the room up to its
// first valid end only, and is cut later at the stream that follows.
std::vector<Candidate> choose(std::vector<Candidate> candidates, bool weak)
{
    if (!weak)
        candidates.erase(
            std::remove_if(candidates.begin(), candidates.end(), [](const Candidate& c) { return !c.strong; }),
            candidates.end());
    std::vector<Candidate> order = candidates;
    std::sort(order.begin(), order.end(), [](const Candidate& a, const Candidate& b) {
        if (a.strong != b.strong) return a.strong;
        if (a.marked != b.marked) return a.marked;
        const uint64_t la = a.endMax - a.stream->offset;
        const uint64_t lb = b.endMax - b.stream->offset;
        if (la != lb) return la > lb;
        if (a.stream->offset != b.stream->offset) return a.stream->offset < b.stream->offset;
        return a.stream->method < b.stream->method;
    });
    std::map<uint64_t, uint64_t> taken;  // start -> end of the kept ones
    std::vector<Candidate> chosen;
    for (const Candidate& c : order) {
        const uint64_t start = c.stream->offset;
        auto next = taken.lower_bound(start);
        if (next != taken.end() && next->first < c.endMin) continue;
        if (next != taken.begin() && std::prev(next)->second > start) continue;
        taken[start] = c.endMin;
        chosen.push_back(c);
    }
    std::sort(chosen.begin(), chosen.end(),
              [](const Candidate& a, const Candidate& b) { return a.stream->offset < b.stream->offset; });
    return chosen;
}

// Whether a stream's first two bytes at continue the padding before it.
// An LZH stream that begins with a group of literals then reads as well
// from a later start: the padding's last bytes and some other bytes read
// as its first group, and the bytes alone cannot tell which it is.
bool startsInPadding(Resolution& r, uint64_t at)
{
    if (at < kPaddingRun || at + 2 > r.image.size || !paddingAt(r, at - kPaddingRun)) return false;
    std::size_t available = 0;
    const uint8_t* bytes = r.windows.offsets.from(at - 1, 3, available);
    return bytes[1] == bytes[0] && bytes[2] == bytes[0];
}

// The hit of a chosen stream that limit (the next stream's start, or the
// image's end) follows.
quorvin_scan_hit hitOf(Resolution& r, const Candidate& c, uint64_t limit)
{
    const ProvenStream& p = *c.stream;
    quorvin_scan_hit hit{};
    hit.offset = p.offset;
    hit.method = p.method;
    hit.flags = c.strong ? 0 : QUORVIN_HIT_WEAK;
    std::vector<quorvin::lzss::LzhEnd> ends;
    for (std::size_t i = 0; i < c.ends->size() && p.offset + (*c.ends)[i].end <= limit; ++i)
        ends.push_back((*c.ends)[i]);
    hit.end_min = p.offset + ends.front().end;
    hit.end_max = p.offset + ends.back().end;
    const quorvin::lzss::LzhEnd* pick = &ends.back();
    if (c.marked) {
        hit.end_rule = QUORVIN_END_MARKED;
    } else if (hit.end_max == limit) {
        hit.end_rule = limit == r.image.size ? QUORVIN_END_IMAGE : QUORVIN_END_NEXT;
    } else {
        hit.end_rule = QUORVIN_END_LAST;
        for (const auto& e : ends)
            if (paddingAt(r, p.offset + e.end)) {
                pick = &e;
                hit.end_rule = QUORVIN_END_PADDING;
                break;
            }
    }
    hit.end = p.offset + pick->end;
    hit.expanded_size = pick->expanded;
    return hit;
}

// Where, before limit, a strong stream of a method with an end mark that
// the scan does not look for starts inside a stream without one's ends
// (limit if none): such an end would run into a stream that a scan of all
// methods reports.
uint64_t unlookedFor(Resolution& r, const Candidate& c, uint64_t limit, unsigned methods)
{
    if (c.marked || methods == 0) return limit;
    std::vector<quorvin::lzss::LzhEnd> ends;
    const uint64_t last = std::min(limit, c.endMax);
    for (uint64_t s = c.endMin; s < last; ++s) {
        for (quorvin_method method : methodsByTrial()) {
            if ((methods & (1u << method)) != 0 || !hasEndMark(method)) continue;
            const MethodRow& row = *methodRow(method);
            const ScanMethod& scan = *row.scan;
            if (!streamAt(r.worker, r.windows, row, s, r.image.size, 0, ends)) continue;
            bool strong = false;
            if (standing(scan.sizes, ends.front().end, ends.front().expanded, strong) && strong) return s;
        }
    }
    return limit;
}

// The hits of chosen streams, each cut where the next one starts; a stream
// that the cut leaves weak is left out unless weak.
std::vector<quorvin_scan_hit> hitsOf(Resolution& r, const std::vector<Candidate>& chosen, unsigned methods, bool weak)
{
    std::vector<quorvin_scan_hit> hits;
    for (std::size_t i = 0; i < chosen.size(); ++i) {
        const uint64_t limit = i + 1 < chosen.size() ? chosen[i + 1].stream->offset : r.image.size;
        quorvin_scan_hit hit = hitOf(r, chosen[i], unlookedFor(r, chosen[i], limit, methods));
        // Cut at the stream that follows, it may stand lower.
        bool strong = false;
        if (!standing(methodRow(hit.method)->scan->sizes, hit.end - hit.offset, hit.expanded_size, strong)) continue;
        if (!strong && !weak) continue;
        hit.flags = strong ? 0 : QUORVIN_HIT_WEAK;
        if (chosen[i].laterStart && startsInPadding(r, hit.offset)) hit.flags |= QUORVIN_HIT_LATER_START;
        hits.push_back(hit);
    }
    return hits;
}

bool overlapsAny(const std::vector<quorvin_scan_hit>& hits, const quorvin_scan_hit& hit)
{
    return std::any_of(hits.begin(), hits.end(),
                       [&hit](const quorvin_scan_hit& h) { return h.offset < hit.end && hit.offset < h.end; });
}

quorvin_status scanImage(quorvin_scanner& scanner, const ScanImage& image, const ScanLayout& layout,
                         quorvin_scan_hit_fn onHit, void* opaque)
{
    ScanRun run{scanner, image, layout, {}, {}};
    for (quorvin_method method : methodsByTrial())
        if (scanner.methods == 0 || (scanner.methods & (1u << method)) != 0) run.rows.push_back(methodRow(method));
    run.found.resize(static_cast<std::size_t>((image.size + layout.slice - 1) / layout.slice));
    const unsigned threads = threadCount(scanner.threads, run.found.size());
    while (scanner.workers.size() < threads) {
        auto worker = makeScanWorker();
        if (worker == nullptr) return QUORVIN_OUT_OF_MEMORY;
        scanner.workers.push_back(std::move(worker));
    }
    std::vector<std::thread> helpers;
    quorvin_status status = QUORVIN_OK;
    for (unsigned t = 1; t < threads; ++t) {
        try {
            helpers.emplace_back(work, std::ref(run), std::ref(*scanner.workers[t]), false);
        } catch (const std::exception&) {
            run.stop = true;
            status = QUORVIN_THREAD_FAILED;
            break;
        }
    }
    if (status == QUORVIN_OK) work(run, *scanner.workers[0], true);
    for (std::thread& helper : helpers) helper.join();
    if (status != QUORVIN_OK) return status;
    if (run.failure != 0) return static_cast<quorvin_status>(run.failure.load());
    std::vector<const ProvenStream*> proven;
    for (const auto& slice : run.found)
        for (const ProvenStream& p : slice) proven.push_back(&p);
    Resolution resolution{image, layout, *scanner.workers[0], Windows(image, layout), {}, {}};
    std::vector<Candidate> candidates = candidatesOf(std::move(proven), resolution);
    // The strong streams are chosen and cut first, without the weak ones:
    // those are then added only where they overlap none of them, so that
    // asking for them never changes a strong stream.
    std::vector<quorvin_scan_hit> hits = hitsOf(resolution, choose(candidates, false), scanner.methods, scanner.weak);
    if (scanner.weak) {
        const std::vector<quorvin_scan_hit> first = hits;
        for (const quorvin_scan_hit& hit :
             hitsOf(resolution, choose(std::move(candidates), true), scanner.methods, true))
            if ((hit.flags & QUORVIN_HIT_WEAK) != 0 && !overlapsAny(first, hit)) hits.push_back(hit);
        std::stable_sort(hits.begin(), hits.end(),
                         [](const quorvin_scan_hit& a, const quorvin_scan_hit& b) { return a.offset < b.offset; });
    }
    for (const quorvin_scan_hit& hit : hits)
        if (onHit != nullptr && onHit(opaque, &hit) != 0) return QUORVIN_CANCELED;
    return QUORVIN_OK;
}

}  // namespace

quorvin_status quorvin::api::scanWhole(quorvin_scanner* scanner, const ScanImage& image, quorvin_scan_hit_fn onHit,
                                       void* opaque, const ScanLayout& layout)
{
    if (scanner == nullptr || layout.lookAhead < kStartLook || layout.window < layout.lookAhead)
        return QUORVIN_INVALID_ARGUMENT;
    try {
        return scanImage(*scanner, image, layout, onHit, opaque);
    } catch (const std::bad_alloc&) {
        return QUORVIN_OUT_OF_MEMORY;
    } catch (const ScanReadFailed&) {
        return QUORVIN_READ_FAILED;
    }
}

extern "C" {

const char* quorvin_end_rule_name(quorvin_end_rule rule)
{
    switch (rule) {
    case QUORVIN_END_MARKED:
        return "marked";
    case QUORVIN_END_NEXT:
        return "next";
    case QUORVIN_END_PADDING:
        return "padding";
    case QUORVIN_END_LAST:
        return "last";
    case QUORVIN_END_IMAGE:
        return "image_end";
    default:
        return nullptr;
    }
}

quorvin_scanner* quorvin_scanner_create(void)
{
    return new (std::nothrow) quorvin_scanner;
}

void quorvin_scanner_free(quorvin_scanner* scanner)
{
    delete scanner;
}

quorvin_status quorvin_scanner_set(quorvin_scanner* scanner, quorvin_scan_option option, uint64_t value)
{
    if (scanner == nullptr) return QUORVIN_INVALID_ARGUMENT;
    switch (option) {
    case QUORVIN_SCAN_METHODS: {
        unsigned known = 0;
        for (quorvin_method method : methodsByTrial()) known |= 1u << method;
        if ((value & ~uint64_t{known}) != 0) return QUORVIN_INVALID_ARGUMENT;
        scanner->methods = static_cast<unsigned>(value);
        return QUORVIN_OK;
    }
    case QUORVIN_SCAN_THREADS:
        scanner->threads = static_cast<unsigned>(std::min<uint64_t>(value, QUORVIN_THREADS_MAX));
        return QUORVIN_OK;
    case QUORVIN_SCAN_WEAK:
        scanner->weak = value != 0;
        return QUORVIN_OK;
    case QUORVIN_SCAN_MAX_HEADER_LENGTH:
        scanner->headerCap = value;
        return QUORVIN_OK;
    default:
        return QUORVIN_INVALID_ARGUMENT;
    }
}

quorvin_status quorvin_scanner_set_progress(quorvin_scanner* scanner, quorvin_scan_progress_fn fn, void* opaque)
{
    if (scanner == nullptr) return QUORVIN_INVALID_ARGUMENT;
    scanner->progress = fn;
    scanner->opaque = opaque;
    return QUORVIN_OK;
}

quorvin_status quorvin_scan(quorvin_scanner* scanner, const void* image, size_t size, quorvin_scan_hit_fn on_hit,
                            void* opaque)
{
    if (image == nullptr && size != 0) return QUORVIN_INVALID_ARGUMENT;
    static const uint8_t kNone = 0;
    const auto* bytes = image != nullptr ? static_cast<const uint8_t*>(image) : &kNone;
    return scanWhole(scanner, ScanImage{bytes, size, nullptr, nullptr}, on_hit, opaque);
}

}  // extern "C"
