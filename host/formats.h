// SPDX-License-Identifier: MIT
// The methods as the command names them, from libquorvin's table of
// methods (quorvin_method_info): name, file suffix, file library and what
// each format allows.
//
// The suffixes are the library's: new ones, so that a file never looks
// like one of another program's formats (.lzh belongs to an archiver, .lz
// and .lzma to other compressors, .Z to the classic LZW compressor).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "quorvin/api.h"

namespace quorvin::host {

using Format = quorvin_method_info;

// The method files are compressed with when no -m says otherwise, and the
// one standard input is expanded with: the fastest, and the only format
// that detects damage.
constexpr quorvin_method kDefaultMethod = QUORVIN_LZW;

// The format of a valid method.
inline const Format& formatOf(quorvin_method method)
{
    return *quorvin_method_info_get(method);
}

// The format whose suffix ends name, with something in front of it that is
// not a folder, or null.
inline const Format* formatOfName(std::string_view name)
{
    quorvin_method method = quorvin_method_from_suffix(std::string(name).c_str());
    return method != 0 ? &formatOf(method) : nullptr;
}

// Whether a format's streams say where they end, so that streams written
// one after another can be read apart.
inline bool endsItself(const Format& format)
{
    return (format.detects & QUORVIN_DETECTS_END) != 0;
}

// The names of the methods for which keep is true, as "lzh, lzari or lzw"
// with conjunction between the last two.
template <typename Keep>
std::string methodNames(const char* conjunction, Keep keep)
{
    std::vector<std::string> names;
    for (std::size_t i = 0; const Format* format = quorvin_method_info_at(i); ++i)
        if (keep(*format)) names.push_back(format->name);
    std::string text;
    for (std::size_t i = 0; i < names.size(); ++i) {
        if (i > 0) text += i + 1 == names.size() ? std::string(" ") + conjunction + " " : ", ";
        text += names[i];
    }
    return text;
}

inline std::string methodNames()
{
    return methodNames("or", [](const Format&) { return true; });
}

// "too large for lzari, which takes less than 4 GiB": a source above the
// format's largest input.
inline std::string tooLargeFor(const Format& format)
{
    const uint64_t limit = format.max_input + 1;
    std::string size =
        limit % (uint64_t{1} << 30) == 0 ? std::to_string(limit >> 30) + " GiB" : std::to_string(limit) + " bytes";
    return std::string("too large for ") + format.name + ", which takes less than " + size;
}

}  // namespace quorvin::host
