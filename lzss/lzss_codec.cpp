// LZSS codec of the LZH library.
//
// The compressed file is a sequence of groups: a flag byte, then up to eight
// items, bit k of the flag describing item k + 1 (1 a literal byte, 0 a
// two-byte match). A match holds a 12-bit absolute ring position P and a
// length L of 3..18: B0 = P bits 0..7, B1 = (P bits 8..11) << 4 | (L - 3).
// Both sides place uncompressed byte n at ring position (4078 + n) mod 4096
// behind 4078 spaces. There is no header and no end marker: the expander
// runs until its input ends.
#include "lzss_codec.h"

#include "byte_io.h"
#include "entry_frame.h"
#include "match_driver.h"

namespace quorvin::lzss {

namespace {

constexpr int kMaxMatch = 18;
constexpr int kRingStart = kRingSize - kMaxMatch;
constexpr int kGroupCapacity = 17;
constexpr const char* kProgressFormat = "%12ld\r";

auto& tree = matchTree<kMaxMatch>;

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

// Collects the items of one group and writes the group once it is full.
struct GroupWriter {
    uint8_t groupBuffer[kGroupCapacity];
    uint8_t flagMask;
    int groupLength;
    uint8_t* out;

    void start()
    {
        groupBuffer[0] = 0;
        flagMask = 1;
        groupLength = 1;
    }

    void write()
    {
        out = keepOutputRoom(out, destinationStream);
        std::memcpy(out, groupBuffer, static_cast<std::size_t>(groupLength));
        out += groupLength;
        runStats.bytesOut += static_cast<uint32_t>(groupLength);
    }

    void endItem()
    {
        flagMask = static_cast<uint8_t>(flagMask << 1);
        if (flagMask == 0) {
            write();
            start();
        }
    }

    void literal(uint8_t byte)
    {
        groupBuffer[0] |= flagMask;
        groupBuffer[groupLength++] = byte;
        endItem();
    }

    void match(int length, int position)
    {
        groupBuffer[groupLength++] = static_cast<uint8_t>(position & 0xFF);
        groupBuffer[groupLength++] = static_cast<uint8_t>(((position >> 4) & 0xF0) | (length - 3));
        endItem();
    }

    void accountRead(int count)
    {
        runStats.bytesIn += static_cast<uint32_t>(count);
        reportProgress(runStats.bytesIn, kProgressFormat);
    }
};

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

// The longest group: a flag byte and eight matches.
constexpr std::ptrdiff_t kLongestGroup = 17;

// Expands one whole group from bytes that hold it, without the end checks
// of the byte-at-a-time path, and returns the byte behind it.
inline const uint8_t* expandGroup(const uint8_t* in, uint8_t* ring, int& r, uint8_t*& out)
{
    unsigned flags = *in++;
    for (int k = 0; k < 8; ++k, flags >>= 1) {
        if (flags & 1) {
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
    }
    return in;
}

}  // namespace

void lzssCompress()
{
    GroupWriter group;
    group.start();
    group.out = outputStart();
    InputSpan in = startInput(sourceStream);
    int lookaheadLength = startMatching<kMaxMatch>(in);
    runStats.bytesIn = static_cast<uint32_t>(lookaheadLength);
    if (lookaheadLength == 0) return;
    codeMatches<kMaxMatch>(in, lookaheadLength, group);
    if (group.groupLength > 1) group.write();
    drainOutput(group.out, destinationStream);
    printCount("In : %ld bytes\n", runStats.bytesIn);
    printCount("Out: %ld bytes\n", runStats.bytesOut);
    std::printf("Out/In: %.3f\n",
                static_cast<double>(runStats.bytesOut) / static_cast<double>(runStats.bytesIn));
}

void lzssExpand()
{
    uint8_t* ring = tree.ringBuffer;
    std::memset(ring, kSpace, kRingStart);
    int r = kRingStart;
    unsigned flagRegister = 0;
    InputSpan in = startInput(sourceStream);
    uint8_t* out = outputStart();
    int c;
    for (;;) {
        out = keepOutputRoom(out, destinationStream);
        flagRegister >>= 1;
        if ((flagRegister & 0x100) == 0) {
            // A new group: when the block holds all of it, it goes in one
            // piece, and the next item starts a group again.
            if (in.end - in.next >= kLongestGroup) {
                in.next = expandGroup(in.next, ring, r, out);
                flagRegister = 0;
                continue;
            }
            if (!readByte(in, c)) break;
            flagRegister = static_cast<unsigned>(c) | 0xFF00;
        }
        if (flagRegister & 1) {
            if (!readByte(in, c)) break;
            *out++ = static_cast<uint8_t>(c);
            ring[r] = static_cast<uint8_t>(c);
            r = (r + 1) & kRingMask;
        } else {
            int b0, b1;
            if (!readByte(in, b0) || !readByte(in, b1)) break;
            int position = b0 | ((b1 & 0xF0) << 4);
            int length = (b1 & 0x0F) + 3;
            out = copyMatch(ring, position, length, r, out);
            r = (r + length) & kRingMask;
        }
    }
    drainOutput(out, destinationStream);
}

}  // namespace quorvin::lzss
