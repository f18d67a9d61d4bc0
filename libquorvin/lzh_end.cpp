// SPDX-License-Identifier: MIT
// The end of an LZH stream followed by padding: the expansion of each
// prefix that ends in the final run is compressed again and compared with
// the prefix. The compressor runs once over the expansion before the run
// (with its input not ended, so that its state serves every longer
// prefix), and each candidate continues a copy of it.
#include "libquorvin/lzh_end.h"

#include <algorithm>
#include <memory>
#include <vector>

#include "common/observer.h"
#include "lzss/lzss_codec.h"

namespace quorvin::api {

namespace {

void drain(OutputBlock& block, std::vector<uint8_t>& out)
{
    out.insert(out.end(), block.bytes + block.drained, block.bytes + block.filled);
    block.drained = block.filled = 0;
}

// Expands src[from, to) into out, the input ending there when ended;
// returns where the expander stopped taking (before a partial item).
std::size_t expandRange(lzss::LzhState& state, const uint8_t* src, std::size_t from, std::size_t to, bool ended,
                        std::vector<uint8_t>& out)
{
    InputWindow in{src + from, src + to, ended};
    while (lzss::lzssExpand(state, in) == CodecStatus::needOutput) drain(state.output, out);
    drain(state.output, out);
    return static_cast<std::size_t>(in.next - src);
}

// Compresses bytes into out, the input ending there when ended; returns
// the bytes taken.
std::size_t compressRange(lzss::LzhState& state, const uint8_t* bytes, std::size_t size, bool ended,
                          std::vector<uint8_t>& out)
{
    Observer observer = silentObserver();
    InputWindow in{bytes, bytes + size, ended};
    while (lzss::lzssCompress(state, in, observer) == CodecStatus::needOutput) drain(state.output, out);
    drain(state.output, out);
    return static_cast<std::size_t>(in.next - bytes);
}

// Whether bytes are those of src from offset on (within size).
bool agrees(const std::vector<uint8_t>& bytes, const uint8_t* src, std::size_t offset, std::size_t size)
{
    return offset + bytes.size() <= size && std::equal(bytes.begin(), bytes.end(), src + offset);
}

// The expansion of src before its final run goes to the compressor in
// pieces as it comes, its input not ended, and its output is compared
// with src as it comes: nothing of it is kept but what the compressor has
// not taken yet (pending). False as soon as the output differs.
bool compressStart(lzss::LzhState& expander, lzss::LzhState& compressor, const uint8_t* src, std::size_t runStart,
                   std::size_t size, std::size_t& taken, std::vector<uint8_t>& pending, std::size_t& written)
{
    constexpr std::size_t kPiece = std::size_t{1} << 16;
    std::vector<uint8_t> out;
    taken = 0;
    while (taken < runStart) {
        const std::size_t to = std::min(runStart, taken + kPiece);
        const std::size_t before = taken;
        taken = expandRange(expander, src, taken, to, false, pending);
        const std::size_t coded = compressRange(compressor, pending.data(), pending.size(), false, out);
        pending.erase(pending.begin(), pending.begin() + static_cast<std::ptrdiff_t>(coded));
        if (!agrees(out, src, written, size)) return false;
        written += out.size();
        out.clear();
        // A window that ends inside an item brings no more: the rest of
        // the start is the run's.
        if (taken == before && to == runStart) break;
    }
    return true;
}

}  // namespace

uint64_t lzhProvenEnd(const uint8_t* src, std::size_t size)
{
    if (size == 0 || (src[size - 1] != 0x00 && src[size - 1] != 0xFF)) return size;
    const uint8_t fill = src[size - 1];
    std::size_t runStart = size;
    while (runStart > 0 && src[runStart - 1] == fill) --runStart;
    // All of src one run: no stream of its own before it.
    if (runStart == 0) return size;

    // The compressor over the expansion before the run, compared as it goes.
    std::unique_ptr<lzss::LzhState> expander(new lzss::LzhState{});
    std::unique_ptr<lzss::LzhState> base(new lzss::LzhState{});
    lzss::beginExpansion(*expander);
    lzss::beginCompression(*base);
    std::size_t taken = 0;
    std::size_t written = 0;
    std::vector<uint8_t> rest;  // the expansion the compressor has not taken
    if (!compressStart(*expander, *base, src, runStart, size, taken, rest, written)) return size;

    // The expansion of each prefix src[0, e) for e from the run's start on
    // (the items it holds whole), as lengths of rest, and all of it.
    const std::size_t last = std::min(size - 1, runStart + kRunReach);
    std::vector<std::size_t> prefixLengths{rest.size()};
    for (std::size_t e = runStart + 1; e <= last; ++e) {
        taken = expandRange(*expander, src, taken, e, false, rest);
        prefixLengths.push_back(rest.size());
    }
    expandRange(*expander, src, taken, size, true, rest);

    std::unique_ptr<lzss::LzhState> trial(new lzss::LzhState{});
    std::vector<uint8_t> tail;
    const auto reencodes = [&](std::size_t length) {
        *trial = *base;
        tail.clear();
        compressRange(*trial, rest.data(), length, true, tail);
        return agrees(tail, src, written, size);
    };
    // A stream that re-encodes whole has no padding.
    if (reencodes(rest.size()) && written + tail.size() == size) return size;
    std::size_t tried = SIZE_MAX;
    for (const std::size_t length : prefixLengths) {
        if (length == tried) continue;
        tried = length;
        if (!reencodes(length)) continue;
        const std::size_t end = written + tail.size();
        if (end >= runStart && end < size) return end;
    }
    return size;
}

}  // namespace quorvin::api
