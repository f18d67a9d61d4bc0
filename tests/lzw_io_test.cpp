// Failed reads and writes of the LZW codec are reported after the run.
#include <gtest/gtest.h>

#include "io_failures.h"

namespace quorvin::test {
namespace {

TEST(LzwIoFailures, AreReportedInBothDirections)
{
    expectFailuresReported();
}

}  // namespace
}  // namespace quorvin::test
