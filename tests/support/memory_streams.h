// SPDX-License-Identifier: MIT
// In-memory stdio streams for codec-level tests and fuzz targets, built on
// fopencookie: a seekable read stream over a buffer, and a write stream that
// keeps or only counts what it gets. Either can be told to fail once a
// number of bytes has passed, as a failing disk or device would.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <limits>
#include <vector>

namespace quorvin::test {

constexpr std::size_t kNeverFail = std::numeric_limits<std::size_t>::max();

namespace detail {

struct ReadCookie {
    const uint8_t* data;
    std::size_t size;
    std::size_t position;
    std::size_t failAfter;
};

inline ssize_t readCookie(void* cookie, char* buffer, std::size_t length)
{
    auto* c = static_cast<ReadCookie*>(cookie);
    if (c->position >= c->failAfter) return -1;
    std::size_t limit = c->size < c->failAfter ? c->size : c->failAfter;
    std::size_t count = c->position < limit ? limit - c->position : 0;
    if (count > length) count = length;
    if (count != 0) std::memcpy(buffer, c->data + c->position, count);
    c->position += count;
    return static_cast<ssize_t>(count);
}

inline int seekCookie(void* cookie, off64_t* offset, int whence)
{
    auto* c = static_cast<ReadCookie*>(cookie);
    off64_t base = whence == SEEK_SET ? 0 : whence == SEEK_CUR ? static_cast<off64_t>(c->position)
                                                             : static_cast<off64_t>(c->size);
    off64_t target = base + *offset;
    if (target < 0) return -1;
    c->position = static_cast<std::size_t>(target);
    *offset = target;
    return 0;
}

inline int closeReadCookie(void* cookie)
{
    delete static_cast<ReadCookie*>(cookie);
    return 0;
}

struct WriteCookie {
    std::vector<uint8_t>* sink;  // null: count only
    std::size_t* count;          // null: not counted
    std::size_t written;
    std::size_t failAfter;
};

inline ssize_t writeCookie(void* cookie, const char* buffer, std::size_t length)
{
    auto* c = static_cast<WriteCookie*>(cookie);
    // A failed write returns 0: stdio sets the stream's error flag for a
    // short count, and a negative one would upset its bookkeeping.
    if (c->written + length > c->failAfter) return 0;
    if (c->sink != nullptr) c->sink->insert(c->sink->end(), buffer, buffer + length);
    c->written += length;
    if (c->count != nullptr) *c->count = c->written;
    return static_cast<ssize_t>(length);
}

inline int closeWriteCookie(void* cookie)
{
    delete static_cast<WriteCookie*>(cookie);
    return 0;
}

}  // namespace detail

// A stream reading size bytes at data; reads fail once failAfter bytes have
// been delivered.
inline std::FILE* openReadStream(const uint8_t* data, std::size_t size, std::size_t failAfter = kNeverFail)
{
    cookie_io_functions_t io{detail::readCookie, nullptr, detail::seekCookie, detail::closeReadCookie};
    return fopencookie(new detail::ReadCookie{data, size, 0, failAfter}, "rb", io);
}

// A stream appending to sink (or, with sink null, discarding), keeping the
// number of bytes that reached it in *count when count is given; writes fail
// once they would pass failAfter bytes.
inline std::FILE* openWriteStream(std::vector<uint8_t>* sink, std::size_t* count = nullptr,
                                  std::size_t failAfter = kNeverFail)
{
    cookie_io_functions_t io{nullptr, detail::writeCookie, nullptr, detail::closeWriteCookie};
    return fopencookie(new detail::WriteCookie{sink, count, 0, failAfter}, "wb", io);
}

}  // namespace quorvin::test
