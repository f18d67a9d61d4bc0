// SPDX-License-Identifier: MIT
// The start tests that rule a method out of an identification before its
// probe decodes and re-encodes anything: the scanner's exact tests, asked
// only where every stream that identification can name is long enough
// for them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

#include "quorvin/api.h"

namespace quorvin::api {

struct StartTests;
struct StartTestsFree {
    void operator()(StartTests* tests) const;
};
using StartTestsPtr = std::unique_ptr<StartTests, StartTestsFree>;

// Null when memory is short.
StartTestsPtr makeStartTests();

// The least stream that the start test of method rules out (it reads the
// first 48 bytes past it at most); 0 for a method without a test.
uint64_t startTestLeast(quorvin_method method);

// Whether a stream of method of at least startTestLeast(method) bytes
// that the compressor wrote can start at bytes[0..size): never false for
// one.
bool mayStart(StartTests& tests, quorvin_method method, const uint8_t* bytes, std::size_t size);

}  // namespace quorvin::api
