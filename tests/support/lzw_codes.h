// SPDX-License-Identifier: MIT
// Builds LZW code streams by hand, at the widths the expander reads them.
#pragma once

#include <vector>

#include "lzw/code_stream.h"
#include "test_support.h"

namespace quorvin::test {

// Writes codes through the library's code writer. Width follows the
// expander: after each table code (every code but the first and those after
// a reset) the next code grows, and the width with it when it reaches the
// largest code; a reset (256) goes back to 9 bits. The end code and the
// trailer of three zero codes follow unless withEnd is false.
inline Bytes writeExpanderCodes(const std::vector<uint32_t>& codes, bool withEnd = true)
{
    using namespace lzw;
    Bytes bytes;
    CodeWriter writer{};
    int32_t codeWidth = kMinCodeWidth;
    uint32_t maxCode = maxCodeOf(codeWidth);
    const auto write = [&](uint32_t code) {
        uint8_t out[kCodeBytes];
        uint8_t* end = out;
        writeCode(writer, end, code, codeWidth);
        bytes.insert(bytes.end(), out, end);
    };
    uint32_t nextCode = kFirstFreeCode;
    bool literalNext = true;
    for (uint32_t code : codes) {
        write(code);
        if (literalNext) {
            literalNext = false;
        } else if (code == kResetCode) {
            codeWidth = kMinCodeWidth;
            maxCode = maxCodeOf(codeWidth);
            nextCode = kFirstFreeCode;
            literalNext = true;
        } else if (nextCode <= maxCode && ++nextCode == maxCode && codeWidth < kMaxCodeWidth) {
            maxCode = maxCodeOf(++codeWidth);
        }
    }
    if (withEnd)
        for (uint32_t code : {kEndCode, 0u, 0u, 0u}) write(code);
    return bytes;
}

}  // namespace quorvin::test
