// Failed reads and writes of the LZH codec are reported after the run.
#include <gtest/gtest.h>

#include "io_failures.h"

namespace quorvin::test {
namespace {

TEST(LzhIoFailures, AreReportedInBothDirections)
{
    expectFailuresReported();
}

}  // namespace
}  // namespace quorvin::test
