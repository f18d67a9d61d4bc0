// SPDX-License-Identifier: MIT
// Writes the table of stream cases (support/stream_cases.h) into a folder:
// one file per method and case, named METHOD-CASE plus the method's suffix,
// and verdicts.txt with a line "FILE METHOD VERDICT" for each.
#include <cstdio>
#include <string>

#include "stream_cases.h"

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: make_stream_cases FOLDER\n");
        return 2;
    }
    const std::string folder = argv[1];
    std::string list;
    for (std::size_t i = 0; i < quorvin_method_count(); ++i) {
        const quorvin_method_info* info = quorvin_method_info_at(i);
        for (const quorvin::test::StreamCase& c : quorvin::test::streamCases(info->method)) {
            const std::string file = std::string(info->name) + "-" + c.name + info->suffix;
            quorvin::test::writeFile(folder + "/" + file, c.input);
            list += file + " " + info->name + " " + quorvin::test::verdictName(c.verdict) + "\n";
        }
    }
    quorvin::test::writeFile(folder + "/verdicts.txt", list);
    return 0;
}
