// SPDX-License-Identifier: MIT
// Writes an LZARI stream of chosen items, for hand-made seeds that a
// compressor never writes (offsets beyond its window, chosen lengths):
//   lzari_items OUT ITEM...   with ITEM L:byte or M:length:offset, and *count
//                             after either to repeat it
// The header is the items' total length. Build from the top folder with
//   c++ -std=c++20 -I. fuzz/seeds/lzari_items.cpp lzari/models.cpp -o lzari_items
#include <cstdio>
#include <cstdlib>
#include <string>

#include "lzari/arithmetic_coder.h"

using namespace quorvin::lzari;

int main(int argc, char** argv)
{
    if (argc < 2) {
        std::fprintf(stderr, "usage: lzari_items OUT ITEM...\n");
        return 2;
    }
    static uint8_t bytes[1 << 20];
    Encoder e{kStartCoder, BitWriter{0, 0, bytes, bytes, bytes + sizeof bytes, nullptr, 0}};
    CharModel model;
    initCharModel(model);
    uint32_t length = 0;
    for (int i = 2; i < argc; ++i) {
        std::string item = argv[i];
        int count = 1;
        if (auto star = item.find('*'); star != std::string::npos) {
            count = std::atoi(item.c_str() + star + 1);
            item.resize(star);
        }
        for (int k = 0; k < count; ++k) {
            int matchLength = 0, offset = 0;
            if (item[0] == 'L') {
                encodeCharacter(e, model, std::atoi(item.c_str() + 2));
                length += 1;
            } else if (std::sscanf(item.c_str(), "M:%d:%d", &matchLength, &offset) == 2) {
                encodeCharacter(e, model, kMatchCharBase + matchLength);
                encodeOffset(e, offset);
                length += static_cast<uint32_t>(matchLength);
            }
        }
    }
    finishEncoding(e);
    FILE* out = std::fopen(argv[1], "wb");
    if (out == nullptr) return 1;
    for (int i = 0; i < 4; ++i) std::fputc(static_cast<int>((length >> (8 * i)) & 0xFF), out);
    std::fwrite(bytes, 1, static_cast<std::size_t>(e.writer.out - bytes), out);
    return std::fclose(out) == 0 ? 0 : 1;
}
