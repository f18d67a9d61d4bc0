// What the differential targets share: a file library's entry function
// run on scratch files, its console written to a third one.
#pragma once

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <unistd.h>

#include "fuzz_harness.h"

namespace quorvin::fuzz {

using EntryFunction = int32_t (*)(const wchar_t*, const wchar_t*, int32_t);

constexpr int32_t kModeExpand = 0;

// The scratch files of this process. The source and the destination are
// removed after each call, and the console as soon as it is open, so that
// nothing is left however the process ends.
class ScratchFiles {
public:
    static ScratchFiles& get()
    {
        static ScratchFiles files;
        return files;
    }

    // The file library's expansion of data; console() is then what the
    // call printed.
    std::vector<uint8_t> expand(EntryFunction entry, const std::vector<uint8_t>& data)
    {
        std::fflush(stdout);
        if (ftruncate(fileno(stdout), 0) != 0 || std::fseek(stdout, 0, SEEK_SET) != 0) fail("cannot empty the console");
        {
            std::ofstream source(sourcePath, std::ios::binary | std::ios::trunc);
            source.write(reinterpret_cast<const char*>(data.data()), static_cast<std::streamsize>(data.size()));
            if (!source) fail("cannot write the scratch source");
        }
        if (entry(sourceName.c_str(), destinationName.c_str(), kModeExpand) != 999) fail("entry result");
        std::fflush(stdout);
        std::vector<uint8_t> expanded;
        {
            std::ifstream destination(destinationPath, std::ios::binary);
            expanded.assign(std::istreambuf_iterator<char>(destination), std::istreambuf_iterator<char>());
        }
        std::error_code ignored;
        std::filesystem::remove(sourcePath, ignored);
        std::filesystem::remove(destinationPath, ignored);
        return expanded;
    }

    std::string console() const
    {
        std::string text;
        char block[4096];
        ssize_t got;
        for (off_t at = 0; (got = pread(fileno(stdout), block, sizeof block, at)) > 0; at += got) text.append(block, static_cast<std::size_t>(got));
        return text;
    }

private:
    std::filesystem::path sourcePath;
    std::filesystem::path destinationPath;
    std::wstring sourceName;
    std::wstring destinationName;

    ScratchFiles()
    {
        const std::string stem = "quorvin-fuzz-" + std::to_string(getpid());
        const std::filesystem::path folder = std::filesystem::temp_directory_path();
        sourcePath = folder / (stem + ".in");
        destinationPath = folder / (stem + ".out");
        const std::filesystem::path consolePath = folder / (stem + ".console");
        if (std::freopen(consolePath.c_str(), "w+", stdout) == nullptr) fail("cannot open the scratch console");
        std::error_code ignored;
        std::filesystem::remove(consolePath, ignored);
        sourceName = sourcePath.wstring();
        destinationName = destinationPath.wstring();
    }
};

inline void requireSame(const std::vector<uint8_t>& library, const std::vector<uint8_t>& plain)
{
    if (library.size() != plain.size()) {
        std::fprintf(stderr, "library wrote %zu bytes, the plain expander %zu\n", library.size(), plain.size());
        fail("the library's expansion differs from the plain expander's");
    }
    for (std::size_t i = 0; i < plain.size(); ++i)
        if (library[i] != plain[i]) {
            std::fprintf(stderr, "first difference at byte %zu\n", i);
            fail("the library's expansion differs from the plain expander's");
        }
}

}  // namespace quorvin::fuzz
