// SPDX-License-Identifier: MIT
// What a codec step loop tells its caller when it returns.
#pragma once

namespace quorvin {

enum class CodecStatus {
    finished,             // the run is complete; its output waits in the block
    needInput,            // the window does not hold what the next step needs
    needOutput,           // the output block is full: empty it and call again
    shortInput,           // the input ended inside a fixed-size header
    decodeStackOverflow,  // an LZW string longer than the decode stack
    corruptInput,         // an LZW code the compressor cannot have written
    truncatedInput,       // an LZW stream that ends before its end code
};

}  // namespace quorvin
