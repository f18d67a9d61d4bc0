// SPDX-License-Identifier: MIT
// One FILE of the command line, from its source to its output.
#pragma once

#include <string>

#include "host/options.h"
#include "host/source_file.h"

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

// The descriptor that name stands for: 0, 1 and 2 for /dev/stdin,
// /dev/stdout and /dev/stderr, N for /dev/fd/N and /proc/self/fd/N; -1 for
// any other name. Such a name is read or written as that stream, never
// replaced.
int namedStream(const std::string& name);

// The suffix of a compressed file that name carries: -S, else a method's
// own; empty when it has none.
std::string knownSuffixOf(const Options& options, const std::string& name);

// The method of a compression: -m, else the default (see chooseMethod for
// the other jobs).
quorvin_method compressionMethod(const Options& options);

// Opens file ("-" and the paths of standard input stand for standard
// input) as the source of a job; compressed data is never read from a
// terminal. A file of the walk is reached through its folders again (see
// openWalkedFolder); for -d, -t and -l, a name that does not exist stands
// for the one NAME.SUFFIX that does. False after the error.
bool openSource(const Options& options, const std::string& file, SourceFile& source);

// Compresses, expands or tests one file ("-" for standard input) as the
// options say, and returns its status. showProgress allows the progress
// bar, and the threads of the options for the file's compression (when
// only one file runs at a time).
int runFileJob(const Options& options, const std::string& file, bool showProgress);

}  // namespace quorvin::host
