// SPDX-License-Identifier: MIT
// The LZH group writer: the coder side of the match driver, shared by the
// sequential compressor and the one that codes recorded matches.
#pragma once

#include <cstring>

#include "common/observer.h"
#include "common/run_stats.h"
#include "lzss/lzss_codec.h"

namespace quorvin::lzss {

inline void startGroup(GroupBuffer& group)
{
    group.bytes[0] = 0;
    group.flagMask = 1;
    group.length = 1;
}

// Codes the steps of the match driver into groups, and writes each group
// into the output block once it is full.
struct GroupWriter {
    GroupBuffer& group;
    RunStats& runStats;
    Observer& observer;
    uint8_t* out;
    const uint8_t* blockEnd;

    void write()
    {
        std::memcpy(out, group.bytes, static_cast<std::size_t>(group.length));
        out += group.length;
        runStats.bytesOut += static_cast<uint32_t>(group.length);
    }

    void endItem()
    {
        group.flagMask = static_cast<uint8_t>(group.flagMask << 1);
        if (group.flagMask == 0) {
            write();
            startGroup(group);
        }
    }

    void literal(uint8_t byte)
    {
        group.bytes[0] |= group.flagMask;
        group.bytes[group.length++] = byte;
        endItem();
    }

    void match(int length, int position)
    {
        group.bytes[group.length++] = static_cast<uint8_t>(position & 0xFF);
        group.bytes[group.length++] = static_cast<uint8_t>(((position >> 4) & 0xF0) | (length - 3));
        endItem();
    }

    bool outputFull() const { return out >= blockEnd; }
    void startRead(int count) { runStats.bytesIn = static_cast<uint32_t>(count); }
    void accountRead(int count) { runStats.bytesIn += static_cast<uint32_t>(count); }
    void reportProgress() { quorvin::reportProgress(observer, runStats.bytesIn); }

    // Writes the last group once the run is finished, when it holds an item.
    void finish()
    {
        if (group.length > 1) {
            write();
            startGroup(group);
        }
    }
};

}  // namespace quorvin::lzss
