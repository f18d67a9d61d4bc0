// SPDX-License-Identifier: MIT
// LZW string table and decode stack.
//
// The compressor finds strings (prefix code, appended byte) by open
// addressing on one key per string: the probe starts at the slot that the
// key's multiplicative hash picks and steps forward a slot at a time. There
// are about twice as many slots as the table ever holds strings (16126), so
// probes stay short, and the probe reads one array until it has found the
// string. The expander indexes prefixCode and appendByte directly by code.
// The arrays are allocated by the table's owner.
#pragma once

#include <cstdint>

#include "lzw/code_stream.h"

namespace quorvin::lzw {

constexpr int kSlotBits = 15;
constexpr uint32_t kSlotCount = uint32_t{1} << kSlotBits;
constexpr uint32_t kCodeCount = uint32_t{1} << kMaxCodeWidth;
constexpr uint32_t kEmptyKey = 0;
constexpr int kDecodeStackSize = 4000;

struct StringTable {
    // By slot, for the compressor: the key of the string held, kEmptyKey
    // when the slot is free, and its code.
    uint32_t* slotKey;
    uint16_t* codeValue;
    // By code, for the expander.
    uint32_t* prefixCode;
    uint8_t* appendByte;
    // Every slot is free: slotKey is fresh from the allocation (zero pages
    // that nothing has written) or emptied, and no compression has run on
    // it since. A compression's start then need not write its 128 KiB.
    bool slotsEmpty;
};

// Allocates the arrays; false, with none held, when memory is short.
bool allocateStringTable(StringTable& table);
// Allocates the compressor's arrays only (slotKey and codeValue).
bool allocateCompressorTable(StringTable& table);
// Allocates the expander's arrays only (prefixCode and appendByte).
bool allocateExpanderTable(StringTable& table);
void releaseStringTable(StringTable& table);

// Marks every slot free.
void emptyStringTable(StringTable& table);
// Marks every slot free, writing the slots only when a compression may
// have used some.
inline void emptyUsedStringTable(StringTable& table)
{
    if (!table.slotsEmpty) emptyStringTable(table);
}

// The key of a string: never kEmptyKey.
inline uint32_t keyOf(uint32_t prefix, uint32_t byte)
{
    return (prefix << 8 | byte) + 1;
}

// The slot that holds the string of key, or the free slot where it would go.
inline uint32_t findSlot(const StringTable& table, uint32_t key)
{
    const uint32_t* slotKey = table.slotKey;
    uint32_t slot = (key * 0x9E3779B1u) >> (32 - kSlotBits);
    for (;;) {
        const uint32_t held = slotKey[slot];
        if (held == key || held == kEmptyKey) return slot;
        slot = (slot + 1) & (kSlotCount - 1);
    }
}

// Every way the expander refuses a code, and the one way it goes on.
enum class Refusal {
    none,
    truncated,      // a code with bits beyond the end of the input, or no end code
    undefinedCode,  // a code neither a byte nor a table code defined so far
    stringTooLong,  // a string that does not fit the decode stack
};

// Writes the string of code into decodeStack from its last byte, at start
// (0 or 1), to its first, and sets top to the position of the first byte.
// Refuses a chain that reaches a code that is neither a byte nor a table
// code below definedLimit, and a string that does not fit the stack.
Refusal unwindString(const StringTable& table, uint8_t* decodeStack, int start, uint32_t code,
                     uint32_t definedLimit, int& top);

}  // namespace quorvin::lzw
