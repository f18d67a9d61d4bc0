// LZW string table and decode stack.
//
// The compressor finds strings (prefix code, appended byte) by open
// addressing on one key per string: the probe starts at the slot that the
// key's multiplicative hash picks and steps forward a slot at a time. There
// are about twice as many slots as the table ever holds strings (16126), so
// probes stay short, and the probe reads one array until it has found the
// string. The expander indexes prefixCode and appendByte directly by code.
// The arrays are allocated for one call.
#pragma once

#include <cstdint>

#include "code_stream.h"

namespace quorvin::lzw {

constexpr int kSlotBits = 15;
constexpr uint32_t kSlotCount = uint32_t{1} << kSlotBits;
constexpr uint32_t kCodeCount = uint32_t{1} << kMaxCodeWidth;
constexpr uint32_t kEmptyKey = 0;
constexpr int kDecodeStackSize = 4000;

// What unwindString returns instead of a position.
constexpr int kUndefinedCode = -1;
constexpr int kStackOverflow = -2;

// By slot, for the compressor: the key of the string held, kEmptyKey when
// the slot is free, and its code.
extern uint32_t* slotKey;
extern uint16_t* codeValue;
// By code, for the expander.
extern uint32_t* prefixCode;
extern uint8_t* appendByte;
extern uint8_t decodeStack[kDecodeStackSize];

// Allocates the arrays; false, with none held, when memory is short.
bool allocateStringTable();
void releaseStringTable();

// Marks every slot free.
void emptyStringTable();

// The key of a string: never kEmptyKey.
inline uint32_t keyOf(uint32_t prefix, uint32_t byte)
{
    return (prefix << 8 | byte) + 1;
}

// The slot that holds the string of key, or the free slot where it would go.
inline uint32_t findSlot(uint32_t key)
{
    uint32_t slot = (key * 0x9E3779B1u) >> (32 - kSlotBits);
    for (;;) {
        const uint32_t held = slotKey[slot];
        if (held == key || held == kEmptyKey) return slot;
        slot = (slot + 1) & (kSlotCount - 1);
    }
}

// Writes the string of code into decodeStack from its last byte, at start
// (0 or 1), to its first, and returns the position of the first byte.
// Returns kUndefinedCode when the chain reaches a code that is neither a
// byte nor a table code below definedLimit, and kStackOverflow when the
// string does not fit the stack; the caller then ends the process with
// failExpansion, once it has handed on what it wrote before.
int unwindString(int start, uint32_t code, uint32_t definedLimit);

// Prints "Error during code expansion" and ends the process with status 1.
[[noreturn]] void failExpansion();

}  // namespace quorvin::lzw
