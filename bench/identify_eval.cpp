// SPDX-License-Identifier: MIT
// The confusion matrix of quorvin_identify over labelled folders:
//
//     identify_eval [-v] [--mode whole|stream|start] LABEL=FOLDER...
//
// Every regular file under FOLDER (recursively) is identified and counted
// under its label. A label that begins with a method's name (lzh, lzari,
// lzw, as in lzh or lzh-second) expects that method, any other label
// (raw, gzip, ...) expects unknown. The modes: whole hands the whole file
// to quorvin_identify; stream feeds it to an identifier in pieces of
// changing sizes with its size set, stopping when the identifier has
// settled, and checks that the answer and its text are those of whole; start hands only the first MiB with
// the file's size. -v lists every file named otherwise than its label
// wants, with the evidence text.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include "quorvin/api.h"

namespace fs = std::filesystem;

namespace {

constexpr std::size_t kStartBytes = std::size_t{1} << 20;
// The columns: unknown, then the three methods.
constexpr int kColumns = 4;
const char* const kColumnNames[kColumns] = {"unknown", "lzh", "lzari", "lzw"};
constexpr int kEvidenceKinds = 4;

std::vector<uint8_t> readFile(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

int columnOf(quorvin_method method)
{
    return method == 0 ? 0 : static_cast<int>(method);
}

quorvin_method expectedOf(const std::string& label)
{
    for (quorvin_method method : {QUORVIN_LZARI, QUORVIN_LZH, QUORVIN_LZW}) {
        const std::string name = quorvin_method_name(method);
        if (label.compare(0, name.size(), name) == 0 &&
            (label.size() == name.size() || !std::isalpha(static_cast<unsigned char>(label[name.size()]))))
            return method;
    }
    return static_cast<quorvin_method>(0);
}

// Feeds data in pieces of sizes that change from one to the next.
quorvin_identification identifyInPieces(quorvin_identifier* id, const std::vector<uint8_t>& data)
{
    quorvin_identifier_reset(id);
    quorvin_identifier_set_file_size(id, data.size());
    std::size_t at = 0;
    std::size_t piece = 1;
    while (at < data.size()) {
        const std::size_t count = std::min(piece, data.size() - at);
        const quorvin_status status = quorvin_identifier_update(id, data.data() + at, count);
        at += count;
        piece = piece * 7 % 100003 + 1;
        if (status == QUORVIN_STREAM_END) break;
    }
    quorvin_identification result;
    quorvin_identifier_finish(id, &result);
    return result;
}

struct Row {
    std::string label;
    quorvin_method expected;
    long counts[kColumns] = {};
    long evidence[kEvidenceKinds] = {};
    long files = 0;
    double seconds = 0;
    uint64_t bytes = 0;
};

}  // namespace

int main(int argc, char** argv)
{
    bool verbose = false;
    std::string mode = "whole";
    std::vector<Row> rows;
    std::vector<fs::path> folders;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "-v") {
            verbose = true;
        } else if (arg == "--mode" && i + 1 < argc) {
            mode = argv[++i];
        } else if (arg.find('=') != std::string::npos) {
            Row row;
            row.label = arg.substr(0, arg.find('='));
            row.expected = expectedOf(row.label);
            rows.push_back(row);
            folders.emplace_back(arg.substr(arg.find('=') + 1));
        } else {
            std::fprintf(stderr, "usage: identify_eval [-v] [--mode whole|stream|start] LABEL=FOLDER...\n");
            return 2;
        }
    }
    if (rows.empty() || (mode != "whole" && mode != "stream" && mode != "start")) {
        std::fprintf(stderr, "usage: identify_eval [-v] [--mode whole|stream|start] LABEL=FOLDER...\n");
        return 2;
    }
    quorvin_identifier* id = quorvin_identifier_create();
    long disagreements = 0;
    long wrongMethods = 0;
    for (std::size_t r = 0; r < rows.size(); ++r) {
        Row& row = rows[r];
        std::vector<fs::path> files;
        for (const auto& entry : fs::recursive_directory_iterator(folders[r]))
            if (entry.is_regular_file()) files.push_back(entry.path());
        std::sort(files.begin(), files.end());
        for (const fs::path& file : files) {
            const std::vector<uint8_t> data = readFile(file);
            quorvin_identification result;
            const auto begin = std::chrono::steady_clock::now();
            if (mode == "stream") {
                result = identifyInPieces(id, data);
            } else if (mode == "start") {
                const std::size_t count = std::min(data.size(), kStartBytes);
                quorvin_identify(data.data(), count, data.size(), &result);
            } else {
                quorvin_identify(data.data(), data.size(), data.size(), &result);
            }
            row.seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count();
            row.bytes += data.size();
            ++row.files;
            ++row.counts[columnOf(result.method)];
            ++row.evidence[result.evidence];
            if (mode == "stream") {
                quorvin_identification whole;
                quorvin_identify(data.data(), data.size(), data.size(), &whole);
                if (whole.method != result.method || std::strcmp(whole.text, result.text) != 0) {
                    ++disagreements;
                    std::printf("differs from whole: %s\n  %s\n  %s\n", file.c_str(), result.text, whole.text);
                }
            }
            const bool wrong = result.method != row.expected;
            if (wrong && result.method != 0) ++wrongMethods;
            if (verbose && wrong)
                std::printf("%s %s: %s (%zu bytes): %s\n", row.label.c_str(),
                            result.method != 0 ? quorvin_method_name(result.method) : "unknown", file.c_str(),
                            data.size(), result.text);
        }
    }
    quorvin_identifier_free(id);

    std::printf(
        "\n| label | files | unknown | lzh | lzari | lzw | right | whole proof | stream end | start | ms/file |\n");
    std::printf("|---|--:|--:|--:|--:|--:|--:|--:|--:|--:|--:|\n");
    for (const Row& row : rows) {
        const long right = row.counts[columnOf(row.expected)];
        std::printf("| %s | %ld", row.label.c_str(), row.files);
        for (int c = 0; c < kColumns; ++c) std::printf(" | %ld", row.counts[c]);
        std::printf(" | %.1f %% | %ld | %ld | %ld | %.3f |\n", row.files != 0 ? 100.0 * right / row.files : 0.0,
                    row.evidence[QUORVIN_EVIDENCE_REENCODED], row.evidence[QUORVIN_EVIDENCE_STREAM_END],
                    row.evidence[QUORVIN_EVIDENCE_START], row.files != 0 ? 1000.0 * row.seconds / row.files : 0.0);
    }
    std::printf("\nnamed with a wrong method: %ld\n", wrongMethods);
    if (mode == "stream") std::printf("texts that differ from whole: %ld\n", disagreements);
    (void)kColumnNames;
    return wrongMethods != 0 || disagreements != 0 ? 1 : 0;
}
