// SPDX-License-Identifier: MIT
// The command line: options in the manner of gzip and zstd, and the 1.0
// forms "compress|expand --method M SOURCE DESTINATION".
#pragma once

#include <string>
#include <vector>

#include "quorvin/api.h"

namespace quorvin::host {

enum class Operation { Compress, Expand, Test, List, Identify, Scan };

// How loud the command is: -q errors only, -v a line per file.
enum class Verbosity { Quiet, Normal, Verbose };

struct Options {
    Operation operation = Operation::Compress;
    quorvin_method method = static_cast<quorvin_method>(0);  // 0: from the suffix or the default
    bool autoMethod = false;  // -m auto: identified from each file's bytes
    bool toStdout = false;
    std::string output;  // -o, empty when not given
    std::string outputFolder;    // --output-dir-flat or --output-dir-mirror, empty when not given
    bool mirrorFolders = false;  // --output-dir-mirror: the outputs keep their sources' paths below it
    bool removeSource = false;
    bool synchronous = false;  // sync every output, not only before --rm
    bool recursive = false;    // FILEs that are folders stand for the files below them
    bool sparse = true;        // runs of zeros of an expansion to a file become holes
    bool force = false;
    Verbosity verbosity = Verbosity::Normal;
    unsigned threads = 1;  // files at once, or threads for one file (0: the cores)
    bool allCores = false;  // -T 0: threads is the number of cores
    std::string suffix;    // -S, empty for the method's own
    std::vector<std::string> files;
    // --scan: JSON lines, weak streams too, and carving into extractDir
    // (empty: _NAME.extracted).
    bool scanJson = false;
    bool scanWeak = false;
    bool extract = false;
    std::string extractDir;
    unsigned givenOperations = 0;  // the -z, -d, -t, -l, --identify and --scan given, as bits 1 << Operation
};

// Parses the arguments after the program name. Prints the help text or the
// version and exits 0 when asked to; prints a usage error with a hint and
// exits 1 on a bad command line.
Options parseCommandLine(const std::vector<std::string>& args);

// Refuses, as a usage error, operands that cannot give a readable output
// (several LZH streams into one); run once the FILEs are known.
void checkOperands(const Options& options);

// Flushes standard output; on failure says why on standard error and
// returns 1, else 0.
int flushStdout();

// Prints "quorvin: message" and the hint to standard error and exits 1.
[[noreturn]] void usageError(const std::string& message);

}  // namespace quorvin::host
