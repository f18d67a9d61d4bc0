// SPDX-License-Identifier: MIT
// Byte windows between a codec and whoever feeds and drains it.
//
// A codec never reads or writes a file or a buffer of its caller itself: it
// takes bytes from an InputWindow and writes them into an OutputBlock that
// its caller empties. The caller hands over input in windows of any size and
// says, with ended, when no more will follow; a codec step that might read
// past the window's end runs only once the window holds what the step can
// need, or the input has ended. The window's pointers are copied into locals
// for the length of a loop, so that the compiler keeps them in registers.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace quorvin {

struct InputWindow {
    const uint8_t* next;
    const uint8_t* end;
    bool ended;  // no byte follows end
    uint8_t fill = 0xFF;  // what a bit reader reads past the end of an ended window

    std::size_t available() const { return static_cast<std::size_t>(end - next); }

    // True when a step that reads up to need bytes can run.
    bool holds(std::size_t need) const { return ended || available() >= need; }
};

// Reads one byte into c; false at the end of the window.
inline bool readByte(InputWindow& in, int& c)
{
    if (in.next == in.end) return false;
    c = *in.next++;
    return true;
}

constexpr std::size_t kBlockSize = std::size_t{1} << 16;
// Room behind a full block for what a step writes before it checks again
// (a codec's largest step: a group of items, a coded match).
constexpr std::size_t kOutputSlack = 4096;

// The output of a codec waits here until its caller takes it: the bytes
// [drained, filled) are still to be handed on. A codec writes only while
// filled is below kBlockSize at the start of a step.
struct OutputBlock {
    uint8_t bytes[kBlockSize + kOutputSlack];
    std::size_t drained;
    std::size_t filled;

    bool full() const { return filled >= kBlockSize; }
    std::size_t pending() const { return filled - drained; }
};

}  // namespace quorvin
