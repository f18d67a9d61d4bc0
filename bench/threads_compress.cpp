// SPDX-License-Identifier: MIT
// Compresses one file with libquorvin and a thread count, for the
// benchmark's multi-core rows:
//
//     threads_compress lzh|lzari THREADS SOURCE DESTINATION [--through-workers]
//
// --through-workers sends the input through the workers even with one
// thread, to time the parallel path against the sequential code.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "libquorvin/context.h"
#include "quorvin/api.h"

int main(int argc, char** argv)
{
    if (argc < 5) {
        std::fprintf(stderr, "usage: threads_compress lzh|lzari THREADS SOURCE DESTINATION [--through-workers]\n");
        return 2;
    }
    // An unknown name gives 0, which is rejected below together with files that did not open.
    const quorvin_method method = quorvin_method_from_name(argv[1]);
    const unsigned threads = static_cast<unsigned>(std::strtoul(argv[2], nullptr, 10));
    std::FILE* in = std::fopen(argv[3], "rb");
    std::FILE* out = std::fopen(argv[4], "wb");
    if (method == 0 || in == nullptr || out == nullptr) {
        std::fprintf(stderr, "threads_compress: bad method or file\n");
        return 1;
    }
    // The size is found by seeking, so SOURCE must be a seekable file. It is pledged to the
    // encoder before the first quorvin_encode call.
    std::fseek(in, 0, SEEK_END);
    const long size = std::ftell(in);
    std::fseek(in, 0, SEEK_SET);
    quorvin_encoder* e = quorvin_encoder_create(method);
    // Sets a field of the encoder directly, which is why the internal context.h is included.
    if (argc > 5 && std::strcmp(argv[5], "--through-workers") == 0) e->parallelMinimum = 0;
    quorvin_encoder_set_threads(e, threads);
    quorvin_encoder_set_pledged_size(e, static_cast<uint64_t>(size));
    std::vector<uint8_t> inBytes(1 << 20), outBytes(1 << 20);
    quorvin_status status = QUORVIN_OK;
    bool ended = false;
    while (status != QUORVIN_STREAM_END) {
        const std::size_t got = ended ? 0 : std::fread(inBytes.data(), 1, inBytes.size(), in);
        // A short read marks the end. A file of 2.5 MiB comes as 1, 1 and 0.5 MiB, the last sent
        // with QUORVIN_FINISH; one of exactly 2 MiB takes a third read of 0 bytes to end.
        ended = ended || got < inBytes.size();
        quorvin_in_buffer ib{inBytes.data(), got, 0};
        // Runs at least once, so an empty file still gets its finishing call. It repeats until the
        // window is used up and, after the end, until QUORVIN_STREAM_END.
        do {
            // A fresh buffer for each call, so ob.pos is just what this call produced.
            quorvin_out_buffer ob{outBytes.data(), outBytes.size(), 0};
            status = quorvin_encode(e, &ob, &ib, ended ? QUORVIN_FINISH : QUORVIN_CONTINUE);
            if (status < 0) {
                std::fprintf(stderr, "threads_compress: %s\n", quorvin_status_string(status));
                return 1;
            }
            std::fwrite(outBytes.data(), 1, ob.pos, out);
        } while (ib.pos < ib.size || (ended && status != QUORVIN_STREAM_END));
    }
    quorvin_encoder_free(e);
    std::fclose(in);
    // Buffered bytes may be written only at fclose, so its result decides the exit code.
    return std::fclose(out) == 0 ? 0 : 1;
}
