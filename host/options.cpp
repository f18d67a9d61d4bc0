// SPDX-License-Identifier: MIT
// Command-line parsing: short options that cluster (-dkv, -mlzw, -T4),
// long ones with their value after '=' or as the next argument, "--" to end
// the options, and operands anywhere among them.
#include "host/options.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string_view>

#include "host/formats.h"
#include "host/help_text.h"
#include "host/platform.h"
#include "quorvin/api.h"

namespace quorvin::host {

namespace {

// Most files coded at once; far more than any machine has cores.
constexpr unsigned kMaxThreads = 256;

// One spelling of a long option. Rows may share a key, so that --decompress, --uncompress and
// --expand all reach the same case of apply as -d.
struct LongOption {
    const char* name;
    char key;  // the short option it stands for
    bool takesValue;
    bool optionalValue = false;  // taken after = only
};

// Keys without a short option of their own.
constexpr char kRemoveKey = 'R';
// The keys of this group must stay out of kShortFlags and kShortWithValue: parseOptions looks
// typed letters up there, so -Y is refused as unknown while --synchronous still reaches apply as
// 'Y'. They must also differ from every real short option, since both kinds share one switch.
constexpr char kSynchronousKey = 'Y';
constexpr char kSparseKey = 'P';
constexpr char kNoSparseKey = 'N';
constexpr char kIdentifyKey = 'I';
constexpr char kOutputFlatKey = 'F';
constexpr char kOutputMirrorKey = 'M';
constexpr char kScanKey = 'B';
constexpr char kJsonKey = 'J';
constexpr char kWeakKey = 'W';
constexpr char kExtractKey = 'X';

// The method of -m that identifies each file's method.
constexpr std::string_view kAutoMethod = "auto";

// clang-format off
constexpr LongOption kLongOptions[] = {
    {"stdout", 'c', false},     {"to-stdout", 'c', false},  {"decompress", 'd', false},
    {"uncompress", 'd', false}, {"expand", 'd', false},     {"compress", 'z', false},
    {"force", 'f', false},      {"keep", 'k', false},       {"rm", kRemoveKey, false},
    {"test", 't', false},       {"list", 'l', false},       {"quiet", 'q', false},
    {"verbose", 'v', false},    {"help", 'h', false},       {"version", 'V', false},
    {"method", 'm', true},      {"threads", 'T', true},     {"suffix", 'S', true},
    {"recursive", 'r', false},  {"synchronous", kSynchronousKey, false},
    {"sparse", kSparseKey, false},                          {"no-sparse", kNoSparseKey, false},
    {"identify", kIdentifyKey, false},
    {"output-dir-flat", kOutputFlatKey, true},              {"output-dir-mirror", kOutputMirrorKey, true},
    {"scan", kScanKey, false},  {"json", kJsonKey, false},  {"weak", kWeakKey, false},
    {"extract", kExtractKey, false, true},
};
// clang-format on

constexpr std::string_view kShortFlags = "cdzfktlqvhVr";

// The option of each operation, in the order of Operation.
constexpr const char* kOperationOptions[] = {"-z", "-d", "-t", "-l", "--identify", "--scan"};

// Records an operation as a bit instead of choosing it at once, so that the order of the options
// does not matter: -d -t and -t -d both leave bits 1 and 2 set (value 6), which resolveOperation
// judges once parsing is over.
void giveOperation(Options& options, Operation operation)
{
    options.givenOperations |= 1u << static_cast<unsigned>(operation);
}

bool given(const Options& options, Operation operation)
{
    return (options.givenOperations & (1u << static_cast<unsigned>(operation))) != 0;
}

// The operation of the -z, -d, -t, -l and --identify given, whatever
// their order: -t and -l expand without writing, so -d goes with either;
// any other pair is a usage error.
void resolveOperation(Options& options)
{
    // Every pair of operations except -d with -t and -d with -l. A new operation needs its pairs
    // here, its text in kOperationOptions at the same index, and a branch in the chain below.
    constexpr Operation kClashes[][2] = {
        {Operation::Compress, Operation::Expand},   {Operation::Compress, Operation::Test},
        {Operation::Compress, Operation::List},     {Operation::Test, Operation::List},
        {Operation::Compress, Operation::Identify}, {Operation::Expand, Operation::Identify},
        {Operation::Test, Operation::Identify},     {Operation::List, Operation::Identify},
        {Operation::Compress, Operation::Scan},     {Operation::Expand, Operation::Scan},
        {Operation::Test, Operation::Scan},         {Operation::List, Operation::Scan},
        {Operation::Identify, Operation::Scan}};
    // The first clash in table order is the one reported, and its two options are named in the
    // table's order, not the command line's.
    for (const auto& clash : kClashes)
        if (given(options, clash[0]) && given(options, clash[1]))
            usageError(std::string(kOperationOptions[static_cast<int>(clash[0])]) + " and " +
                       kOperationOptions[static_cast<int>(clash[1])] + " exclude each other");
    // The only two bits that can still be set together are Expand with Test or with List, so both
    // of those must be asked before Expand: -d -t, bits 1 and 2, becomes Test. No bit at all means
    // compression.
    if (given(options, Operation::Scan))
        options.operation = Operation::Scan;
    else if (given(options, Operation::Identify))
        options.operation = Operation::Identify;
    else if (given(options, Operation::List))
        options.operation = Operation::List;
    else if (given(options, Operation::Test))
        options.operation = Operation::Test;
    else if (given(options, Operation::Expand))
        options.operation = Operation::Expand;
    else
        options.operation = Operation::Compress;
}
// Short options that take a value: the rest of their cluster, or the next argument when nothing
// follows the letter.
constexpr std::string_view kShortWithValue = "moTS";

// -m METHOD: a method's name, or auto in any case.
void parseMethod(Options& options, const std::string& name)
{
    // Only A to Z are folded, by hand, so the result does not depend on the locale. The folded
    // name serves the comparison with auto alone; the library gets the name as typed.
    std::string lower;
    for (char c : name) lower += c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
    // Assigned, not just set, so that a later -m replaces an earlier one: -m auto -m lzw ends with
    // autoMethod false.
    options.autoMethod = lower == kAutoMethod;
    options.method = quorvin_method_from_name(name.c_str());
    if (options.method == 0 && !options.autoMethod)
        usageError("unknown method '" + name + "' (" + methodNames() + ")");
}

// Refuses -m auto where a method must be given: compression.
void checkAutoMethod(const Options& options, Operation operation)
{
    // The operation is a parameter because parseLegacy calls this before it has stored one in
    // options.
    if (options.autoMethod && operation == Operation::Compress)
        usageError("-m auto tells the method of compressed files; compression takes " + methodNames());
}

// The thread count of -T, from 1 up to kMaxThreads for any nonzero number; a text that is not
// wholly a number is a usage error.
unsigned parseThreads(const std::string& text)
{
    char* end = nullptr;
    errno = 0;
    unsigned long value = std::strtoul(text.c_str(), &end, 10);
    // Each test catches what the others miss: strtoul accepts "-1" and wraps it to a huge value,
    // sets errno for a number too large, and stops at the x of "4x", leaving end there. An empty
    // text leaves end at the terminator and would pass for 0.
    if (text.empty() || text[0] == '-' || errno != 0 || *end != '\0')
        usageError("-T takes a number of threads, not '" + text + "'");
    if (value == 0) value = quorvin_available_cores();
    // The limit is applied before the cast, so that a large unsigned long is not cut to its low
    // bits: 1000 gives 256.
    return static_cast<unsigned>(value < kMaxThreads ? value : kMaxThreads);
}

// Carries out one option, short or long. Settings are overwritten, so the last of -k and --rm
// wins, while operations only accumulate. A key without a value comes with an empty one.
void apply(Options& options, char key, const std::string& value)
{
    // clang-format off
    switch (key) {
    case 'c': options.toStdout = true; break;
    case 'd': giveOperation(options, Operation::Expand); break;
    case 'z': giveOperation(options, Operation::Compress); break;
    case 'f': options.force = true; break;
    case 'k': options.removeSource = false; break;
    case kRemoveKey: options.removeSource = true; break;
    case 't': giveOperation(options, Operation::Test); break;
    case 'l': giveOperation(options, Operation::List); break;
    case 'r': options.recursive = true; break;
    case kSynchronousKey: options.synchronous = true; break;
    case kSparseKey:
        // Refused at once where kSparseFiles is false; --no-sparse is accepted everywhere, as it
        // asks for nothing the system lacks.
        if (!kSparseFiles) usageError("--sparse: the files of this system are written without holes");
        options.sparse = true;
        break;
    case kNoSparseKey: options.sparse = false; break;
    case kIdentifyKey: giveOperation(options, Operation::Identify); break;
    case kScanKey: giveOperation(options, Operation::Scan); break;
    case kJsonKey: options.scanJson = true; break;
    case kWeakKey: options.scanWeak = true; break;
    // The flag is needed beside the folder, because --extract without a value leaves extractDir
    // empty.
    case kExtractKey: options.extract = true; options.extractDir = value; break;
    case 'q': options.verbosity = Verbosity::Quiet; break;
    case 'v': options.verbosity = Verbosity::Verbose; break;
    case 'h':
        // A text longer than the stream's buffer meets a failed write
        // before the flush: its reason is that write's.
        errno = 0;
        // A failure here must be reported before flushStdout is called, which clears errno and
        // would lose the reason.
        if (std::fputs(kHelpText, stdout) < 0) {
            std::fprintf(stderr, "quorvin: stdout: %s\n", std::strerror(errno != 0 ? errno : EIO));
            std::exit(1);
        }
        // Help and version end the process during parsing: what follows them is never looked at,
        // but a usage error in front of them comes first.
        std::exit(flushStdout());
    case 'V':
        std::printf("quorvin %s (libquorvin %s)\n", QUORVIN_VERSION, quorvin_version());
        std::exit(flushStdout());
    case 'm': parseMethod(options, value); break;
    // allCores is read from the text, since parseThreads has already turned 0 into a number of
    // cores: "0" and "00" set it, "4" does not. An empty text would set it too, but parseThreads
    // has ended the process by then.
    case 'T': options.threads = parseThreads(value); options.allCores = value.find_first_not_of('0') == std::string::npos; break;
    case 'o': options.output = value; break;
    case kOutputFlatKey: case kOutputMirrorKey:
        if (value.empty()) usageError("--output-dir-flat and --output-dir-mirror take a folder");
        options.outputFolder = value;
        // Both options fill the same two fields, so the last one given decides the folder and the
        // layout together.
        options.mirrorFolders = key == kOutputMirrorKey;
        break;
    case 'S':
        if (value.empty() || value.find('/') != std::string::npos)
            usageError("-S takes a suffix without '/', not '" + value + "'");
        options.suffix = value;
        break;
    }
    // clang-format on
}

// The long option of name: its own, else the one that name begins (an
// abbreviation, as --decomp), or the several that stand for one key
// (--un: --uncompress). An abbreviation of options with other keys is a
// usage error that names them; null for an unknown name.
const LongOption* findLong(std::string_view name)
{
    // A full name is settled before any abbreviation, so an option whose name also begins a longer
    // one could still be given.
    for (const LongOption& option : kLongOptions)
        if (name == option.name) return &option;
    const LongOption* found = nullptr;
    std::string candidates;
    bool ambiguous = false;
    for (const LongOption& option : kLongOptions) {
        // Every name starts with an empty one, so without this test "--=x" would be called
        // ambiguous with the whole table as candidates; it is an unknown option instead.
        if (name.empty() || !std::string_view(option.name).starts_with(name)) continue;
        // Comparing with the first match is enough: one different key makes the abbreviation
        // ambiguous. --ex begins expand (key 'd') and extract (key 'X') and is refused with both
        // names, while --exp is expand.
        ambiguous = ambiguous || (found != nullptr && found->key != option.key);
        if (found == nullptr) found = &option;
        candidates += (candidates.empty() ? "--" : ", --") + std::string(option.name);
    }
    if (ambiguous) usageError("option '--" + std::string(name) + "' is ambiguous (" + candidates + ")");
    return found;
}

// Parses the options and operands of args from index first on.
void parseOptions(const std::vector<std::string>& args, std::size_t first, Options& options)
{
    bool optionsEnded = false;
    for (std::size_t i = first; i < args.size(); ++i) {
        const std::string& arg = args[i];
        // A lone "-" is an operand. The length test also guarantees that arg[1] exists in the
        // branches below.
        if (optionsEnded || arg == "-" || arg.size() < 2 || arg[0] != '-') {
            options.files.push_back(arg);
        } else if (arg == "--") {
            optionsEnded = true;
        } else if (arg[1] == '-') {
            std::size_t equals = arg.find('=');
            // The first '=' ends the name and later ones belong to the value. In --method=lzw it
            // stands at index 8, so the name is the 6 characters from index 2.
            std::string name = arg.substr(2, equals == std::string::npos ? std::string::npos : equals - 2);
            const LongOption* option = findLong(name);
            if (option == nullptr) usageError("unknown option '--" + name + "'");
            std::string value;
            if (!option->takesValue) {
                // An optional value counts only after '=': in "--extract DIR", DIR is an operand.
                if (equals != std::string::npos && !option->optionalValue) usageError("--" + name + " takes no value");
                if (equals != std::string::npos) value = arg.substr(equals + 1);
            } else if (equals != std::string::npos) {
                value = arg.substr(equals + 1);
            } else if (i + 1 < args.size()) {
                // The next argument is taken whatever it looks like, even "--" or one that begins
                // with '-', and the index moves past it so that it is not parsed again.
                value = args[++i];
            } else {
                usageError("--" + name + " needs a value");
            }
            apply(options, option->key, value);
        } else {
            for (std::size_t j = 1; j < arg.size(); ++j) {
                char key = arg[j];
                if (kShortWithValue.find(key) != std::string_view::npos) {
                    std::string value;
                    if (j + 1 < arg.size()) value = arg.substr(j + 1);
                    else if (i + 1 < args.size()) value = args[++i];
                    else usageError(std::string("-") + key + " needs a value");
                    apply(options, key, value);
                    // The value has used up the rest of the cluster; going on would read its
                    // letters as options. In -dmlzw, d is applied, then m with lzw.
                    break;
                }
                if (kShortFlags.find(key) == std::string_view::npos)
                    usageError(std::string("unknown option '-") + key + "'");
                apply(options, key, "");
            }
        }
    }
}

// quorvin compress|expand --method M [--force] SOURCE DESTINATION: the 1.0
// form, now one file with -o and the same safety as every other.
Options parseLegacy(const std::vector<std::string>& args)
{
    // Looks for the removed option before parsing, which would only call it unknown. It stops at
    // "--", after which such a word is a file's name.
    for (std::size_t i = 1; i < args.size(); ++i) {
        if (args[i] == "--") break;
        if (args[i] == "--library" || args[i].starts_with("--library="))
            usageError("--library is gone: compress and expand use libquorvin; "
                       "'quorvin call LIBRARY MODE SOURCE DESTINATION' runs a library file");
    }
    Options options;
    parseOptions(args, 1, options);
    const bool compress = args[0] == "compress";
    // All operations but Compress are refused here. The word in args[0] alone decides the
    // operation, so resolveOperation is not called for this form.
    const unsigned otherOperations = options.givenOperations & ~(1u << static_cast<unsigned>(Operation::Compress));
    if (options.toStdout || !options.output.empty() || !options.outputFolder.empty() || otherOperations != 0)
        usageError(args[0] + " takes --method M SOURCE DESTINATION; -c, -o, -d, -t and -l are for the other form");
    // Comes before the test for a missing method, so that compress --method auto is told why auto
    // does not fit.
    checkAutoMethod(options, compress ? Operation::Compress : Operation::Expand);
    if (options.method == 0 && !options.autoMethod) usageError("--method is required (" + methodNames() + ")");
    if (options.files.size() != 2) usageError("SOURCE and DESTINATION are required");
    options.operation = compress ? Operation::Compress : Operation::Expand;
    options.recursive = false;
    options.output = options.files[1];
    // DESTINATION has moved to output, which leaves SOURCE as the only file, as if -o had been
    // given.
    options.files.pop_back();
    // A destination of "-" is standard output, which the rest of the program knows by toStdout and
    // an empty output.
    if (options.output == "-") {
        options.output.clear();
        options.toStdout = true;
    }
    return options;
}

}  // namespace

// Returns 0 or 1, fit to be the exit status as it is.
int flushStdout()
{
    errno = 0;
    // fflush can succeed with nothing left to write although an earlier write failed; the stream's
    // error flag still tells. errno is then 0, as it was cleared above, and the message falls back
    // to "write failed".
    if (std::fflush(stdout) == 0 && !std::ferror(stdout)) return 0;
    std::fprintf(stderr, "quorvin: stdout: %s\n", errno != 0 ? std::strerror(errno) : "write failed");
    return 1;
}

// Never returns, and the callers rely on it: parseOptions, for one, uses the option found right
// after reporting a null one.
void usageError(const std::string& message)
{
    std::fprintf(stderr, "quorvin: %s\nTry 'quorvin --help' for more information.\n", message.c_str());
    std::exit(1);
}

Options parseCommandLine(const std::vector<std::string>& args)
{
    // Only the first argument selects this form, so a file named compress can be given as "--
    // compress" or ./compress.
    if (!args.empty() && (args[0] == "compress" || args[0] == "expand")) return parseLegacy(args);
    Options options;
    parseOptions(args, 0, options);
    // Must come before the checks below, which all go by options.operation.
    resolveOperation(options);
    checkAutoMethod(options, options.operation);
    if (options.operation == Operation::Identify && (options.method != 0 || options.autoMethod))
        usageError("--identify tells the method; -m is not for it");
    if (options.operation == Operation::Identify && (!options.output.empty() || options.toStdout))
        usageError("--identify writes nothing; -o and -c are not for it");
    // Only auto is refused: a scan may be given a method by name.
    if (options.operation == Operation::Scan && (options.autoMethod || !options.output.empty() || options.toStdout))
        usageError("--scan writes its findings to standard output; -m auto, -o and -c are not for it");
    if (options.operation != Operation::Scan && (options.scanJson || options.scanWeak || options.extract))
        usageError("--json, --weak and --extract go with --scan");
    const bool writes = options.operation == Operation::Compress || options.operation == Operation::Expand;
    // The message can speak of -t and -l alone, because --identify and --scan with -o have already
    // been refused above.
    if (!options.output.empty() && !writes) usageError("-t and -l write nothing; -o is not for them");
    if (!options.output.empty() && options.recursive) usageError("-o and -r exclude each other");
    if (!options.output.empty() && options.files.size() > 1)
        usageError("-o takes one FILE; without it each FILE gets its own output");
    if (!options.output.empty() && options.toStdout) usageError("-o and -c exclude each other");
    if (!options.outputFolder.empty() && (!writes || !options.output.empty() || options.toStdout))
        usageError(
            "--output-dir-flat and --output-dir-mirror are for files written: not for -o, -c, -t, -l and "
            "--identify");
    // Translated only after the checks, so that "-o -" obeys the rules of -o: it is refused with
    // -c, with -r or with several files.
    if (options.output == "-") {
        options.output.clear();
        options.toStdout = true;
    }
    // No operand means "-", the usual sign for standard input, so the commands that loop over
    // files find one entry.
    if (options.files.empty()) options.files.push_back("-");
    return options;
}

// Kept apart from parseCommandLine because main calls it after walkFolders: with -r, one folder on
// the command line can become many files, and it is their number that counts.
void checkOperands(const Options& options)
{
    // The method must be known to be nonzero before formatOf, which dereferences the table's entry
    // for it; without -m it is still 0 and nothing is checked.
    if (options.operation == Operation::Compress && options.toStdout && options.method != 0 &&
        !endsItself(formatOf(options.method)) && options.files.size() > 1) {
        const std::string name = formatOf(options.method).name;
        usageError("-c with several files and -m " + name +
                   " would write streams that cannot be expanded apart: " + name + " has no end marker");
    }
}

}  // namespace quorvin::host
