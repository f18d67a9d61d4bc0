// SPDX-License-Identifier: MIT
// The version libquorvin reports at run time against the one its headers
// give at compile time.
#include <gtest/gtest.h>

#include <string>

#include "quorvin/api.h"

namespace quorvin::test {
namespace {

TEST(Version, LibraryAndHeadersAgree)
{
    EXPECT_EQ(std::string(quorvin_version()), QUORVIN_VERSION_STRING);
    EXPECT_EQ(quorvin_version_number(), static_cast<unsigned>(QUORVIN_VERSION_NUMBER));
}

}  // namespace
}  // namespace quorvin::test
