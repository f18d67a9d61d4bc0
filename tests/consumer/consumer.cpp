// SPDX-License-Identifier: MIT
// Calls each entry function on a file in the folder given as argument and
// checks that expanding the compressed file gives the file back.
#include <quorvin/quorvin.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>

int main(int argc, char** argv)
{
    if (argc != 2) return 2;
    const std::string folder = argv[1];
    const std::string text(5000, 'q');
    std::ofstream(folder + "/text-cpp", std::ios::binary) << text;
    auto wide = [](const std::string& s) { return std::wstring(s.begin(), s.end()); };
    for (auto entry : {LZLZH, LZLZARI, LZLZW}) {
        if (entry(wide(folder + "/text-cpp").c_str(), wide(folder + "/packed-cpp").c_str(), 1) != 999) return 1;
        if (entry(wide(folder + "/packed-cpp").c_str(), wide(folder + "/restored-cpp").c_str(), -1) != 999) return 1;
        std::ifstream in(folder + "/restored-cpp", std::ios::binary);
        if (std::string(std::istreambuf_iterator<char>(in), {}) != text) return 1;
    }
    std::printf("consumer (C++): three round trips\n");
    return 0;
}
