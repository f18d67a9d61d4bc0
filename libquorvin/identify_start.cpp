// SPDX-License-Identifier: MIT
// The start tests of identification: the LZH stream's, whose stream marks
// no end and so has no cheaper test than its re-encoding.
#include "libquorvin/identify_start.h"

#include <new>

#include "libquorvin/scan_methods.h"
#include "lzss/lzh_start_filter.h"

namespace quorvin::api {

namespace {

// The test reads the first least + 48 bytes (see lzss::lzhMayStart).
constexpr uint64_t kLzhLooked = 48;

}  // namespace

struct StartTests {
    lzss::LzhStartFilter lzh;
};

void StartTestsFree::operator()(StartTests* tests) const
{
    delete tests;
}

StartTestsPtr makeStartTests()
{
    StartTestsPtr tests(new (std::nothrow) StartTests);
    if (tests != nullptr) lzss::initLzhStartFilter(tests->lzh);
    return tests;
}

StartTestReach startTestReach(quorvin_method method)
{
    if (method != QUORVIN_LZH) return StartTestReach{0, 0};
    const uint64_t least = kLzhScan.sizes.least;
    return StartTestReach{least, least + kLzhLooked};
}

bool mayStart(StartTests& tests, quorvin_method method, const uint8_t* bytes, std::size_t size)
{
    if (method != QUORVIN_LZH) return true;
    return lzss::lzhMayStart(tests.lzh, bytes, size, kLzhScan.sizes.least);
}

}  // namespace quorvin::api
