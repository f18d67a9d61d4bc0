// SPDX-License-Identifier: MIT
// What the three libraries write today for inputs of some hundred KiB and
// more, kept as size and 64-bit FNV-1a digest: compressed bytes and console
// text of large inputs and their expansion, runs of several calls in one
// process (the ring bytes one call leaves take part in the next), and the
// failures that end the process or are reported at the end of a call.
//
// The libraries are reached only through their exported entry functions,
// loaded with dlopen from the build's lib folder, so these values hold
// whatever becomes of the internals. A failed comparison prints the actual
// value in the form of the tables.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <optional>
#include <ostream>
#include <stdexcept>

#include "codec_calls.h"

namespace quorvin::test {
namespace {

enum Library { kLzh, kLzari, kLzw };
const char* const kLibraryNames[] = {"LZH", "LZARI", "LZW"};

// The entry function of a library of the build, loaded once.
Entry entryOf(Library library)
{
    static Entry entries[3] = {};
    Entry& entry = entries[library];
    if (entry == nullptr) {
        const std::string name = kLibraryNames[library];
        const std::string file = std::string(QUORVIN_LIBRARY_DIR) + "/libQuorvin" + name + ".so.1";
        void* handle = dlopen(file.c_str(), RTLD_NOW | RTLD_LOCAL);
        if (handle == nullptr) throw std::runtime_error(dlerror());
        entry = reinterpret_cast<Entry>(dlsym(handle, ("LZ" + name).c_str()));
        if (entry == nullptr) throw std::runtime_error(dlerror());
    }
    return entry;
}

struct Digest {
    std::size_t size;
    uint64_t fnv;
    bool operator==(const Digest&) const = default;
};

template <typename Data>
Digest digestOf(const Data& data)
{
    return {data.size(), fnv1a64(data)};
}

void PrintTo(const Digest& digest, std::ostream* os)
{
    char hex[19];
    std::snprintf(hex, sizeof hex, "0x%016llX", static_cast<unsigned long long>(digest.fnv));
    *os << "{" << digest.size << ", " << hex << "}";
}

// The marks an LZW call prints after its first line ("Compressing",
// "Expanding").
long marks(const std::string& text, char mark)
{
    const auto start = std::find(text.begin(), text.end(), '\n');
    return std::count(start, text.end(), mark);
}

uint32_t nextRandom(uint32_t& state)
{
    state ^= state << 13;
    state ^= state >> 17;
    state ^= state << 5;
    return state;
}

// Text of textBytes's words in which two pieces in three repeat an earlier
// stretch of 20 to 1519 bytes: near ones (inside the 4096-byte window), so
// that the LZSS coders meet matches of full length, and far ones that only
// the LZW strings reach.
Bytes repeatedText(std::size_t size, uint32_t seed)
{
    const Bytes words = textBytes(size, seed);
    uint32_t state = seed * 747796405u + 1;
    Bytes out;
    out.reserve(size + 1600);
    std::size_t fresh = 0;
    while (out.size() < size) {
        const uint32_t pick = nextRandom(state);
        if (out.size() < 1000 || pick % 3 == 0) {
            const std::size_t length = std::min<std::size_t>(40 + nextRandom(state) % 400, size - fresh);
            out.insert(out.end(), words.begin() + static_cast<std::ptrdiff_t>(fresh),
                       words.begin() + static_cast<std::ptrdiff_t>(fresh + length));
            fresh += length;
        } else {
            const std::size_t reach = std::min<std::size_t>(out.size(), pick % 2 ? 4000 : 60000);
            const std::size_t distance = 1 + nextRandom(state) % reach;
            const std::size_t length = 20 + nextRandom(state) % 1500;
            for (std::size_t k = 0; k < length; ++k) out.push_back(out[out.size() - distance]);
        }
    }
    out.resize(size);
    return out;
}

// Blocks of 20 to 70 KB, in turn repeated text, noise, and noise over 64
// byte values: the LZW table fills in each, and its ratio worsens where
// noise follows text.
Bytes textAndNoise(std::size_t size, uint32_t seed)
{
    uint32_t state = seed * 2891336453u + 3;
    Bytes out;
    for (uint32_t block = 0; out.size() < size; ++block) {
        const std::size_t length = 20000 + nextRandom(state) % 50000;
        Bytes piece = block % 3 == 0 ? repeatedText(length, seed + block) : randomBytes(length, seed + block);
        if (block % 3 == 2)
            for (uint8_t& b : piece) b = static_cast<uint8_t>(0x20 + (b & 0x3F));
        out.insert(out.end(), piece.begin(), piece.end());
    }
    out.resize(size);
    return out;
}

enum InputKind { kText, kNoise, kTextAndNoise, kRun };

struct InputRecipe {
    InputKind kind;
    std::size_t size;
    uint32_t seed;
};

Bytes makeInput(const InputRecipe& recipe)
{
    switch (recipe.kind) {
    case kText:
        return repeatedText(recipe.size, recipe.seed);
    case kNoise:
        return randomBytes(recipe.size, recipe.seed);
    case kTextAndNoise:
        return textAndNoise(recipe.size, recipe.seed);
    case kRun:
        return Bytes(recipe.size, static_cast<uint8_t>(recipe.seed));
    }
    return {};
}

// LZW codes as the expander reads them: most significant bit first, 9 bits
// wide at first and one bit wider whenever the expander's next code reaches
// the largest code of the width (no resets), then the end code and three
// zero codes.
Bytes packCodes(const std::vector<uint32_t>& codes)
{
    Bytes out;
    uint64_t bits = 0;
    int pending = 0;
    int width = 9;
    const auto put = [&](uint32_t code) {
        bits = bits << width | code;
        for (pending += width; pending >= 8; pending -= 8) out.push_back(static_cast<uint8_t>(bits >> (pending - 8)));
    };
    uint32_t nextCode = 258;
    for (std::size_t i = 0; i < codes.size(); ++i) {
        put(codes[i]);
        const uint32_t maxCode = (uint32_t{1} << width) - 1;
        if (i != 0 && nextCode <= maxCode && ++nextCode == maxCode && width < 14) ++width;
    }
    for (uint32_t code : {257u, 0u, 0u, 0u}) put(code);
    return out;
}

// One large input per row, compressed and expanded again.
struct LargeCase {
    const char* name;
    Library library;
    InputRecipe input;
    Digest packed;
    Digest packPrinted;
    Digest unpackPrinted;
    long minResets;  // 'C' marks the LZW compressor must print at least
};

const LargeCase kLargeCases[] = {
    {"LZH text", kLzh, {kText, 262144, 1},
     {43422, 0x4AAB3D11225CDDD4}, {3377, 0xC71BEE3003D20174}, {0, 0xCBF29CE484222325}, 0},
    {"LZH noise", kLzh, {kNoise, 204800, 2},
     {230347, 0xB1762EF8E20584DA}, {2650, 0x1E0A9A8F8D1311F6}, {0, 0xCBF29CE484222325}, 0},
    {"LZARI text", kLzari, {kText, 262144, 1},
     {27990, 0x78BE9D81F6A33928}, {3377, 0x9D488E3D67036CC0}, {3341, 0x46A40335314763CC}, 0},
    {"LZARI noise", kLzari, {kNoise, 204800, 2},
     {205128, 0x8FC9F1B3E825E057}, {2650, 0x780CE772428B7332}, {2613, 0x1DDB17084D17FD9C}, 0},
    {"LZW text", kLzw, {kText, 262144, 1},
     {49657, 0x2936AF509F2DF8F7}, {285, 0xE12D100EF793529E}, {52, 0x6B282E6BAFC37860}, 0},
    {"LZW noise", kLzw, {kNoise, 204800, 2},
     {301057, 0x63A8D520486B635A}, {277, 0x30CA03DDC1D0E2F7}, {265, 0x7BD34B44A336524F}, 5},
    {"LZW text and noise, table resets", kLzw, {kTextAndNoise, 600000, 3},
     {546857, 0x5D6B648C7C673A84}, {714, 0xCBB77EADBC2A3B76}, {456, 0x9752626481158F0E}, 10},
    // The strings of a run of one byte grow by a byte per code: after
    // 7,998,000 bytes they reach the 4000-byte cap, and the rest goes in
    // strings of 4000.
    {"LZW run up to the longest string", kLzw, {kRun, 8100000, 'Z'},
     {5716, 0xB58734AD8A9AB079}, {8116, 0xB1AC88BCA9D6F71F}, {19, 0xB2EDD13D5B3C2057}, 0},
};

TEST(GoldenDigest, LargeInputs)
{
    TempDir dir;
    for (const LargeCase& c : kLargeCases) {
        SCOPED_TRACE(c.name);
        const Entry entry = entryOf(c.library);
        const Bytes input = makeInput(c.input);
        const CallResult packed = callOnBytes(entry, input, 1, dir);
        EXPECT_EQ(packed.result, 999);
        EXPECT_EQ(digestOf(packed.output), c.packed);
        EXPECT_EQ(digestOf(packed.printed), c.packPrinted);
        EXPECT_GE(marks(packed.printed, 'C'), c.minResets);
        const CallResult unpacked = callOnBytes(entry, packed.output, 0, dir);
        EXPECT_EQ(unpacked.result, 999);
        EXPECT_TRUE(unpacked.output == input);
        EXPECT_EQ(digestOf(unpacked.printed), c.unpackPrinted);
        EXPECT_EQ(marks(unpacked.printed, 'C'), marks(packed.printed, 'C'));
    }
}

// The steps of a run of calls in one process, the same for each library.
// The first two fill the whole ring, so the run does not depend on what the
// process did before. A compression of a short input that ends in spaces
// compares its last keys with ring bytes that earlier calls left, and picks
// its last match by them: for LZH and LZARI the short input compresses to
// other bytes after the expansion than after the spaces.
enum Source { kLongText, kSpaces, kShort, kPackedLongText };

struct Step {
    const char* name;
    int32_t mode;
    Source source;
};

const Step kSteps[] = {
    {"compress text", 1, kLongText},
    {"compress spaces", 1, kSpaces},
    {"compress short after compress", 1, kShort},
    {"the same call again", 1, kShort},
    {"expand text", 0, kPackedLongText},
    {"compress short after expand", 1, kShort},
    {"expand text after compress", 0, kPackedLongText},
};
constexpr std::size_t kStepCount = sizeof kSteps / sizeof kSteps[0];

struct Observed {
    Digest output;
    Digest printed;
};

struct SequenceCase {
    Library library;
    Observed steps[kStepCount];
};

const SequenceCase kSequences[] = {
    {kLzh,
         {{{3203, 0x78E94C7401409570}, {307, 0x9A0ECF0B306F063E}},
          {{970, 0xCF389E6E9AE4CD1D}, {149, 0xD859F985213172DB}},
          {{11, 0xD41A530873738243}, {55, 0x091A67C7BF05E328}},
          {{11, 0xD41A530873738243}, {55, 0x091A67C7BF05E328}},
          {{20000, 0xC6DEA616F6E80641}, {0, 0xCBF29CE484222325}},
          {{11, 0xD37A590872EB60FC}, {55, 0x091A67C7BF05E328}},
          {{20000, 0xC6DEA616F6E80641}, {0, 0xCBF29CE484222325}}}},
    {kLzari,
         {{{1878, 0xE564DC1DB55A331B}, {307, 0xAEF9F9BAC93FA177}},
          {{212, 0xD88829D183CB8FD8}, {149, 0xC879A7DD5318B2E3}},
          {{15, 0xE30FD99AA18F760B}, {55, 0x835CC291332EBCE9}},
          {{15, 0xE30FD99AA18F760B}, {55, 0x835CC291332EBCE9}},
          {{20000, 0xC6DEA616F6E80641}, {273, 0x971BE91F13FB30F1}},
          {{15, 0xE397899AA20287B3}, {55, 0x835CC291332EBCE9}},
          {{20000, 0xC6DEA616F6E80641}, {273, 0x971BE91F13FB30F1}}}},
    {kLzw,
         {{{4745, 0x76BF2336C4D41EB7}, {35, 0xA1B71EF27171CDEE}},
          {{148, 0xB207CF21156DB895}, {21, 0x100D2CB403EA2DE3}},
          {{14, 0x0BB8C8F10464DC79}, {13, 0x695CF3920DF5D3C3}},
          {{14, 0x0BB8C8F10464DC79}, {13, 0x695CF3920DF5D3C3}},
          {{20000, 0xC6DEA616F6E80641}, {17, 0x532DC2F27BCF8B60}},
          {{14, 0x0BB8C8F10464DC79}, {13, 0x695CF3920DF5D3C3}},
          {{20000, 0xC6DEA616F6E80641}, {17, 0x532DC2F27BCF8B60}}}},
};

TEST(GoldenDigest, CallsInOneProcess)
{
    const Bytes longText = repeatedText(20000, 4);
    const Bytes spaces(8192, ' ');
    const Bytes shortInput = bytesOf("bb aa aaa   ");
    TempDir dir;
    for (const SequenceCase& c : kSequences) {
        const Entry entry = entryOf(c.library);
        Bytes packedLongText;
        for (std::size_t i = 0; i < kStepCount; ++i) {
            const Step& step = kSteps[i];
            SCOPED_TRACE(std::string(kLibraryNames[c.library]) + ", " + step.name);
            const Bytes& input = step.source == kLongText ? longText
                                 : step.source == kShort  ? shortInput
                                 : step.source == kSpaces ? spaces
                                                          : packedLongText;
            const CallResult call = callOnBytes(entry, input, step.mode, dir);
            EXPECT_EQ(call.result, 999);
            EXPECT_EQ(digestOf(call.output), c.steps[i].output);
            EXPECT_EQ(digestOf(call.printed), c.steps[i].printed);
            if (step.source == kLongText) packedLongText = call.output;
            if (step.source == kPackedLongText) {
                EXPECT_TRUE(call.output == longText);
            }
        }
    }
}

// Calls that fail, each in a child process: compression and expansion into
// /dev/full, and LZW streams whose strings do not fit the decode stack.
enum FailureSource { kFailureText, kPackedFailureText, kCyclicCodes, kCodesTo4001Bytes };

struct FailureCase {
    const char* name;
    Library library;
    int32_t mode;
    FailureSource source;
    bool toDevFull;
    int exitCode;
    Digest printed;
    const char* printedEnd;
    std::optional<Digest> written;  // the destination file's bytes
};

const FailureCase kFailures[] = {
    {"LZH compress to /dev/full", kLzh, 1, kFailureText, true, 0,
     {4132, 0xF6AC631103947BE0}, "\nWrite Error\n", {}},
    {"LZH expand to /dev/full", kLzh, 0, kPackedFailureText, true, 0,
     {13, 0x31BCB713ADEAA220}, "\nWrite Error\n", {}},
    {"LZARI compress to /dev/full", kLzari, 1, kFailureText, true, 1,
     {1560, 0x7E74FB9D775749B8}, "\nWrite Error\n", {}},
    {"LZARI expand to /dev/full", kLzari, 0, kPackedFailureText, true, 1,
     {4095, 0x7E838FDBC7170CB3}, "\nWrite Error\n", {}},
    {"LZW compress to /dev/full", kLzw, 1, kFailureText, true, 0,
     {403, 0x461C289CBF8A80BC}, "\nWrite Error\n", {}},
    {"LZW expand to /dev/full", kLzw, 0, kPackedFailureText, true, 0,
     {261, 0xD87CEA826CB8FA98}, "\nWrite Error\n", {}},
    // 258 taken as the first byte, then defined as 258 followed by 'a':
    // a string that unwinds without end.
    {"LZW code defined on itself", kLzw, 0, kCyclicCodes, false, 1, {38, 0xE1F74D3176DECF56},
     "Expanding\nError during code expansion\n", Digest{2, 0x08393307B4F0FE2C}},
    // 97, 258, 259, ...: code 258 + k stands for k + 2 bytes of 'a'.
    {"LZW string of 4001 bytes", kLzw, 0, kCodesTo4001Bytes, false, 1, {46, 0x1F8EBCDDFF6843AE},
     ".Error during code expansion\n", Digest{8002000, 0x4B3DD0EF784211B5}},
};

TEST(GoldenDigest, FailuresInAChildProcess)
{
    const Bytes text = textAndNoise(320000, 6);
    std::vector<uint32_t> chain{97};
    for (uint32_t code = 258; code <= 4257; ++code) chain.push_back(code);
    TempDir dir;
    for (const FailureCase& c : kFailures) {
        SCOPED_TRACE(c.name);
        const Entry entry = entryOf(c.library);
        Bytes input = c.source == kCyclicCodes        ? packCodes({258, 97, 258})
                      : c.source == kCodesTo4001Bytes ? packCodes(chain)
                                                      : text;
        if (c.source == kPackedFailureText) input = callOnBytes(entry, text, 1, dir).output;
        writeFile(dir.path("source"), input);
        const std::wstring source = wide(dir.path("source"));
        const std::wstring destination = c.toDevFull ? L"/dev/full" : wide(dir.path("destination"));
        const ProcessResult r = runInChild([&] { entry(source.c_str(), destination.c_str(), c.mode); });
        EXPECT_EQ(r.exitCode, c.exitCode);
        EXPECT_EQ(digestOf(r.out), c.printed);
        EXPECT_TRUE(r.out.ends_with(c.printedEnd)) << r.out;
        if (c.written) {
            EXPECT_EQ(digestOf(readFile(dir.path("destination"))), *c.written);
        }
    }
}

}  // namespace
}  // namespace quorvin::test
