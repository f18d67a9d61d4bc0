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

}  // namespace

uint64_t lzhProvenEnd(const uint8_t* src, std::size_t size)
{
    if (size == 0 || (src[size - 1] != 0x00 && src[size - 1] != 0xFF)) return size;
    const uint8_t fill = src[size - 1];
    std::size_t runStart = size;
    while (runStart > 0 && src[runStart - 1] == fill) --runStart;
    // All of src one run: no stream of its own before it.
    if (runStart == 0) return size;

    // The expansion, and that of each prefix src[0, e) for e from the run's
    // start on: the items it holds whole.
    std::unique_ptr<lzss::LzhState> expander(new lzss::LzhState{});
    lzss::beginExpansion(*expander);
    std::vector<uint8_t> expansion;
    std::size_t taken = expandRange(*expander, src, 0, runStart, false, expansion);
    const std::size_t last = std::min(size - 1, runStart + kRunReach);
    std::vector<std::size_t> prefixLengths{expansion.size()};
    for (std::size_t e = runStart + 1; e <= last; ++e) {
        taken = expandRange(*expander, src, taken, e, false, expansion);
        prefixLengths.push_back(expansion.size());
    }
    expandRange(*expander, src, taken, size, true, expansion);

    // The compressor over the expansion before the run.
    std::unique_ptr<lzss::LzhState> base(new lzss::LzhState{});
    lzss::beginCompression(*base);
    std::vector<uint8_t> head;
    const std::size_t coded = compressRange(*base, expansion.data(), prefixLengths[0], false, head);
    if (!agrees(head, src, 0, size)) return size;
    std::unique_ptr<lzss::LzhState> trial(new lzss::LzhState{});
    std::vector<uint8_t> tail;
    const auto reencodes = [&](std::size_t length) {
        *trial = *base;
        tail.clear();
        compressRange(*trial, expansion.data() + coded, length - coded, true, tail);
        return agrees(tail, src, head.size(), size);
    };
    // A stream that re-encodes whole has no padding.
    if (reencodes(expansion.size()) && head.size() + tail.size() == size) return size;
    std::size_t tried = SIZE_MAX;
    for (const std::size_t length : prefixLengths) {
        if (length == tried) continue;
        tried = length;
        if (!reencodes(length)) continue;
        const std::size_t end = head.size() + tail.size();
        if (end >= runStart && end < size) return end;
    }
    return size;
}

}  // namespace quorvin::api
