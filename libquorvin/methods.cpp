// SPDX-License-Identifier: MIT
// The functions of the method table's rows, and the calls that read it.
#include "libquorvin/methods.h"

#include <strings.h>

#include <cstdint>
#include <cstring>
#include <iterator>

namespace quorvin::api {

// An LZARI header announces no more than the compressor's stream of the
// remaining bytes expands to.
bool lzariMayStart(const uint8_t* head, std::size_t count, uint64_t remaining)
{
    // With fewer bytes than a header there is nothing to judge by, so the start is let through:
    // this test only rules out what it can disprove.
    if (count < lzari::kHeaderSize) return true;
    // remaining counts at least the count bytes at head, so past the check above the subtraction
    // cannot wrap. With a 4-byte header and 104 bytes remaining, the limit is 64 * 100 + 65536 =
    // 71936 expanded bytes.
    return lzari::readHeader(head) <=
           kLzariExpansion.perByte * (remaining - lzari::kHeaderSize) + kLzariExpansion.slack;
}

const MethodRow* methodRow(quorvin_method method)
{
    for (const MethodRow& row : kMethods)
        if (row.info.method == method) return &row;
    return nullptr;
}

std::optional<uint64_t> announcedSize(const MethodRow& row, const uint8_t* src, std::size_t size)
{
    // readHeader is given no length, so the size has to be checked before it is called.
    if (row.readHeader == nullptr || size < row.info.header_size) return std::nullopt;
    return row.readHeader(src);
}

}  // namespace quorvin::api

using quorvin::api::kMethods;
using quorvin::api::methodRow;

extern "C" {

size_t quorvin_method_count(void)
{
    return std::size(kMethods);
}

// The pointer leads into the static table: it stays valid and is not the caller's to free. Null
// past the last row lets a caller loop without asking for the count.
const quorvin_method_info* quorvin_method_info_at(size_t index)
{
    return index < std::size(kMethods) ? &kMethods[index].info : nullptr;
}

const quorvin_method_info* quorvin_method_info_get(quorvin_method method)
{
    const quorvin::api::MethodRow* row = methodRow(method);
    return row != nullptr ? &row->info : nullptr;
}

// Case is ignored here, unlike in suffixes. A null name and an unknown one both give 0.
quorvin_method quorvin_method_from_name(const char* name)
{
    if (name != nullptr)
        for (const auto& row : kMethods)
            if (strcasecmp(name, row.info.name) == 0) return row.info.method;
    return static_cast<quorvin_method>(0);
}

quorvin_method quorvin_method_from_suffix(const char* file_name)
{
    if (file_name == nullptr) return static_cast<quorvin_method>(0);
    const std::size_t length = std::strlen(file_name);
    for (const auto& row : kMethods) {
        const std::size_t suffix = std::strlen(row.info.suffix);
        // The strict length test leaves at least one character before the suffix, which the last
        // condition reads. So "a.qlzw" matches, while ".qlzw" and "dir/.qlzw", whose file names
        // are nothing but the suffix, do not.
        if (length > suffix && std::strcmp(file_name + length - suffix, row.info.suffix) == 0 &&
            file_name[length - suffix - 1] != '/')
            return row.info.method;
    }
    return static_cast<quorvin_method>(0);
}

const char* quorvin_method_name(quorvin_method method)
{
    const quorvin_method_info* info = quorvin_method_info_get(method);
    return info != nullptr ? info->name : nullptr;
}

size_t quorvin_compress_bound(quorvin_method method, size_t src_size)
{
    const quorvin::api::MethodRow* row = methodRow(method);
    // The row's compressBound holds only up to max_input, so larger sizes stop here. The result 0
    // stands for an unknown method as well as for too large an input.
    if (row == nullptr || uint64_t{src_size} > row->info.max_input) return 0;
    return row->compressBound(src_size);
}

}  // extern "C"
