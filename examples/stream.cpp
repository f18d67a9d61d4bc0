// SPDX-License-Identifier: MIT
// Compresses standard input to standard output with LZW, a block at a
// time, through the C++ wrapper of a streaming encoder.
#include <quorvin/quorvin.hpp>

#include <cstdio>
#include <vector>

int main()
{
    quorvin::Encoder encoder(quorvin::Method::lzw);
    std::vector<uint8_t> in(1 << 16), out(1 << 16);
    bool done = false;
    while (!done) {
        const std::size_t count = std::fread(in.data(), 1, in.size(), stdin);
        const bool last = count < in.size();
        std::span<const uint8_t> pending(in.data(), count);
        do {
            std::span<uint8_t> room(out);
            done = encoder.encode(pending, room, last);
            std::fwrite(out.data(), 1, out.size() - room.size(), stdout);
        } while (!pending.empty() || (last && !done));
    }
    return std::ferror(stdout) != 0;
}
