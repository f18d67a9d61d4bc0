// SPDX-License-Identifier: MIT
// The start tests of identification: the LZH stream's, whose stream marks
// no end and so has no cheaper test than its re-encoding.
#include "libquorvin/identify_start.h"

#include <new>

#include "libquorvin/scan_methods.h"
#include "lzss/lzh_start_filter.h"

namespace quorvin::api {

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

uint64_t startTestLeast(quorvin_method method)
{
    return method == QUORVIN_LZH ? kLzhScan.sizes.least : 0;
}

bool mayStart(StartTests& tests, quorvin_method method, const uint8_t* bytes, std::size_t size)
{
    if (method != QUORVIN_LZH) return true;
    return lzss::lzhMayStart(tests.lzh, bytes, size, kLzhScan.sizes.least);
}

}  // namespace quorvin::api
