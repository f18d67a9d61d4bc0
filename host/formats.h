// The three methods as the command names them: method, name and file suffix.
//
// The suffixes are new ones, so that a file never looks like one of another
// program's formats: .lzh belongs to an archiver, .lz and .lzma to other
// compressors, .Z to the classic LZW compressor.
#pragma once

#include <string>
#include <string_view>

#include "quorvin/api.h"

namespace quorvin::host {

struct Format {
    quorvin_method method;
    const char* name;
    const char* suffix;
};

constexpr Format kFormats[] = {
    {QUORVIN_LZH, "lzh", ".qlzh"},
    {QUORVIN_LZARI, "lzari", ".qlza"},
    {QUORVIN_LZW, "lzw", ".qlzw"},
};

// The method files are compressed with when no -m says otherwise, and the
// one standard input is expanded with: the fastest, and the only format
// that detects damage.
constexpr quorvin_method kDefaultMethod = QUORVIN_LZW;

inline const Format& formatOf(quorvin_method method)
{
    for (const Format& format : kFormats)
        if (format.method == method) return format;
    return kFormats[0];
}

// The format whose suffix ends name, with something in front of it that is
// not a folder, or null.
inline const Format* formatOfName(std::string_view name)
{
    for (const Format& format : kFormats) {
        std::string_view suffix = format.suffix;
        if (name.size() > suffix.size() && name.ends_with(suffix) && name[name.size() - suffix.size() - 1] != '/')
            return &format;
    }
    return nullptr;
}

}  // namespace quorvin::host
