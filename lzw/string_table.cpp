// SPDX-License-Identifier: MIT
// LZW string table and decode stack.
#include "lzw/string_table.h"

#include <cstdlib>
#include <cstring>

namespace quorvin::lzw {

// Allocates, clears and frees the arrays behind the string table, and turns a code back into its
// bytes for the expander. The allocators overwrite the table's pointers without freeing them, so
// arrays already held must go through releaseStringTable first.
bool allocateStringTable(StringTable& table)
{
    table.slotKey = static_cast<uint32_t*>(std::calloc(kSlotCount, sizeof(uint32_t)));
    table.slotsEmpty = true;
    table.codeValue = static_cast<uint16_t*>(std::malloc(kSlotCount * sizeof(uint16_t)));
    table.prefixCode = static_cast<uint32_t*>(std::malloc(kCodeCount * sizeof(uint32_t)));
    table.appendByte = static_cast<uint8_t*>(std::malloc(kCodeCount));
    if (table.slotKey != nullptr && table.codeValue != nullptr && table.prefixCode != nullptr &&
        table.appendByte != nullptr)
        return true;
    releaseStringTable(table);
    return false;
}

bool allocateCompressorTable(StringTable& table)
{
    table.slotKey = static_cast<uint32_t*>(std::calloc(kSlotCount, sizeof(uint32_t)));
    table.slotsEmpty = true;
    table.codeValue = static_cast<uint16_t*>(std::malloc(kSlotCount * sizeof(uint16_t)));
    if (table.slotKey != nullptr && table.codeValue != nullptr) return true;
    // Frees all four pointers, so prefixCode and appendByte, not set here, must be null or
    // heap-owned on entry.
    releaseStringTable(table);
    return false;
}

bool allocateExpanderTable(StringTable& table)
{
    table.prefixCode = static_cast<uint32_t*>(std::malloc(kCodeCount * sizeof(uint32_t)));
    table.appendByte = static_cast<uint8_t*>(std::malloc(kCodeCount));
    if (table.prefixCode != nullptr && table.appendByte != nullptr) return true;
    releaseStringTable(table);
    return false;
}

void releaseStringTable(StringTable& table)
{
    std::free(table.slotKey);
    std::free(table.codeValue);
    std::free(table.prefixCode);
    std::free(table.appendByte);
    // Null pointers make a second release harmless.
    table = StringTable{};
}

void emptyStringTable(StringTable& table)
{
    std::memset(table.slotKey, 0, kSlotCount * sizeof(uint32_t));
    // memset fills bytes, so it yields kEmptyKey in each slot only because that is zero.
    static_assert(kEmptyKey == 0);
    table.slotsEmpty = true;
}

// With start 0, a code with prefix 65 and appended byte 66 stores 66, then 65, and sets top to 1.
// A refusal leaves top unchanged.
Refusal unwindString(const StringTable& table, uint8_t* decodeStack, int start, uint32_t code,
                     uint32_t definedLimit, int& top)
{
    int p = start;
    while (code > 255) {
        if (code < kFirstFreeCode || code >= definedLimit) return Refusal::undefinedCode;
        // Also ends a chain of prefixes that loops.
        if (p >= kDecodeStackSize) return Refusal::stringTooLong;
        decodeStack[p++] = table.appendByte[code];
        code = table.prefixCode[code];
    }
    // The first byte needs room too: from start 0, 4000 bytes fit and 4001 do not.
    if (p >= kDecodeStackSize) return Refusal::stringTooLong;
    decodeStack[p] = static_cast<uint8_t>(code);
    top = p;
    return Refusal::none;
}

}  // namespace quorvin::lzw
