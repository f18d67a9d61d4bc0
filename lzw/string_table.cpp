// LZW string table and decode stack.
#include "string_table.h"

#include <cstdio>
#include <cstdlib>

#include "code_stream.h"
#include "entry_frame.h"

namespace quorvin::lzw {

int32_t* codeValue;
uint32_t* prefixCode;
uint8_t* appendByte;
uint8_t decodeStack[kDecodeStackSize];

bool allocateStringTable()
{
    codeValue = static_cast<int32_t*>(std::malloc(kTableSize * sizeof(int32_t)));
    prefixCode = static_cast<uint32_t*>(std::malloc(kTableSize * sizeof(uint32_t)));
    appendByte = static_cast<uint8_t*>(std::malloc(kTableSize));
    if (codeValue != nullptr && prefixCode != nullptr && appendByte != nullptr) return true;
    releaseStringTable();
    return false;
}

void releaseStringTable()
{
    std::free(codeValue);
    std::free(prefixCode);
    std::free(appendByte);
    codeValue = nullptr;
    prefixCode = nullptr;
    appendByte = nullptr;
}

void emptyStringTable()
{
    for (int i = 0; i < kTableSize; ++i) codeValue[i] = kEmptySlot;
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
