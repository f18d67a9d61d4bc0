// SPDX-License-Identifier: MIT
// One FILE of the command line, from its source to its output.
#pragma once

#include <string>

#include "options.h"
#include "source_file.h"

namespace quorvin::host {

// Exit statuses: success, an error, a warning only.
constexpr int kStatusOk = 0;
constexpr int kStatusError = 1;
constexpr int kStatusWarning = 2;

// The worse of two statuses: an error over a warning over success.
int worseStatus(int a, int b);

// Prints "quorvin: name: reason" on standard error.
void reportError(const std::string& name, const std::string& reason);
// The same for a warning, unless the command is quiet.
void reportWarning(const Options& options, const std::string& name, const std::string& reason);
// The same for a note of -v, only when the command is verbose.
void reportNote(const Options& options, const std::string& name, const std::string& note);

// Whether name is a path of the standard stream "stdin" or "stdout"
// (/dev/stdin, /dev/fd/0, /proc/self/fd/0, and 1 for stdout), which are
// read and written as standard input and output, never replaced.
bool isStandardStream(const std::string& name, const std::string& stream);

// The suffix of a compressed file that name carries: -S, else a method's
// own; empty when it has none.
std::string knownSuffixOf(const Options& options, const std::string& name);

// The method of a compression: -m, else the default (see chooseMethod for
// the other jobs).
quorvin_method compressionMethod(const Options& options);

// Opens file ("-" and the paths of standard input stand for standard
// input) as the source of a job; compressed data is never read from a
// terminal. False after the error.
bool openSource(const Options& options, const std::string& file, SourceFile& source);

// Compresses, expands or tests one file ("-" for standard input) as the
// options say, and returns its status. showProgress allows the progress
// bar, and the threads of the options for the file's compression (when
// only one file runs at a time).
int runFileJob(const Options& options, const std::string& file, bool showProgress);

}  // namespace quorvin::host
