// LZW string table and decode stack.
//
// The compressor finds strings (prefix code, appended byte) by open
// addressing in a table of a prime size: the probe starts at
// prefix ^ (byte << 6) and steps back by a fixed amount, so it reaches every
// slot, and the table never holds more than 16126 of its 18041 slots. The
// expander indexes the same arrays directly by code. The three arrays are
// allocated for one call.
#pragma once

#include <cstdint>

namespace quorvin::lzw {

constexpr int kTableSize = 18041;
constexpr int32_t kEmptySlot = -1;
constexpr int kDecodeStackSize = 4000;

// What unwindString returns instead of a position.
constexpr int kUndefinedCode = -1;
constexpr int kStackOverflow = -2;

extern int32_t* codeValue;
extern uint32_t* prefixCode;
extern uint8_t* appendByte;
extern uint8_t decodeStack[kDecodeStackSize];

// Allocates the three arrays; false, with none held, when memory is short.
bool allocateStringTable();
void releaseStringTable();

// Marks every slot empty; prefixCode and appendByte keep their contents.
void emptyStringTable();

// The slot that holds (prefix, byte), or the empty slot where it would go;
// an empty slot counts as free whatever it still holds.
inline int findSlot(uint32_t prefix, uint32_t byte)
{
    int slot = static_cast<int>(prefix ^ (byte << 6));
    const int step = slot == 0 ? 1 : kTableSize - slot;
    for (;;) {
        if (codeValue[slot] == kEmptySlot) return slot;
        if (prefixCode[slot] == prefix && appendByte[slot] == byte) return slot;
        slot -= step;
        if (slot < 0) slot += kTableSize;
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
