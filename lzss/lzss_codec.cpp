// SPDX-License-Identifier: MIT
// LZSS codec of the LZH library.
//
// The compressed file is a sequence of groups: a flag byte, then up to eight
// items, bit k of the flag describing item k + 1 (1 a literal byte, 0 a
// two-byte match). A match holds a 12-bit absolute ring position P and a
// length L of 3..18: B0 = P bits 0..7, B1 = (P bits 8..11) << 4 | (L - 3).
// Both sides place uncompressed byte n at ring position (4078 + n) mod 4096
// behind 4078 spaces. There is no header and no end marker: the expander
// runs until its input ends.
#include "lzss/lzss_codec.h"

#include "lzss/group_writer.h"

namespace quorvin::lzss {

namespace {

constexpr int kMaxMatch = kLzhMaxMatch;
constexpr int kRingStart = kRingSize - kMaxMatch;
// Copies length bytes, 3..18, from a place that does not overlap the
// destination, with at most three word moves that may overlap each other.
inline void copyShort(uint8_t* to, const uint8_t* from, int length)
{
    if (length >= 8) {
        std::memcpy(to, from, 8);
        if (length > 16) std::memcpy(to + 8, from + 8, 8);
        std::memcpy(to + length - 8, from + length - 8, 8);
    } else if (length >= 4) {
        std::memcpy(to, from, 4);
        std::memcpy(to + length - 4, from + length - 4, 4);
    } else {
        to[0] = from[0];
        to[1] = from[1];
        to[2] = from[2];
    }
}

// Copies length bytes (3..18) within the ring from position to r, one at a
// time as if each entered the ring before the next is read, and to out.
// When neither range wraps and the copy does not overlap its own output,
// it moves whole words: 18 bytes to out, of which the bytes past length
// are overwritten by the next item, and exactly length bytes to the ring.
inline uint8_t* copyMatch(uint8_t* ring, int position, int length, int r, uint8_t* out)
{
    const int distance = (r - position) & kRingMask;
    if (position + kMaxMatch <= kRingSize && r + kMaxMatch <= kRingSize && distance >= length) {
        std::memcpy(out, ring + position, 16);
        std::memcpy(out + 16, ring + position + 16, 2);
        copyShort(ring + r, out, length);
        return out + length;
    }
    for (int k = 0; k < length; ++k) {
        uint8_t byte = ring[(position + k) & kRingMask];
        *out++ = byte;
        ring[r] = byte;
        r = (r + 1) & kRingMask;
    }
    return out;
}

// Expands the item at in, a literal or a match as its flag bit says, into
// the ring and out, and returns the byte behind it.
inline const uint8_t* expandItemAt(const uint8_t* in, bool literal, uint8_t* ring, int& r, uint8_t*& out)
{
    if (literal) {
        const uint8_t byte = *in++;
        *out++ = byte;
        ring[r] = byte;
        r = (r + 1) & kRingMask;
    } else {
        const int position = in[0] | ((in[1] & 0xF0) << 4);
        const int length = (in[1] & 0x0F) + 3;
        in += 2;
        out = copyMatch(ring, position, length, r, out);
        r = (r + length) & kRingMask;
    }
    return in;
}

constexpr std::ptrdiff_t kLongestGroup = kGroupCapacity;

// Expands one whole group from bytes that hold it, without the end checks
// of the byte-at-a-time path, and returns the byte behind it.
inline const uint8_t* expandGroup(const uint8_t* in, uint8_t* ring, int& r, uint8_t*& out)
{
    unsigned flags = *in++;
    for (int k = 0; k < 8; ++k, flags >>= 1) in = expandItemAt(in, (flags & 1) != 0, ring, r, out);
    return in;
}

}  // namespace

void beginCompression(LzhState& state)
{
    state.runStats = RunStats{0, 0};
    state.run = MatchRun{};
    state.hadInput = false;
    state.output.drained = 0;
    state.output.filled = 0;
    startGroup(state.group);
}

CodecStatus lzssCompress(LzhState& state, InputWindow& in, Observer& observer)
{
    OutputBlock& block = state.output;
    GroupWriter writer{state.group, state.runStats, observer, block.bytes + block.filled, block.bytes + kBlockSize};
    const CodecStatus status = codeMatches<FirstLongestRule>(state.tree, state.run, in, writer);
    if (status == CodecStatus::finished) {
        state.hadInput = state.run.startLength != 0;
        writer.finish();
    }
    block.filled = static_cast<std::size_t>(writer.out - block.bytes);
    return status;
}

void beginExpansion(LzhState& state)
{
    std::memset(state.tree.ringBuffer, kSpace, kRingStart);
    state.expandPosition = kRingStart;
    state.flagRegister = 0;
    state.output.drained = 0;
    state.output.filled = 0;
}

namespace {

// Where the byte-at-a-time path of the expander leaves off.
enum class ItemStep { taken, needInput, ended };

// Takes the next flag byte or item, when the window does not hold a whole
// group: at the edges of the window and at the end of the input. Kept out
// of the group loop, so that its registers stay with the groups.
[[gnu::noinline]] ItemStep expandItem(const uint8_t*& next, const uint8_t* end, bool ended, unsigned& flagRegister,
                                      uint8_t* ring, int& r, uint8_t*& out)
{
    const unsigned flags = flagRegister >> 1;
    if ((flags & 0x100) == 0) {
        if (next == end) return ended ? ItemStep::ended : ItemStep::needInput;
        flagRegister = (static_cast<unsigned>(*next++) | 0xFF00) << 1;
        return ItemStep::taken;
    }
    const std::ptrdiff_t itemSize = (flags & 1) != 0 ? 1 : 2;
    if (end - next < itemSize) {
        // An item cut off by the end of the input is dropped.
        if (!ended) return ItemStep::needInput;
        next = end;
        return ItemStep::ended;
    }
    flagRegister = flags;
    next = expandItemAt(next, (flags & 1) != 0, ring, r, out);
    return ItemStep::taken;
}

}  // namespace

CodecStatus lzssExpand(LzhState& state, InputWindow& window)
{
    // The window's pointers in locals: every byte stored could otherwise
    // alias them.
    const uint8_t* next = window.next;
    const uint8_t* const end = window.end;
    uint8_t* ring = state.tree.ringBuffer;
    int r = state.expandPosition;
    // The flags of the group as they stand before the next item: shifting
    // them puts that item's flag in bit 0 and leaves bit 8 set while the
    // group has items left.
    unsigned flagRegister = state.flagRegister;
    uint8_t* out = state.output.bytes + state.output.filled;
    uint8_t* const blockEnd = state.output.bytes + kBlockSize;
    CodecStatus status;
    for (;;) {
        if (out >= blockEnd) {
            status = CodecStatus::needOutput;
            break;
        }
        // A new group that the window holds goes in one piece, and the next
        // item starts a group again; anything else an item at a time.
        if (((flagRegister >> 1) & 0x100) == 0 && end - next >= kLongestGroup) {
            next = expandGroup(next, ring, r, out);
            flagRegister = 0;
            continue;
        }
        const ItemStep step = expandItem(next, end, window.ended, flagRegister, ring, r, out);
        if (step == ItemStep::needInput) {
            status = CodecStatus::needInput;
            break;
        }
        if (step == ItemStep::ended) {
            status = CodecStatus::finished;
            break;
        }
    }
    window.next = next;
    state.expandPosition = r;
    state.flagRegister = flagRegister;
    state.output.filled = static_cast<std::size_t>(out - state.output.bytes);
    return status;
}

}  // namespace quorvin::lzss
