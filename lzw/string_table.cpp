// LZW string table and decode stack.
#include "string_table.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "code_stream.h"
#include "entry_frame.h"

namespace quorvin::lzw {

uint32_t* slotKey;
uint16_t* codeValue;
uint32_t* prefixCode;
uint8_t* appendByte;
uint8_t decodeStack[kDecodeStackSize];

bool allocateStringTable()
{
    slotKey = static_cast<uint32_t*>(std::malloc(kSlotCount * sizeof(uint32_t)));
    codeValue = static_cast<uint16_t*>(std::malloc(kSlotCount * sizeof(uint16_t)));
    prefixCode = static_cast<uint32_t*>(std::malloc(kCodeCount * sizeof(uint32_t)));
    appendByte = static_cast<uint8_t*>(std::malloc(kCodeCount));
    if (slotKey != nullptr && codeValue != nullptr && prefixCode != nullptr && appendByte != nullptr) return true;
    releaseStringTable();
    return false;
}

void releaseStringTable()
{
    std::free(slotKey);
    std::free(codeValue);
    std::free(prefixCode);
    std::free(appendByte);
    slotKey = nullptr;
    codeValue = nullptr;
    prefixCode = nullptr;
    appendByte = nullptr;
}

void emptyStringTable()
{
    std::memset(slotKey, 0, kSlotCount * sizeof(uint32_t));
    static_assert(kEmptyKey == 0);
}

void failExpansion()
{
    std::printf("Error during code expansion\n");
    endProcess(1);
}

int unwindString(int start, uint32_t code, uint32_t definedLimit)
{
    int p = start;
    while (code > 255) {
        if (code < kFirstFreeCode || code >= definedLimit) return kUndefinedCode;
        if (p >= kDecodeStackSize) return kStackOverflow;
        decodeStack[p++] = appendByte[code];
        code = prefixCode[code];
    }
    if (p >= kDecodeStackSize) return kStackOverflow;
    decodeStack[p] = static_cast<uint8_t>(code);
    return p;
}

}  // namespace quorvin::lzw
