// LZARI codec.
//
// The file is the uncompressed length (4 bytes, least significant first),
// then the arithmetic-coded items: a literal as its byte value, a match of
// length L (3..60) as the character 253 + L followed by the offset d - 1 of
// its distance d. Both sides place uncompressed byte n at ring position
// (4036 + n) mod 4096 behind 4036 spaces. There is no end symbol: the
// expander stops once it has produced the header's length.
#include "lzari_codec.h"

#include <sys/types.h>

#include "arithmetic_coder.h"
#include "byte_io.h"
#include "entry_frame.h"
#include "match_driver.h"
#include "models.h"

namespace quorvin::lzari {

namespace {

constexpr int kMaxMatch = 60;
constexpr int kRingStart = lzss::kRingSize - kMaxMatch;
constexpr int kHeaderSize = 4;
constexpr off_t kLargestLength = 0xFFFFFFFF;
constexpr const char* kCompressProgress = "%12ld\r";
constexpr const char* kExpandProgress = "%12lu\r";

auto& tree = lzss::matchTree<kMaxMatch>;

// Hands each coding step of the match loop to the coder.
struct ItemEncoder {
    Encoder encoder;

    void literal(uint8_t byte) { encodeCharacter(encoder, byte); }

    void match(int length, int distance)
    {
        encodeCharacter(encoder, kMatchCharBase + length);
        encodeOffset(encoder, distance - 1);
    }

    void accountRead(int count)
    {
        runStats.bytesIn += static_cast<uint32_t>(count);
        reportProgress(runStats.bytesIn, kCompressProgress);
    }
};

// The length of the source, or false after printing why it cannot be put
// in the header.
bool measureSource(uint32_t& length)
{
    off_t end = -1;
    if (fseeko(sourceStream, 0, SEEK_END) == 0) end = ftello(sourceStream);
    if (end < 0) {
        std::printf("\nCannot measure source length\n");
        return false;
    }
    if (end > kLargestLength) {
        std::printf("\nSource is 4 GiB or larger\n");
        return false;
    }
    length = static_cast<uint32_t>(end);
    return true;
}

void writeHeader(uint32_t length)
{
    uint8_t header[kHeaderSize];
    for (int i = 0; i < kHeaderSize; ++i) header[i] = static_cast<uint8_t>(length >> (8 * i));
    if (std::fwrite(header, 1, kHeaderSize, destinationStream) != kHeaderSize) fatalError("Write Error");
    runStats.bytesOut += kHeaderSize;
}

uint32_t readHeader()
{
    uint8_t header[kHeaderSize];
    if (std::fread(header, 1, kHeaderSize, sourceStream) != kHeaderSize) fatalError("Read Error");
    uint32_t length = 0;
    for (int i = kHeaderSize - 1; i >= 0; --i) length = (length << 8) | header[i];
    return length;
}

}  // namespace

void lzariCompress()
{
    uint32_t length;
    if (!measureSource(length)) return;
    runStats.bytesIn = length;
    writeHeader(length);
    if (length == 0) return;
    fseeko(sourceStream, 0, SEEK_SET);
    runStats.bytesIn = 0;
    initModels();
    InputSpan in = startInput(sourceStream);
    int lookaheadLength = lzss::startMatching<kMaxMatch>(in);
    runStats.bytesIn = static_cast<uint32_t>(lookaheadLength);
    // A source that yields no byte although it measured longer keeps the
    // header alone.
    if (lookaheadLength == 0) return;
    ItemEncoder items{beginEncoding()};
    lzss::codeMatches<kMaxMatch>(in, lookaheadLength, items);
    finishEncoding(items.encoder);
    endEncoding(items.encoder);
    printCount("In : %lu bytes\n", runStats.bytesIn);
    printCount("Out: %lu bytes\n", runStats.bytesOut);
    std::printf("Out/In: %.3f\n",
                static_cast<double>(runStats.bytesOut) / static_cast<double>(runStats.bytesIn));
}

void lzariExpand()
{
    runStats.bytesIn = readHeader();
    if (runStats.bytesIn == 0) return;
    Decoder decoder = beginDecoding();
    startDecoding(decoder);
    initModels();
    uint8_t* ring = tree.ringBuffer;
    std::memset(ring, lzss::kSpace, kRingStart);
    int r = kRingStart;
    uint8_t* out = outputStart();
    uint32_t expandedCount = 0;
    while (expandedCount < runStats.bytesIn) {
        out = keepOutputRoom(out, destinationStream);
        int ch = decodeCharacter(decoder);
        if (ch < 256) {
            *out++ = static_cast<uint8_t>(ch);
            ring[r] = static_cast<uint8_t>(ch);
            r = (r + 1) & lzss::kRingMask;
            ++expandedCount;
        } else {
            int length = ch - kMatchCharBase;
            int p = (r - decodeOffset(decoder) - 1) & lzss::kRingMask;
            for (int k = 0; k < length; ++k) {
                uint8_t c = ring[(p + k) & lzss::kRingMask];
                *out++ = c;
                ring[r] = c;
                r = (r + 1) & lzss::kRingMask;
            }
            expandedCount += static_cast<uint32_t>(length);
        }
        reportProgress(expandedCount, kExpandProgress);
    }
    drainOutput(out, destinationStream);
    endDecoding(decoder);
    printCount("%12lu\n", expandedCount);
}

}  // namespace quorvin::lzari
