// SPDX-License-Identifier: MIT
// An LZARI header within 59 bytes of 2^32: the expansion counts in 64 bits
// and stops once it has the header's length, instead of wrapping its count
// and going on for another 4 GiB. It runs about two minutes (four million
// progress lines), so it is kept out of the emulated and sanitized runs.
#include <gtest/gtest.h>
#include <sys/resource.h>

#include <cstdlib>
#include <string>

#include "codec_calls.h"
#include "quorvin/quorvin.h"

namespace quorvin::test {
namespace {

TEST(LzariLongHeader, ExpansionStopsAtTheHeaderLength)
{
    TempDir dir;
    Bytes packed = fromHex("FF FF FF FF");
    packed.resize(4 + 64, 0);
    writeFile(dir.path("packed"), packed);
    ProcessResult r = runInChild([&] {
        // A regression must not fill the disk with progress text.
        const rlimit limit{256u << 20, 256u << 20};
        setrlimit(RLIMIT_FSIZE, &limit);
        LZLZARI(wide(dir.path("packed")).c_str(), L"/dev/null", 0);
    });
    ASSERT_EQ(r.exitCode, 0);
    const std::size_t lastLine = r.out.find_last_of('\r');
    ASSERT_NE(lastLine, std::string::npos);
    const unsigned long long count = std::strtoull(r.out.c_str() + lastLine + 1, nullptr, 10);
    EXPECT_GE(count, 0xFFFFFFFFull);
    EXPECT_LE(count, 0xFFFFFFFFull + 59);
    EXPECT_TRUE(r.out.ends_with("\n")) << r.out.substr(r.out.size() - 40);
}

}  // namespace
}  // namespace quorvin::test
