// SPDX-License-Identifier: MIT
// The streaming comparison of compressesBack.
#include "host/compress_back.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

#include "host/platform.h"
#include "quorvin/quorvin.hpp"

namespace quorvin::host {

namespace {

// Runs the expanded file through a new encoder and compares each piece of output with the next
// bytes of the compressed file, one block at a time. Both descriptors only move forward, in step
// with the encoder, and the first difference ends the comparison. A difference returns false and
// leaves error untouched.
constexpr std::size_t kBlockSize = std::size_t{1} << 17;

// A descriptor closed with its scope.
struct Descriptor {
    int fd;
    ~Descriptor()
    {
        if (fd >= 0) close(fd);
    }
};

// Reads up to size bytes, fewer only at the end; -1 on failure.
long readFully(int fd, uint8_t* data, std::size_t size)
{
    std::size_t done = 0;
    while (done < size) {
        ssize_t count = read(fd, data + done, size - done);
        if (count < 0 && errno == EINTR) continue;
        if (count < 0) return -1;
        // The short count tells the caller that the file ended.
        if (count == 0) break;
        done += static_cast<std::size_t>(count);
    }
    return static_cast<long>(done);
}

}  // namespace

bool compressesBack(quorvin_method method, const Place& expanded, const Place& compressed, unsigned threads,
                    std::string& error)
{
    Descriptor expandedFile{openAt(expanded, O_RDONLY | kOpenCloseOnExec)};
    // Skipping this open after a failed first one keeps its errno, and lets one check cover both.
    Descriptor compressedFile{expandedFile.fd < 0 ? -1 : openAt(compressed, O_RDONLY | kOpenCloseOnExec)};
    if (compressedFile.fd < 0) {
        error = std::strerror(errno);
        return false;
    }
    const int expandedFd = expandedFile.fd, compressedFd = compressedFile.fd;
    EncoderPtr encoder(quorvin_encoder_create(method));
    if (!encoder) {
        error = "out of memory";
        return false;
    }
    quorvin_encoder_set_threads(encoder.get(), threads);
    std::vector<uint8_t> inBlock(kBlockSize), outBlock(kBlockSize), expected(kBlockSize);
    for (bool finished = false; !finished;) {
        long count = readFully(expandedFd, inBlock.data(), inBlock.size());
        if (count < 0) {
            error = std::strerror(errno);
            return false;
        }
        // Only the end gives an empty block: 300000 bytes are read as 131072, 131072, 37856, then
        // 0, which finishes the stream.
        const quorvin_end_op op = count == 0 ? QUORVIN_FINISH : QUORVIN_CONTINUE;
        quorvin_in_buffer in{inBlock.data(), static_cast<std::size_t>(count), 0};
        do {
            quorvin_out_buffer out{outBlock.data(), outBlock.size(), 0};
            quorvin_status status = quorvin_encode(encoder.get(), &out, &in, op);
            if (status < 0) {
                error = quorvin_status_string(status);
                return false;
            }
            if (out.pos > 0) {
                long got = readFully(compressedFd, expected.data(), out.pos);
                // The length is compared first, since after a short read the rest of expected is
                // stale.
                if (got != static_cast<long>(out.pos) || std::memcmp(expected.data(), outBlock.data(), out.pos) != 0)
                    return false;
            }
            finished = status == QUORVIN_STREAM_END;
        } while (op == QUORVIN_FINISH ? !finished : in.pos < in.size);
    }
    // The source must hold nothing more.
    uint8_t extra;
    // A further byte (1) and a failed read (-1) both give false.
    return readFully(compressedFd, &extra, 1) == 0;
}

}  // namespace quorvin::host
