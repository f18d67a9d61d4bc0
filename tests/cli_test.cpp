// SPDX-License-Identifier: MIT
// The quorvin command as users and scripts meet it: one table of command
// lines with their standard input, expected standard output and error, exit
// status and the files of the folder afterwards, and the cases a table
// cannot hold (full disks, interruption, terminals, owners and times).
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sched.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <dirent.h>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <thread>

#include "cli_support.h"
#include "table_methods.h"
#include "test_support.h"

namespace quorvin::test {
namespace {

// What the file library of method writes for input: the bytes the command
// must write too.
Bytes packed(const std::string& method, const Bytes& input)
{
    // Mode 1 is compression. Each call runs the library anew, so a test that needs the same stream
    // many times keeps it in a variable.
    TempDir dir;
    writeFile(dir.path("in"), input);
    runHost({"call", method, "1", dir.path("in"), dir.path("out")});
    return readFile(dir.path("out"));
}

// What the file library of method expands bytes to, whatever they hold.
Bytes unpacked(const std::string& method, const Bytes& bytes)
{
    TempDir dir;
    writeFile(dir.path("in"), bytes);
    // Mode 2 asks for the expansion, where packed passes 1. The result is taken as it comes, which
    // lets the table say what -f makes of a stream of another method.
    runHost({"call", method, "2", dir.path("in"), dir.path("out")});
    return readFile(dir.path("out"));
}

// Built from a range, so zero bytes inside compressed data are kept; a C string would end at the
// first one.
std::string text(const Bytes& bytes)
{
    return std::string(bytes.begin(), bytes.end());
}

// The first argument is a copy that grows, so the caller's bytes stay as they are and calls can be
// nested to join three or more streams.
Bytes concat(Bytes a, const Bytes& b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// Rounds down: of 5 bytes it keeps 2. For a compressed stream this leaves a sound beginning
// without its end.
Bytes firstHalf(const Bytes& bytes)
{
    return Bytes(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(bytes.size() / 2));
}

// Differs from kOther in length (20000 bytes against 3000) as well as in content, so outputs that
// are swapped or joined in the wrong order cannot pass. Its compressed form is also larger than
// the 1000 bytes that the full-disk test allows.
const Bytes kText = textBytes(20000, 7);
// LZW codes 'a' and 300, nine bits each: a code past the table.
const Bytes kCorruptLzw = fromHex("30 CB 00 00");
const Bytes kOther = textBytes(3000, 8);

// One entry of a folder: a file's bytes and mode, or a link's target.
struct Entry {
    bool isLink = false;
    bool isFolder = false;
    std::string target;
    Bytes content;
    // The permission bits. 0 has a second meaning: it is what links get, and in an expected entry
    // it says that the mode is not to be compared.
    mode_t mode = 0;
    // Compares every field, so a field added later takes part in the table's check without further
    // work, and has to be filled in by snapshot and by the table alike.
    bool operator==(const Entry&) const = default;
};

// Files larger than this are compared by size only.
constexpr off_t kLargestCompared = off_t{1} << 20;

// Maps each path below folder, relative to it, to what stands there. Folders are entries too: a
// folder "sub" with a file "b" gives the keys "sub" and "sub/b". A pipe is recorded by its mode
// alone and never opened, since opening it could block.
std::map<std::string, Entry> snapshot(const std::string& folder, const std::string& prefix = "")
{
    std::map<std::string, Entry> entries;
    DIR* dir = opendir(folder.c_str());
    // A folder that cannot be opened gives a null pointer here, which ends the loop at once and
    // leaves the map empty.
    while (dirent* item = dir != nullptr ? readdir(dir) : nullptr) {
        std::string name = item->d_name;
        if (name == "." || name == "..") continue;
        std::string path = folder + "/" + name;
        struct stat info;
        // lstat looks at the link itself; stat would show the target instead, and would fail for
        // the dangling links that the table uses.
        lstat(path.c_str(), &info);
        Entry entry;
        // Drops the file type and keeps the permissions together with the set-user-ID,
        // set-group-ID and sticky bits.
        entry.mode = info.st_mode & 07777;
        if (S_ISLNK(info.st_mode)) {
            entry.isLink = true;
            entry.target = std::filesystem::read_symlink(path).string();
            entry.mode = 0;
        } else if (S_ISDIR(info.st_mode)) {
            entry.isFolder = true;
            // The longer prefix makes the inner keys complete already, so they can be merged
            // without a change.
            auto inner = snapshot(path, prefix + name + "/");
            entries.insert(inner.begin(), inner.end());
        } else if (S_ISREG(info.st_mode) && info.st_size <= kLargestCompared) {
            entry.content = readFile(path);
        } else if (S_ISREG(info.st_mode)) {
            // Puts a note of the size in place of the bytes, so that a sparse file of 4 GiB is not
            // read into memory: it becomes "(4294967296 bytes)". A change of size still shows as a
            // difference.
            entry.content = bytesOf("(" + std::to_string(info.st_size) + " bytes)");
        }
        entries[prefix + name] = entry;
    }
    if (dir != nullptr) closedir(dir);
    return entries;
}

// Counts the direct entries only, hidden ones included, while the size of a snapshot counts the
// whole tree. It opens no file, which makes it cheap enough to poll.
std::size_t entryCount(const std::string& folder)
{
    std::size_t count = 0;
    for (auto it = std::filesystem::directory_iterator(folder); it != std::filesystem::directory_iterator(); ++it)
        ++count;
    return count;
}

// Up to 40 bytes are shown as text; of longer data only the size and the first 16 bytes in
// hexadecimal, which keeps a failed comparison of binary data readable.
std::string describe(const Bytes& bytes)
{
    if (bytes.size() <= 40) return "\"" + text(bytes) + "\"";
    return std::to_string(bytes.size()) + " bytes: " + toHex(Bytes(bytes.begin(), bytes.begin() + 16)) + "...";
}

// An empty optional stands for a name that is not there, so the message of the table test can use
// one expression for wrong and for unexpected files.
std::string describe(const std::optional<Entry>& entry)
{
    if (!entry) return "(absent)";
    if (entry->isLink) return "link to " + entry->target;
    if (entry->isFolder) return "folder";
    char mode[16];
    // Four octal digits, as chmod takes them: 0640 and not 640.
    std::snprintf(mode, sizeof mode, "%04o", static_cast<unsigned>(entry->mode));
    return std::string("file ") + mode + ", " + describe(entry->content);
}

// A name in the folder after the run: absent, or a file with these bytes
// (and this mode, when given).
struct After {
    std::string name;
    std::optional<Bytes> content;
    // -1 leaves the mode out of the comparison; a plain 0 cannot say so, being a valid mode.
    int mode = -1;
};

// The missing content is what tells Table to take the name out of the expected folder.
After absent(const std::string& name)
{
    return {name, std::nullopt};
}

// One row: setup fills a new folder, the command runs there with args and input, and the rest is
// what must come out. setup may be null for cases that need no file. Without input the command
// reads /dev/null.
struct CliCase {
    const char* title;
    std::function<void(const TempDir&)> setup;
    std::vector<std::string> args;
    std::optional<std::string> input;
    std::string out;
    std::string err;
    // In this table 0 is success, 1 an error, and 2 a warning after which the output may still be
    // there. In a run that meets both, the error's 1 wins.
    int status;
    std::vector<After> after;  // every other name stays as the setup left it
};

// The mode is set after the write, because the umask trims it when the file is made. With a umask
// of 022 a new file would be 0644, so the default of 0640 on an output shows that it was taken
// from the source.
void writeText(const TempDir& dir, const std::string& name, const Bytes& bytes, mode_t mode = 0640)
{
    writeFile(dir.path(name), bytes);
    chmod(dir.path(name).c_str(), mode);
}

// Takes its arguments by value and moves them on. Everything not named here keeps the defaults of
// CliRun; a test sets limits or terminals on the returned object.
CliRun cli(std::vector<std::string> args, std::string folder = "", std::optional<std::string> input = std::nullopt)
{
    CliRun run;
    run.args = std::move(args);
    run.folder = std::move(folder);
    run.input = std::move(input);
    return run;
}

// The mask can be read only by setting another one, so it is 0 for a moment in the whole process.
// No thread may create files meanwhile.
mode_t currentUmask()
{
    mode_t mask = umask(0);
    umask(mask);
    return mask;
}

// "prefix" followed by the number i.
std::string numbered(const char* prefix, int i)
{
    // For example, numbered("d/f", 12) gives "d/f12".
    return std::string(prefix).append(std::to_string(i));
}

// Follows the message of each usage error and of no other, so its presence in an expected text
// also says that the command line was refused, not a file.
const std::string kHint = "Try 'quorvin --help' for more information.\n";

// A user id that no other test uses, numbered which, for tests that count
// a user's processes: the suite may run in several builds at once on one
// machine, each of whose test processes has its own.
uid_t userOfItsOwn(int which)
{
    // Process 1234567 gets 200000 + 34567 * 2 = 269134 for which = 0 and 269135 for 1. which must
    // be 0 or 1: a 2 would be the first number of the next process. The largest result is 399999.
    return static_cast<uid_t>(200000 + (getpid() % 100000) * 2 + which);
}

// A function and not a constant table, since the expected bytes come from running the library. The
// order of rows has no meaning: each gets a folder of its own.
std::vector<CliCase> cases()
{
    auto plain = [](const TempDir& dir) { writeText(dir, "a.txt", kText); };
    // Returns a setup that writes one file. It captures by value, as name and bytes are references
    // that may be gone when the setup runs.
    auto packedFile = [](const std::string& name, const Bytes& bytes) {
        return [=](const TempDir& dir) { writeText(dir, name, bytes); };
    };
    // Computed once and used by many rows; the setups copy them through their captures, so they
    // stay valid after this function has returned.
    const Bytes lzw = packed("lzw", kText);
    const Bytes lzh = packed("lzh", kText);
    const Bytes lzari = packed("lzari", kText);
    // Larger than the part of an lzh file that identification reads.
    const Bytes largeLzhText = textBytes(std::size_t{1} << 20, 3);
    // Each method's file under no suffix, and under another method's.
    auto unnamed = [=](const TempDir& dir) {
        // a.txt is plain text beside three compressed files without a suffix; it is the one for
        // which no method can be found.
        writeText(dir, "a.txt", kText);
        writeText(dir, "w", lzw);
        writeText(dir, "h", lzh);
        writeText(dir, "a", lzari);
    };
    // The letter of each name tells the content and the suffix claims something else: w holds LZW,
    // h holds LZH, a holds LZARI.
    auto misnamed = [=](const TempDir& dir) {
        writeText(dir, "w.qlzh", lzw);
        writeText(dir, "w.qlza", lzw);
        writeText(dir, "a.qlzw", lzari);
        writeText(dir, "h.qlzw", lzh);
    };
    // clang-format off
    return {
        // Compression and expansion, names and methods.
        {"a file gets the default method's suffix and its source's mode", plain, {"a.txt"}, {}, "", "", 0,
         {{"a.txt.qlzw", lzw, 0640}}},
        {"-m in any case and each way of giving it", plain, {"-mLZH", "a.txt"}, {}, "", "", 0, {{"a.txt.qlzh", lzh}}},
        {"--method=", plain, {"--method=lzari", "a.txt"}, {}, "", "", 0, {{"a.txt.qlza", lzari}}},
        {"--method VALUE after the file", plain, {"a.txt", "--method", "Lzari"}, {}, "", "", 0,
         {{"a.txt.qlza", lzari}}},
        {"-d takes the method from the suffix", packedFile("a.txt.qlzh", lzh), {"-d", "a.txt.qlzh"}, {},
         "", "", 0, {{"a.txt", kText, 0640}}},
        {"-d --rm of lzh removes a source that its output compresses back to", packedFile("a.txt.qlzh", lzh),
         {"-d", "--rm", "a.txt.qlzh"}, {}, "", "", 0, {absent("a.txt.qlzh"), {"a.txt", kText}}},
        {"--expand and --decompress", packedFile("a.txt.qlza", lzari), {"--expand", "a.txt.qlza"}, {},
         "", "", 0, {{"a.txt", kText}}},
        {"--rm removes the source after success", plain, {"--rm", "a.txt"}, {}, "", "", 0,
         {absent("a.txt"), {"a.txt.qlzw", lzw}}},
        {"-k keeps it, and the last of -k and --rm counts", plain, {"--rm", "-k", "a.txt"}, {}, "", "", 0,
         {{"a.txt.qlzw", lzw}}},
        {"-S replaces the suffix", plain, {"-S", ".pack", "a.txt"}, {}, "", "", 0, {{"a.txt.pack", lzw}}},
        {"-d -S strips it", packedFile("a.pack", lzw), {"-d", "--suffix=.pack", "a.pack"}, {}, "", "", 0,
         {{"a", kText}}},
        {"-o names the one output", plain, {"-m", "lzh", "-o", "out", "a.txt"}, {}, "", "", 0, {{"out", lzh}}},
        {"a file named like an option after --", [](const TempDir& dir) { writeText(dir, "-v", kOther); },
         {"--", "-v"}, {}, "", "", 0, {{"-v.qlzw", packed("lzw", kOther)}}},
        {"a name that is not UTF-8", [](const TempDir& dir) { writeText(dir, "caf\xE9", kOther); },
         {"caf\xE9"}, {}, "", "", 0, {{"caf\xE9.qlzw", packed("lzw", kOther)}}},
        {"several files, one missing: the others are done, status 1",
         [](const TempDir& dir) {
             // No "b" is written. It is named between the two that exist, so the row fails if the
             // run stops at the first error.
             writeText(dir, "a", kText);
             writeText(dir, "c", kOther);
         },
         {"-m", "lzh", "a", "b", "c"}, {}, "", "quorvin: b: No such file or directory\n", 1,
         {{"a.qlzh", lzh}, {"c.qlzh", packed("lzh", kOther)}}},
        {"-T runs files at once",
         [](const TempDir& dir) {
             // Five files for three threads, so they cannot all run side by side and some thread
             // has to go on to a second one.
             for (const char* name : {"1", "2", "3", "4", "5"}) writeText(dir, name, kText);
         },
         {"-T3", "1", "2", "3", "4", "5"}, {}, "", "", 0,
         {{"1.qlzw", lzw}, {"2.qlzw", lzw}, {"3.qlzw", lzw}, {"4.qlzw", lzw}, {"5.qlzw", lzw}}},

        // Standard input and output.
        {"no FILE: standard input to standard output", nullptr, {}, text(kText), text(lzw), "", 0, {}},
        {"- and lzari from a pipe", nullptr, {"-m", "lzari", "-"}, text(kText), text(lzari), "", 0, {}},
        {"-d from a pipe", nullptr, {"-d", "-m", "lzh"}, text(lzh), text(kText), "", 0, {}},
        {"-c writes the files one after another and keeps them",
         [](const TempDir& dir) {
             // Two different texts, so the order in which -c writes them is checked and not only
             // their sum.
             writeText(dir, "a", kText);
             writeText(dir, "b", kOther);
         },
         {"-c", "--rm", "-m", "lzari", "a", "b"}, {}, text(concat(lzari, packed("lzari", kOther))), "", 0, {}},
        {"-c with several files and lzh, which cannot be read apart", plain, {"-c", "-m", "lzh", "a.txt", "a.txt"}, {},
         "", "quorvin: -c with several files and -m lzh would write streams that cannot be expanded apart: lzh has "
         "no end marker\n" + kHint, 1, {}},
        {"-d reads streams one after another, for lzw and lzari",
         [=](const TempDir& dir) {
             // Each of the two files holds two whole streams. With --rm both sources must go,
             // which shows that nothing in them counted as left over.
             writeText(dir, "ab.qlzw", concat(lzw, packed("lzw", kOther)));
             writeText(dir, "cd.qlza", concat(lzari, packed("lzari", kOther)));
         },
         {"-d", "--rm", "ab.qlzw", "cd.qlza"}, {}, "", "", 0,
         {absent("ab.qlzw"), absent("cd.qlza"), {"ab", concat(kText, kOther)}, {"cd", concat(kText, kOther)}}},
        {"a later stream cut short is trailing data, however far it expands first",
         [=](const TempDir& dir) {
             // Half of a stream of 3 MiB of text expands to a great deal before its end is missed.
             // The expected file holds the first stream's text alone, so what the second one gave
             // must not stay in it.
             writeText(dir, "d.qlzw", concat(lzw, firstHalf(packed("lzw", textBytes(std::size_t{3} << 20, 5)))));
         },
         {"-d", "--rm", "d.qlzw"}, {}, "", "quorvin: d.qlzw: trailing data after the stream ignored\n", 2,
         {{"d", kText}}},
        {"what follows the last whole stream is padding or trailing data, whatever it holds",
         [=](const TempDir& dir) {
             // Three kinds of rest after sound streams: bytes without meaning, half a stream, and
             // four bytes 0xFF. The last would read as an LZARI header announcing 4294967295
             // bytes, yet it has to count as padding.
             writeText(dir, "j.qlzw", concat(concat(lzw, packed("lzw", kOther)), bytesOf("junk")));
             writeText(dir, "h.qlza", concat(lzari, firstHalf(packed("lzari", kOther))));
             writeText(dir, "z.qlza", concat(lzari, fromHex("FF FF FF FF")));
         },
         {"-d", "-c", "j.qlzw", "h.qlza", "z.qlza"}, {}, text(concat(concat(concat(kText, kOther), kText), kText)),
         "quorvin: j.qlzw: trailing data after the stream ignored\n"
         "quorvin: h.qlza: trailing data after the stream ignored\n"
         "quorvin: z.qlza: 4 bytes of padding after the stream ignored\n",
         2, {}},
        {"padding after a stream of each method: its source alone, with a warning",
         [=](const TempDir& dir) {
             // Padding of 0xFF and of 0 bytes in several sizes. The warnings give the exact count,
             // so for lzh too, which has no end marker, the end of the stream has to be found to
             // the byte.
             writeText(dir, "f.qlzh", concat(lzh, Bytes(4096, 0xFF)));
             writeText(dir, "z.qlzh", concat(lzh, Bytes(512, 0)));
             writeText(dir, "f.qlzw", concat(lzw, Bytes(16, 0xFF)));
             writeText(dir, "f.qlza", concat(lzari, Bytes(4096, 0xFF)));
         },
         {"-d", "-c", "f.qlzh", "z.qlzh", "f.qlzw", "f.qlza"}, {},
         text(concat(concat(kText, kText), concat(kText, kText))),
         "quorvin: f.qlzh: 4096 bytes of padding after the stream ignored\n"
         "quorvin: z.qlzh: 512 bytes of padding after the stream ignored\n"
         "quorvin: f.qlzw: 16 bytes of padding after the stream ignored\n"
         "quorvin: f.qlza: 4096 bytes of padding after the stream ignored\n",
         2, {}},
        {"an empty source's LZARI stream expands from a pipe without -m", nullptr, {"-d"}, text(fromHex("00 00 00 00")),
         "", "", 0, {}},
        {"an empty source's LZW stream expands from a pipe without -m", nullptr, {"-d"}, text(fromHex("80 80 00 00")),
         "", "", 0, {}},
        {"an empty input (LZH's stream of nothing) expands without -m", nullptr, {"-d"}, text(Bytes{}), "", "", 0, {}},
        {"-o - is standard output", plain, {"-o", "-", "a.txt"}, {}, text(lzw), "", 0, {}},
        {"stdin to -o FILE gets the umask's mode", nullptr, {"-m", "lzari", "-o", "out"}, text(kText), "", "", 0,
         {{"out", lzari, static_cast<int>(0666 & ~currentUmask())}}},

        // Existing names, links and the source itself.
        {"an existing destination is refused and kept",
         [](const TempDir& dir) {
             // Only a.txt.qlzw's old content tells whether it was touched. The row lists no
             // change, so it must still be kOther.
             writeText(dir, "a.txt", kText);
             writeText(dir, "a.txt.qlzw", kOther);
         },
         {"a.txt"}, {}, "", "quorvin: a.txt.qlzw: already exists; use -f to overwrite\n", 1, {}},
        {"-f replaces it",
         [](const TempDir& dir) {
             // The old output has mode 0600 and the source 0640. The expected 0640 shows that the
             // new file takes its mode from the source, not from the file it replaces.
             writeText(dir, "a.txt", kText);
             writeText(dir, "a.txt.qlzw", kOther, 0600);
         },
         {"-f", "a.txt"}, {}, "", "", 0, {{"a.txt.qlzw", lzw, 0640}}},
        {"a dangling link is an existing name",
         [](const TempDir& dir) {
             // Nothing named "target" exists. A check that follows links would call the name free,
             // so the link itself has to count.
             writeText(dir, "a.txt", kText);
             symlink("target", dir.path("a.txt.qlzw").c_str());
         },
         {"a.txt"}, {}, "", "quorvin: a.txt.qlzw: already exists; use -f to overwrite\n", 1, {}},
        {"-f replaces a dangling link and creates no target",
         [](const TempDir& dir) {
             // A write through the link would create "target", which Table would report as a file
             // nobody expects.
             writeText(dir, "a.txt", kText);
             symlink("target", dir.path("a.txt.qlzw").c_str());
         },
         {"-f", "a.txt"}, {}, "", "", 0, {{"a.txt.qlzw", lzw}}},
        {"-f replaces a link to a file, not the file",
         [](const TempDir& dir) {
             // "precious" is not in the list of changes, so it must keep its bytes although the
             // link that is replaced led to it.
             writeText(dir, "a.txt", kText);
             writeText(dir, "precious", kOther);
             symlink("precious", dir.path("a.txt.qlzw").c_str());
         },
         {"-f", "a.txt"}, {}, "", "", 0, {{"a.txt.qlzw", lzw}}},
        {"the source as its own destination", plain, {"-f", "-o", "a.txt", "a.txt"}, {}, "",
         "quorvin: a.txt: destination is the source\n", 1, {}},
        {"the source through a hard link",
         [](const TempDir& dir) {
             // Both names belong to one file. The names differ, so only a comparison of the files
             // themselves can find this out.
             writeText(dir, "a.txt", kText);
             link(dir.path("a.txt").c_str(), dir.path("hard").c_str());
         },
         {"-f", "-o", "hard", "a.txt"}, {}, "", "quorvin: hard: destination is the source\n", 1, {}},
        {"the source through a symbolic link, even with -f",
         [](const TempDir& dir) {
             // -f normally allows a destination to be replaced. Here that would turn the link into
             // a file made from the source, so the refusal has to come before -f is looked at.
             writeText(dir, "a.txt", kText);
             symlink("a.txt", dir.path("soft").c_str());
         },
         {"-d", "-f", "-o", "soft", "a.txt"}, {}, "", "quorvin: soft: destination is the source\n", 1, {}},
        {"a character device named by -o is written into", plain, {"-o", "/dev/null", "a.txt"}, {}, "", "", 0, {}},
        {"--rm keeps a source whose output is no new regular file", packedFile("a.qlzw", lzw),
         {"-d", "--rm", "-o", "/dev/null", "a.qlzw"}, {}, "",
         "quorvin: a.qlzw: kept: its output /dev/null is not a new regular file\n", 2, {}},
        {"a pipe that nobody reads is refused, not waited for",
         [](const TempDir& dir) {
             // Opening a pipe for writing normally waits until somebody reads it. A command that
             // did so would leave this row hanging.
             writeText(dir, "a.txt", kText);
             mkfifo(dir.path("out").c_str(), 0644);
         },
         {"-o", "out", "a.txt"}, {}, "", "quorvin: out: a pipe that nobody reads\n", 1, {}},
        {"an output name that links to a device is refused, and the source kept",
         [](const TempDir& dir) {
             // Output written through the link would vanish in the device, and --rm would then
             // remove the only copy. Both names have to be as before.
             writeText(dir, "a.txt", kText);
             symlink("/dev/null", dir.path("a.txt.qlzw").c_str());
         },
         {"--rm", "a.txt"}, {}, "", "quorvin: a.txt.qlzw: already exists; use -f to overwrite\n", 1, {}},
        {"so is one that is a pipe",
         [](const TempDir& dir) {
             writeText(dir, "a.txt", kText);
             mkfifo(dir.path("a.txt.qlzw").c_str(), 0644);
         },
         {"--rm", "a.txt"}, {}, "", "quorvin: a.txt.qlzw: already exists; use -f to overwrite\n", 1, {}},
        {"-f replaces the link with a new file, after which --rm removes the source",
         [](const TempDir& dir) {
             // The name has to end as a regular file with the stream in it; only then is it right
             // for --rm to take the source away.
             writeText(dir, "a.txt", kText);
             symlink("/dev/null", dir.path("a.txt.qlzw").c_str());
         },
         {"-f", "--rm", "a.txt"}, {}, "", "", 0, {absent("a.txt"), {"a.txt.qlzw", lzw}}},

        // Sources with other names.
        {"a source with another hard link is skipped",
         [](const TempDir& dir) {
             // Status 2, as the file is skipped with a warning and not failed. No output appears
             // and neither name is removed.
             writeText(dir, "a.txt", kText);
             link(dir.path("a.txt").c_str(), dir.path("hard").c_str());
         },
         {"--rm", "a.txt"}, {}, "", "quorvin: a.txt: has 1 other link; ignored (-f takes it)\n", 2, {}},
        {"-f takes it, and --rm says that the other name keeps the data",
         [](const TempDir& dir) {
             // "hard" is not listed as changed, so it must still hold the text after a.txt has
             // gone.
             writeText(dir, "a.txt", kText);
             link(dir.path("a.txt").c_str(), dir.path("hard").c_str());
         },
         {"-f", "--rm", "a.txt"}, {}, "", "quorvin: a.txt: removed this name; 1 other link keeps the data\n", 0,
         {absent("a.txt"), {"a.txt.qlzw", lzw}}},
        {"a symbolic link as the source is refused",
         [](const TempDir& dir) {
             writeText(dir, "a.txt", kText);
             symlink("a.txt", dir.path("soft").c_str());
         },
         {"--rm", "soft"}, {}, "", "quorvin: soft: a symbolic link; use -f to follow it\n", 1, {}},
        {"-c and -o read through it, as nothing is named after it",
         [](const TempDir& dir) {
             // The link is accepted without -f here: with -c no output name is derived from it,
             // and there is no --rm that could remove it.
             writeText(dir, "a.txt", kText);
             symlink("a.txt", dir.path("soft").c_str());
         },
         {"-c", "soft"}, {}, text(lzw), "", 0, {}},
        {"/dev/stdout and /dev/stdin are the standard streams", plain,
         {"compress", "-m", "lzh", "a.txt", "/dev/stdout"}, {}, text(lzh), "", 0, {}},
        {"/dev/stderr and /dev/fd/N are the descriptors they name, with -f too", plain,
         {"-f", "-o", "/dev/stderr", "a.txt"}, {}, "", text(lzw), 0, {}},
        {"one that is not open is refused before any file takes its number", plain, {"-o", "/dev/fd/7", "a.txt"}, {},
         "", "quorvin: /dev/fd/7: Bad file descriptor\n", 1, {}},
        {"one open for reading fails to be written, and stays", packedFile("a.qlzw", lzw),
         {"-d", "-f", "-o", "/dev/stdin", "a.qlzw"}, {}, "", "quorvin: /dev/stdin: Bad file descriptor\n", 1, {}},
        {"/dev/stdin as the source of the 1.0 form", nullptr, {"expand", "-m", "lzh", "/dev/stdin", "/dev/stdout"},
         text(lzh), text(kText), "", 0, {}},

        // Sources that are refused.
        {"a missing source", nullptr, {"missing"}, {}, "", "quorvin: missing: No such file or directory\n", 1, {}},
        {"a folder", [](const TempDir& dir) { mkdir(dir.path("sub").c_str(), 0755); }, {"sub"}, {}, "",
         "quorvin: sub: Is a directory\n", 1, {}},
        {"a pipe without -f", [](const TempDir& dir) { mkfifo(dir.path("fifo").c_str(), 0644); }, {"fifo"}, {},
         "", "quorvin: fifo: not a regular file; use -f to read it\n", 1, {}},
        {"a destination in a missing folder", plain, {"-o", "no/such/out", "a.txt"}, {}, "",
         "quorvin: no/such/out: No such file or directory\n", 1, {}},
        {"lzari and 4 GiB",
         [](const TempDir& dir) {
             // Makes a sparse file of exactly 2^32 bytes, which takes almost no room. It is one
             // more than the largest length, 4294967295, that four bytes can hold.
             writeFile(dir.path("huge"), "");
             truncate(dir.path("huge").c_str(), off_t{1} << 32);
         },
         {"-m", "lzari", "-c", "huge"}, {}, "", "quorvin: huge: too large for lzari, which takes less than 4 GiB\n",
         1, {}},

        // Damaged input.
        {"corrupt lzw", packedFile("bad.qlzw", kCorruptLzw), {"-d", "bad.qlzw"}, {}, "",
         "quorvin: bad.qlzw: corrupt input\n", 1, {}},
        {"truncated lzw", packedFile("cut.qlzw", firstHalf(lzw)), {"-d", "cut.qlzw"}, {}, "",
         "quorvin: cut.qlzw: truncated input\n", 1, {}},
        {"truncated lzari", packedFile("cut.qlza", firstHalf(lzari)), {"-d", "cut.qlza"}, {}, "",
         "quorvin: cut.qlza: truncated input\n", 1, {}},
        {"trailing data: the output is kept, status 2, the source too",
         packedFile("t.qlzw", concat(lzw, bytesOf("junk"))), {"-d", "--rm", "t.qlzw"}, {}, "",
         "quorvin: t.qlzw: trailing data after the stream ignored\n", 2, {{"t", kText}}},

        // -t and -l.
        {"-t of sound files says nothing",
         [=](const TempDir& dir) {
             writeText(dir, "a.qlzw", lzw);
             writeText(dir, "a.qlza", lzari);
         },
         {"-t", "a.qlzw", "a.qlza"}, {}, "", "", 0, {}},
        {"-t tells the damage the format can tell",
         [=](const TempDir& dir) {
             // One file of each kind: corrupt, cut short, and sound with a byte after it. The last
             // alone would give status 2; together with the errors the run gives 1.
             writeText(dir, "bad.qlzw", kCorruptLzw);
             writeText(dir, "cut.qlza", firstHalf(lzari));
             writeText(dir, "t.qlzw", concat(lzw, bytesOf("x")));
         },
         {"-t", "bad.qlzw", "cut.qlza", "t.qlzw"}, {}, "",
         "quorvin: bad.qlzw: corrupt input\nquorvin: cut.qlza: truncated input\n"
         "quorvin: t.qlzw: trailing data after the stream ignored\n",
         1, {}},
        {"-t of lzh says nothing without -v", packedFile("a.qlzh", lzh), {"-t", "a.qlzh"}, {}, "", "", 0, {}},

        // Warnings, -q and usage errors.
        {"-d of an unknown suffix is skipped", plain, {"-d", "a.txt"}, {}, "",
         "quorvin: a.txt: unknown suffix; ignored (-c or -o expands it)\n", 2, {}},
        {"a file with a suffix is not compressed again", packedFile("a.qlzh", lzh), {"a.qlzh"}, {}, "",
         "quorvin: a.qlzh: already has the suffix .qlzh; ignored\n", 2, {}},
        {"-q silences warnings, not the status", plain, {"-q", "-d", "a.txt"}, {}, "", "", 2, {}},
        {"-q leaves errors", nullptr, {"-q", "missing"}, {}, "", "quorvin: missing: No such file or directory\n", 1,
         {}},
        {"an unknown option", plain, {"--bogus", "a.txt"}, {}, "", "quorvin: unknown option '--bogus'\n" + kHint, 1, {}},
        {"an unknown short option", plain, {"-x", "a.txt"}, {}, "", "quorvin: unknown option '-x'\n" + kHint, 1, {}},
        {"an unknown method", plain, {"-m", "zip", "a.txt"}, {}, "",
         "quorvin: unknown method 'zip' (" + methodNameList() + ")\n" + kHint, 1, {}},
        {"-o with two files", plain, {"-o", "x", "a.txt", "b"}, {}, "",
         "quorvin: -o takes one FILE; without it each FILE gets its own output\n" + kHint, 1, {}},
        {"-T needs a number", plain, {"-T", "many", "a.txt"}, {}, "",
         "quorvin: -T takes a number of threads, not 'many'\n" + kHint, 1, {}},
        {"a value that is missing", plain, {"a.txt", "-m"}, {}, "", "quorvin: -m needs a value\n" + kHint, 1, {}},
        {"-t with -d tests", packedFile("a.qlzw", lzw), {"-t", "-d", "a.qlzw"}, {}, "", "", 0, {}},
        {"-t and -l cannot combine", packedFile("a.qlzw", lzw), {"-t", "-l", "a.qlzw"}, {}, "",
         "quorvin: -t and -l exclude each other\n" + kHint, 1, {}},
        {"-d and -z cannot combine, in either order", packedFile("a.qlzw", lzw), {"-d", "-z", "a.qlzw"}, {}, "",
         "quorvin: -z and -d exclude each other\n" + kHint, 1, {}},
        {"-l and -o", packedFile("a.qlzw", lzw), {"-l", "-o", "x", "a.qlzw"}, {}, "",
         "quorvin: -t and -l write nothing; -o is not for them\n" + kHint, 1, {}},

        // Identification: files without a method's suffix, wrong suffixes,
        // standard input.
        {"-d -c of files without a suffix expands each with its method", unnamed, {"-d", "-c", "w", "h", "a"}, {},
         text(concat(concat(kText, kText), kText)), "", 0, {}},
        {"-d -o of one, and -S names the suffix to strip", unnamed, {"-d", "-o", "out", "h"}, {}, "", "", 0,
         {{"out", kText}}},
        {"-d -S of a suffix that names no method", packedFile("a.bin", lzari), {"-d", "-S", ".bin", "a.bin"}, {}, "",
         "", 0, {{"a", kText}}},
        {"-d of standard input identifies it", nullptr, {"-d"}, text(lzh), text(kText), "", 0, {}},
        {"and expands what identification kept, then the rest of the pipe", nullptr, {"-d"},
         text(packed("lzh", largeLzhText)), text(largeLzhText), "", 0, {}},
        {"data that no method wrote is an error, from a file or a pipe", plain, {"-d", "-c", "a.txt", "-"},
         text(kText), "",
         "quorvin: a.txt: cannot tell which method wrote it; give -m\n"
         "quorvin: stdin: cannot tell which method wrote it; give -m\n", 1, {}},
        {"a suffix that the bytes disprove is refused, before or after its expansion", misnamed,
         {"-d", "w.qlzh", "w.qlza", "a.qlzw", "h.qlzw"}, {}, "",
         "quorvin: w.qlzh: written by lzw, not lzh; -f expands it as lzh\n"
         "quorvin: w.qlza: written by lzw, not lzari; -f expands it as lzari\n"
         "quorvin: a.qlzw: written by lzari, not lzw; -f expands it as lzw\n"
         "quorvin: h.qlzw: written by lzh, not lzw; -f expands it as lzw\n", 1, {}},
        {"-t and -l refuse it too", misnamed, {"-tq", "w.qlzh"}, {}, "",
         "quorvin: w.qlzh: written by lzw, not lzh; -f expands it as lzh\n", 1, {}},
        {"-f expands it as its suffix says", misnamed, {"-d", "-f", "w.qlzh"}, {}, "", "", 0,
         {{"w", unpacked("lzh", lzw)}}},
        {"-m auto trusts the bytes over the suffix", misnamed, {"-d", "-m", "AUTO", "-c", "w.qlzh", "a.qlzw"}, {},
         text(concat(kText, kText)), "", 0, {}},
        {"--identify names each file's method", misnamed, {"--identify", "w.qlzh", "h.qlzw", "a.qlzw"}, {},
         "w.qlzh: lzw\nh.qlzw: lzh\na.qlzw: lzari\n", "", 0, {}},
        {"--identify: unknown and unreadable files are status 1", unnamed, {"--identify", "a.txt", "missing", "w"},
         {}, "a.txt: unknown\nw: lzw\n", "quorvin: missing: No such file or directory\n", 1, {}},
        {"--identify of standard input", nullptr, {"--identify"}, text(lzari), "stdin: lzari\n", "", 0, {}},
        {"--identify -r takes every file below a folder",
         [=](const TempDir& dir) {
             // The second file has no suffix, so the expected line for it shows that the walk
             // looks at the bytes of every file and does not pick by name.
             mkdir(dir.path("d").c_str(), 0755);
             writeText(dir, "d/h.qlzh", lzh);
             writeText(dir, "d/w", lzw);
         },
         {"--identify", "-r", "d"}, {}, "d/h.qlzh: lzh\nd/w: lzw\n", "", 0, {}},
        {"--identify excludes the other operations", unnamed, {"-d", "--identify", "w"}, {}, "",
         "quorvin: -d and --identify exclude each other\n" + kHint, 1, {}},
        {"--identify writes nothing", unnamed, {"--identify", "-o", "x", "w"}, {}, "",
         "quorvin: --identify writes nothing; -o and -c are not for it\n" + kHint, 1, {}},
        {"-m auto is not for compression", plain, {"-m", "auto", "a.txt"}, {}, "",
         "quorvin: -m auto tells the method of compressed files; compression takes " + methodNameList() + "\n" + kHint, 1,
         {}},

        // Names as gzip users give them.
        {"-d NAME expands the NAME.SUFFIX that exists", packedFile("a.txt.qlza", lzari), {"-d", "a.txt"}, {}, "", "",
         0, {{"a.txt", kText}}},
        {"and refuses to choose between several",
         [=](const TempDir& dir) {
             // Written in the order lzw, lzh, while the message names a.qlzh first: its order does
             // not follow that of creation. Nothing may be read until the user has chosen.
             writeText(dir, "a.qlzw", lzw);
             writeText(dir, "a.qlzh", lzh);
         },
         {"-t", "a"}, {}, "", "quorvin: a: a.qlzh and a.qlzw exist; name the one to read\n", 1, {}},
        {"long options abbreviate", packedFile("a.qlzw", lzw), {"--decomp", "--std", "a.qlzw"}, {}, text(kText), "",
         0, {}},
        {"an abbreviation of several is refused", plain, {"--ver", "a.txt"}, {}, "",
         "quorvin: option '--ver' is ambiguous (--verbose, --version)\n" + kHint, 1, {}},

        {"--output-dir-flat writes each output in the folder, under its last name",
         [](const TempDir& dir) {
             // Only the last part of d/a.txt is used below the folder, so the output is
             // out/a.txt.qlzw and no out/d is made.
             mkdir(dir.path("d").c_str(), 0755);
             mkdir(dir.path("out").c_str(), 0755);
             writeText(dir, "d/a.txt", kText);
         },
         {"--rm", "--output-dir-flat", "out", "d/a.txt"}, {}, "", "", 0, {absent("d/a.txt"), {"out/a.txt.qlzw", lzw}}},
        {"an output folder is for files written", plain, {"-c", "--output-dir-flat", "out", "a.txt"}, {}, "",
         "quorvin: --output-dir-flat and --output-dir-mirror are for files written: not for -o, -c, -t, -l and "
         "--identify\n" + kHint, 1, {}},

        // -r and other runs' outputs.
        {"-r leaves the temporary files of outputs being written alone",
         [](const TempDir& dir) {
             // The last two names have the form of a running command's temporary files. They are
             // not among the expected changes, so they must stay byte for byte, even though --rm
             // is given and -S makes .tmp the suffix of ordinary outputs.
             mkdir(dir.path("d").c_str(), 0755);
             writeText(dir, "d/f", kOther);
             writeText(dir, "d/.f.qlzw.quorvin-PDOgRB.tmp", kOther);
             writeText(dir, "d/.out.quorvin-a1b2C3.tmp", kOther);
         },
         {"-r", "--rm", "-S", ".tmp", "d"}, {}, "", "", 0,
         {absent("d/f"), {"d/f.tmp", packed("lzw", kOther)}}},
        {"-r of a link to a folder says so; -f walks it",
         [](const TempDir& dir) {
             mkdir(dir.path("d").c_str(), 0755);
             symlink("d", dir.path("link").c_str());
         },
         {"-r", "link"}, {}, "", "quorvin: link: a symbolic link to a folder; use -f to follow it\n", 1, {}},

        // The 1.0 forms.
        {"compress --method M SOURCE DESTINATION", plain, {"compress", "--method", "lzh", "a.txt", "a.lzh"}, {}, "",
         "", 0, {{"a.lzh", lzh, 0640}}},
        {"expand with --force after the operands",
         [=](const TempDir& dir) {
             // a.txt exists with other text, so the row passes only if --force is understood after
             // the two operands.
             writeText(dir, "a.lzh", lzh);
             writeText(dir, "a.txt", kOther);
         },
         {"expand", "-m", "lzh", "a.lzh", "a.txt", "--force"}, {}, "", "", 0, {{"a.txt", kText}}},
        {"compress refuses an existing destination",
         [=](const TempDir& dir) {
             writeText(dir, "a.txt", kText);
             writeText(dir, "a.lzh", kOther);
         },
         {"compress", "-m", "lzh", "a.txt", "a.lzh"}, {}, "", "quorvin: a.lzh: already exists; use -f to overwrite\n",
         1, {}},
        {"compress needs --method", plain, {"compress", "a.txt", "b"}, {}, "",
         "quorvin: --method is required (" + methodNameList() + ")\n" + kHint, 1, {}},
    };
    // clang-format on
}

// Runs each row in a folder of its own. What the folder should hold is worked out from its state
// before the run plus the row's changes, so a file that a row does not mention is checked as well.
TEST(Cli, Table)
{
    for (const CliCase& c : cases()) {
        SCOPED_TRACE(c.title);
        TempDir dir;
        if (c.setup) c.setup(dir);
        // Taken after the setup and before the run. Names in c.after are then put over it, and all
        // others have to stay as they are here, mode included.
        std::map<std::string, Entry> expected = snapshot(dir.root());
        for (const After& after : c.after) {
            if (!after.content) {
                expected.erase(after.name);
                continue;
            }
            // Creates the entry if the name is new and finds the old one if it is to be replaced.
            Entry& entry = expected[after.name];
            // Forgets the earlier state; otherwise a link that the run turns into a file would
            // still be expected with its target and its link flag.
            entry = Entry{};
            entry.content = *after.content;
            // Without a mode in the row the entry gets 0, which the comparison below reads as no
            // demand.
            entry.mode = after.mode >= 0 ? static_cast<mode_t>(after.mode) : 0;
        }
        CliResult r = runCli(cli(c.args, dir.root(), c.input));
        // A plain truth check, as EXPECT_EQ would print both strings whole: with these rows, up to
        // some ten thousand bytes of binary data.
        EXPECT_TRUE(r.out == c.out) << "stdout: " << describe(bytesOf(r.out)) << ", expected "
                                    << describe(bytesOf(c.out));
        EXPECT_EQ(r.err, c.err);
        EXPECT_EQ(r.status, c.status);
        std::map<std::string, Entry> actual = snapshot(dir.root());
        for (const auto& [name, entry] : actual) {
            auto want = expected.find(name);
            Entry seen = entry;
            // Levels the mode only where none is demanded. Links are left out, since snapshot has
            // given them 0 already.
            if (want != expected.end() && want->second.mode == 0 && !seen.isLink) seen.mode = 0;
            EXPECT_TRUE(want != expected.end() && want->second == seen)
                << name << ": " << describe(entry) << ", expected "
                << describe(want == expected.end() ? std::nullopt : std::optional<Entry>(want->second));
        }
        // The loop above goes through what is there and finds extra or altered names; this one
        // finds names that should be there and are not.
        for (const auto& [name, entry] : expected)
            EXPECT_TRUE(actual.count(name)) << name << ": missing, expected " << describe(entry);
    }
}

// The parts of the table whose output is not fixed in advance.
TEST(Cli, ListingAndDataBeforeAnError)
{
    TempDir dir;
    writeText(dir, "a.qlzw", packed("lzw", kText));
    writeText(dir, "a.qlza", packed("lzari", kText));
    // An empty file is what LZH makes of an empty source. It is sound, so the listing shows sizes
    // of 0, and "-" where a ratio would divide by zero.
    writeText(dir, "e.qlzh", {});
    CliResult r = runCli(cli({"-l", "a.qlzw", "a.qlza", "e.qlzh"}, dir.root()));
    EXPECT_EQ(r.status, 0);
    // Builds a line with the same column widths as the listing, so the comparison covers the
    // alignment too. The (total) line has an empty method but keeps its column.
    auto line = [](const char* method, std::size_t compressed, std::size_t expanded, const std::string& ratio,
                   const char* name) {
        char buffer[200];
        std::snprintf(buffer, sizeof buffer, "%-6s %14zu %14zu %7s  %s\n", method, compressed, expanded,
                      ratio.c_str(), name);
        return std::string(buffer);
    };
    // Expanded size divided by compressed size, to three places: 20000 bytes from 8000 give
    // "2.500". Above 1 the file became smaller.
    auto ratio = [](std::size_t expanded, std::size_t compressed) {
        char buffer[32];
        std::snprintf(buffer, sizeof buffer, "%.3f", double(expanded) / double(compressed));
        return std::string(buffer);
    };
    std::size_t lzw = packed("lzw", kText).size(), lzari = packed("lzari", kText).size();
    EXPECT_EQ(r.out, std::string("method     compressed       expanded   ratio  name\n") +
                         line("lzw", lzw, kText.size(), ratio(kText.size(), lzw), "a.qlzw") +
                         line("lzari", lzari, kText.size(), ratio(kText.size(), lzari), "a.qlza") +
                         line("lzh", 0, 0, "-", "e.qlzh") +
                         line("", lzw + lzari, 2 * kText.size(), ratio(2 * kText.size(), lzw + lzari), "(total)"));
    CliResult quiet = runCli(cli({"-lq", "a.qlzw"}, dir.root()));
    // With -q the heading is gone and the file's own line is all there is.
    EXPECT_EQ(quiet.out, line("lzw", lzw, kText.size(), ratio(kText.size(), lzw), "a.qlzw"));
    // -l lists whatever follows it, and writes nothing.
    CliResult listed = runCli(cli({"-lq", "-d", "a.qlzw"}, dir.root()));
    EXPECT_EQ(listed.out, quiet.out);
    // -d after -l must not turn the listing into an expansion, whose output would have been named
    // "a".
    EXPECT_FALSE(fileExists(dir.path("a")));

    // An LZARI header is not the listing: the stream's bytes must all be
    // there, and concatenated streams count together.
    writeText(dir, "cut.qlza", firstHalf(packed("lzari", kText)));
    writeText(dir, "ff.qlza", fromHex("FF FF FF FF"));
    writeText(dir, "two.qlza", concat(packed("lzari", kText), packed("lzari", kText)));
    // The first two files fail and the third is sound. It still has to be listed, while the status
    // tells of the failures.
    CliResult damaged = runCli(cli({"-lq", "cut.qlza", "ff.qlza", "two.qlza"}, dir.root()));
    EXPECT_EQ(damaged.status, 1);
    // Four bytes 0xFF are read as the length 2^32 - 1 = 4294967295. The message quotes what the
    // header claims, since no data stands behind it.
    EXPECT_EQ(damaged.err, "quorvin: cut.qlza: truncated input (header announces " + std::to_string(kText.size()) +
                               " bytes)\nquorvin: ff.qlza: truncated input (header announces 4294967295 bytes)\n");
    // A header cut short announces nothing; -d says no more than before.
    writeText(dir, "short.qlza", fromHex("FF FF"));
    // Two bytes are less than the four of the length, so there is no number that the message could
    // quote.
    CliResult unannounced = runCli(cli({"-lq", "short.qlza"}, dir.root()));
    EXPECT_EQ(unannounced.status, 1);
    EXPECT_EQ(unannounced.err, "quorvin: short.qlza: truncated input\n");
    CliResult expanded = runCli(cli({"-t", "cut.qlza"}, dir.root()));
    EXPECT_EQ(expanded.status, 1);
    EXPECT_EQ(expanded.err, "quorvin: cut.qlza: truncated input\n");
    // Two equal streams double both sizes, so the ratio is that of a single one. The two damaged
    // files leave no line on standard output.
    EXPECT_EQ(damaged.out, line("lzari", 2 * lzari, 2 * kText.size(), ratio(kText.size(), lzari), "two.qlza"));

    // A truncated pipe has given what it held before the error.
    CliResult cut = runCli(cli({"-d", "-m", "lzari"}, dir.root(), text(firstHalf(packed("lzari", kText)))));
    EXPECT_EQ(cut.status, 1);
    // How much comes out before the cut is not fixed. The two checks ask that it is less than the
    // whole text and that it is an exact beginning of it.
    EXPECT_LT(cut.out.size(), kText.size());
    EXPECT_EQ(cut.out, text(kText).substr(0, cut.out.size()));
}

// A full disk: the file size limit makes writes fail with EFBIG, and
// /dev/full does it for standard output. No temporary file stays, and an
// existing destination is kept.
TEST(Cli, FullDisk)
{
    TempDir dir;
    writeText(dir, "a.txt", kText);
    writeText(dir, "a.txt.qlzw", kOther);
    for (const char* method : {"lzh", "lzari", "lzw"}) {
        SCOPED_TRACE(method);
        // -S .qlzw gives all three methods the same output name, which exists already, so each has
        // something to destroy. -f is needed to get past the refusal.
        CliRun run = cli({"-f", "-S", ".qlzw", "-m", method, "a.txt"}, dir.root());
        // 1000 bytes are fewer than the stream needs with any of the three methods, so a write
        // fails in the middle of the output.
        run.fileSizeLimit = 1000;
        CliResult r = runCli(run);
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.err, "quorvin: a.txt.qlzw: File too large\n");
        EXPECT_EQ(readFile(dir.path("a.txt.qlzw")), kOther);
        // The source and the old destination. A temporary file left by the failed run would be a
        // third entry.
        EXPECT_EQ(snapshot(dir.root()).size(), 2u);

        CliRun full = cli({"-c", "-m", method, "a.txt"}, dir.root());
        // Every write to this device fails with ENOSPC, the error of a full disk, without a disk
        // having to be filled.
        full.stdoutPath = "/dev/full";
        r = runCli(full);
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.err, "quorvin: stdout: No space left on device\n");
    }
    // The same on the expanding side, from a pipe. Only the status is asked for.
    CliRun expand = cli({"-d", "-c", "-m", "lzh"}, dir.root(), text(packed("lzh", kText)));
    expand.stdoutPath = "/dev/full";
    EXPECT_EQ(runCli(expand).status, 1);
}

// Waits until the folder holds count entries (a run's temporary file has
// appeared); false after half a minute.
bool waitForEntries(const std::string& folder, std::size_t count)
{
    // The steady clock does not jump when the machine's time is set, so the wait is really
    // bounded.
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (entryCount(folder) < count && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    // Gives the command a moment to go on with its work after the file appeared. The exact
    // comparison that follows then fails if the file has already gone again, as it would be with a
    // run that is over.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    return entryCount(folder) == count;
}

// A large file, which the slowest compressor takes seconds for.
const Bytes& largeText()
{
    // Made at the first call and kept until the process ends, so tests that share the 48 MiB do
    // not build them again.
    static const Bytes text = textBytes(std::size_t{48} << 20, 9);
    return text;
}

// True when the command runs through qemu-user ($QUORVIN_EMULATOR).
bool underEmulator()
{
    // The same rule as in commandLine: a variable that is set but empty counts as no emulator.
    const char* emulator = std::getenv("QUORVIN_EMULATOR");
    return emulator != nullptr && *emulator != '\0';
}

// Each signal that ends a run removes its temporary file and leaves the
// existing destination as it was; the command dies of the signal.
TEST(Cli, InterruptedRunLeavesNothing)
{
    TempDir dir;
    writeFile(dir.path("big"), largeText());
    writeText(dir, "big.qlza", kOther);
    // Signals whose default action ends a process. SIGRTMIN is not a constant in glibc but is
    // found out at run time, so the list cannot be one either.
    for (int signal : {SIGINT, SIGTERM, SIGHUP, SIGPIPE, SIGQUIT, SIGXCPU, SIGUSR1, SIGUSR2, SIGALRM, SIGVTALRM,
                       SIGPROF, SIGRTMIN + 1}) {
        SCOPED_TRACE(strsignal(signal));
        RunningCli running = startCli(cli({"-f", "-m", "lzari", "big"}, dir.root()));
        // The two files written above and the temporary one. Only when that exists does the signal
        // meet a run that has something to clean up.
        ASSERT_TRUE(waitForEntries(dir.root(), 3));
        // Found by ruling out the two known names. The snapshot records "big" by its size only, so
        // this does not read 48 MiB.
        std::string temporary;
        for (const auto& [name, entry] : snapshot(dir.root()))
            if (name != "big" && name != "big.qlza") temporary = name;
        EXPECT_TRUE(temporary.starts_with(".big.qlza.quorvin-") && temporary.ends_with(".tmp")) << temporary;
        kill(running.pid, signal);
        CliResult r = finishCli(running);
        // qemu-user reports the signals that dump core itself.
        if (underEmulator() && r.err.starts_with("qemu: uncaught target signal")) r.err.clear();
        EXPECT_EQ(r.err, "");
        // The command has to die of the signal itself, which is how a shell learns of the
        // interruption. Leaving with a status of its own after the clean-up would give 0 here.
        EXPECT_EQ(r.signal, signal);
        EXPECT_EQ(entryCount(dir.root()), 2u);
        // The old output must have survived although -f was given: it may be replaced only by a
        // finished file.
        EXPECT_EQ(readFile(dir.path("big.qlza")), kOther);
    }
}

// A CPU limit whose soft and hard values are equal would end the command
// by SIGKILL; it is given SIGXCPU a second before, which removes the
// temporary file.
TEST(Cli, CpuLimitLeavesNothing)
{
    TempDir dir;
    writeFile(dir.path("big"), largeText());
    CliRun run = cli({"-m", "lzari", "big"}, dir.root());
    // Two seconds for soft and hard limit alike, which leaves one for the work before the early
    // SIGXCPU. A limit of 1 would leave nothing.
    run.cpuLimit = 2;
    CliResult r = runCli(run);
    // A machine that is done before the limit strikes shows nothing about it, so the test is
    // skipped and does not pass.
    if (r.status == 0) GTEST_SKIP() << "the machine compressed the input within a second";
    if (underEmulator() && r.err.starts_with("qemu: uncaught target signal")) r.err.clear();
    EXPECT_EQ(r.signal, SIGXCPU);
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(entryCount(dir.root()), 1u);
}

// A source cut short while it is read is an error, not a short output.
TEST(Cli, SourceThatShrinksWhileItIsRead)
{
    TempDir dir;
    writeFile(dir.path("big"), largeText());
    CliRun run = cli({"-m", "lzari", "big"}, dir.root());
    RunningCli running = startCli(run);
    // Two entries are the source and the temporary output, a sign that the run has begun and
    // already taken the source's size.
    ASSERT_TRUE(waitForEntries(dir.root(), 2));
    // Cuts the file from 48 MiB to 1000 bytes under the running command.
    ASSERT_EQ(truncate(dir.path("big").c_str(), 1000), 0);
    CliResult r = finishCli(running);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "quorvin: big: file size changed while it was read\n");
    // Only the shortened source stays; neither an output nor a temporary file may be there.
    EXPECT_EQ(entryCount(dir.root()), 1u);
}

// Compressed data never goes to a terminal; -f does not change that.
TEST(Cli, CompressedDataIsNotWrittenToATerminal)
{
    TempDir dir;
    writeText(dir, "a.txt", kText);
    // Two ways with a file and one without arguments, which compresses the standard input. The
    // text is piped in each time, though only the last case reads it.
    for (const std::vector<std::string>& args : {std::vector<std::string>{"-c", "a.txt"}, {"-cf", "a.txt"}, {}}) {
        CliRun run = cli(args, dir.root(), std::string("some text"));
        run.stdoutTerminal = true;
        CliResult r = runCli(run);
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.err, "quorvin: stdout: compressed data not written to a terminal; redirect it or use -o\n");
    }
}

// On a terminal, a large file shows a progress bar on standard error that
// is erased when it is done; -q shows none, and neither does a small file.
TEST(Cli, ProgressBarOnATerminal)
{
    TempDir dir;
    // Six of the 48 MiB: large enough for a bar to appear, while the slow method still ends soon.
    writeFile(dir.path("big"), Bytes(largeText().begin(), largeText().begin() + (std::size_t{6} << 20)));
    writeText(dir, "small", kText);
    CliRun run = cli({"-c", "-m", "lzari", "big"}, dir.root());
    // The data goes elsewhere, so the terminal sees only what the command writes to standard
    // error.
    run.stdoutPath = "/dev/null";
    run.stderrTerminal = true;
    CliResult r = runCli(run);
    EXPECT_EQ(r.status, 0);
    // rfind with position 0 looks at the very start only, so a result of 0 means that the text
    // begins so. The tests below use the same form.
    EXPECT_EQ(r.err.rfind("\rbig [", 0), 0u) << r.err;
    EXPECT_NE(r.err.find("%"), std::string::npos);
    // A carriage return and the terminal's sequence for clearing the rest of the line: the last
    // thing written must leave an empty line.
    EXPECT_TRUE(r.err.ends_with("\r\033[K")) << r.err;
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"-q", "-c", "-m", "lzari", "big"}, {"-c", "-m", "lzari", "small"}}) {
        // The terminal setting stays from above, so the missing bar is due to -q in one case and
        // to the small file in the other.
        run.args = args;
        EXPECT_EQ(runCli(run).err, "");
    }
}

// The output takes the source's mode and times, and as root its owner; a
// set-user-ID bit goes only with the owner.
TEST(Cli, OutputTakesTheSourcesModeTimesAndOwner)
{
    TempDir dir;
    writeText(dir, "a", kText, 0600);
    // Seconds and nanoseconds of the access time, then of the modification time. All four numbers
    // differ, so swapped or rounded times would be noticed.
    struct timespec times[2] = {{1000000000, 123456789}, {1200000000, 987654321}};
    utimensat(AT_FDCWD, dir.path("a").c_str(), times, 0);
    const bool root = geteuid() == 0;
    if (root) {
        // Only root may give a file away, so the check of the owner is left out for other users.
        // The ids need not exist on the machine.
        ASSERT_EQ(chown(dir.path("a").c_str(), 12345, 54321), 0);
    }
    ASSERT_EQ(runCli(cli({"a"}, dir.root())).status, 0);
    struct stat info;
    ASSERT_EQ(stat(dir.path("a.qlzw").c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 07777, 0600u);
    // Reading a file can renew an access time that is older than the modification time, as this
    // one is. The output has to carry the value from before the command read its source.
    EXPECT_EQ(info.st_atim.tv_sec, 1000000000);
    EXPECT_EQ(info.st_mtim.tv_sec, 1200000000);
    EXPECT_EQ(info.st_mtim.tv_nsec, 987654321);
    if (root) {
        EXPECT_EQ(info.st_uid, 12345u);
        EXPECT_EQ(info.st_gid, 54321u);
    }
    // The way back takes mode and times from a.qlzw, so they must have survived two runs to be
    // found on "back".
    ASSERT_EQ(runCli(cli({"-d", "-o", "back", "a.qlzw"}, dir.root())).status, 0);
    ASSERT_EQ(stat(dir.path("back").c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 07777, 0600u);
    EXPECT_EQ(info.st_mtim.tv_sec, 1200000000);
}

// Without root (as nobody when the tests run as root), permissions refuse:
// an unreadable source, a destination in a read-only folder; nothing is
// left behind.
TEST(Cli, PermissionsAreReportedAsErrors)
{
    TempDir dir;
    // Lets another user enter the folder. Without this each case would fail with "Permission
    // denied" at the folder and not at the file that is meant.
    chmod(dir.root().c_str(), 0755);
    // Mode 0 keeps out everybody but root, which ignores permissions; this is why the command runs
    // as nobody.
    writeText(dir, "secret", kText, 0);
    mkdir(dir.path("ro").c_str(), 0555);
    writeText(dir, "a", kText, 0644);
    auto run = [&](std::vector<std::string> args) {
        CliRun command = cli(std::move(args), dir.root());
        // Changing the user is possible, and needed, only when the tests run as root.
        command.asNobody = geteuid() == 0;
        return runCli(command);
    };
    EXPECT_EQ(run({"secret"}).err, "quorvin: secret: Permission denied\n");
    CliResult r = run({"-o", "ro/a.qlzw", "a"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "quorvin: ro/a.qlzw: Permission denied\n");
    // The refused run must not have left a temporary file in the read-only folder.
    EXPECT_EQ(snapshot(dir.path("ro")).size(), 0u);
}

// With standard input, output or error closed at the start, no output file
// takes the number: the messages of -v land nowhere, never inside an output.
// Standard input and output closed hold no data.
TEST(Cli, ClosedStandardStreams)
{
    const Bytes lzw = packed("lzw", kOther);
    for (int fd : {STDIN_FILENO, STDOUT_FILENO, STDERR_FILENO}) {
        SCOPED_TRACE(fd);
        TempDir dir;
        // -v makes the command write messages, and four threads open many files, so a freed number
        // would soon be taken by an output if nothing held it.
        std::vector<std::string> args = {"-v", "--rm", "-T4"};
        for (int i = 0; i < 12; ++i) {
            writeText(dir, numbered("f", i), kOther);
            args.push_back(numbered("f", i));
        }
        CliRun run = cli(args, dir.root());
        run.closedFds = {fd};
        CliResult r = runCli(run);
        EXPECT_EQ(r.status, 0);
        // Messages to a closed standard error go nowhere. In the other two rounds the lines of -v
        // arrive as usual and are not compared.
        if (fd == STDERR_FILENO) {
            EXPECT_EQ(r.err, "");
        }
        for (int i = 0; i < 12; ++i) {
            std::string name = numbered("f", i);
            EXPECT_FALSE(fileExists(dir.path(name))) << name;
            // Equal bytes show that no message was mixed into an output, which would happen if the
            // output had the number of a standard stream.
            EXPECT_EQ(readFile(dir.path(name + ".qlzw")), lzw) << name;
        }
    }

    // Data read from a closed standard input, or data and listings written
    // to a closed standard output, would be lost: the run fails.
    struct Case {
        int closed;
        std::vector<std::string> args;
        std::string stream;
    };
    // Each row uses the very stream that is closed: for data and listings going out, or for data
    // coming in.
    const std::vector<Case> lost = {
        {STDOUT_FILENO, {"-c", "a"}, "stdout"},          {STDOUT_FILENO, {"-d", "-c", "a.qlzw"}, "stdout"},
        {STDOUT_FILENO, {"-l", "a.qlzw"}, "stdout"},      {STDOUT_FILENO, {"--identify", "a.qlzw"}, "stdout"},
        {STDIN_FILENO, {"-c"}, "stdin"},                  {STDIN_FILENO, {"-d", "-o", "out"}, "stdin"},
        {STDIN_FILENO, {"-l"}, "stdin"},
    };
    TempDir dir;
    writeText(dir, "a", kOther);
    writeText(dir, "a.qlzw", lzw);
    for (const Case& c : lost) {
        SCOPED_TRACE(c.args[0] + " " + c.stream);
        CliRun run = cli(c.args, dir.root());
        run.closedFds = {c.closed};
        CliResult r = runCli(run);
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.err, "quorvin: " + c.stream + ": Bad file descriptor\n");
        // The two files from above. For the row with -o out this also says that no output was
        // begun.
        EXPECT_EQ(entryCount(dir.root()), 2u);
    }
}

// Under limits of threads: the files go to the threads that could start,
// a one-file -T compresses on fewer threads with the same bytes when its
// workers and coding threads cannot all start, and -v says so; a file too
// short for workers needs none; nothing is left behind.
TEST(Cli, ThreadsThatCannotStart)
{
    // Only root can start a process under another user id, which the count of threads needs.
    if (geteuid() != 0) GTEST_SKIP() << "needs root to run as nobody, whose threads are few";
    if (underEmulator()) GTEST_SKIP() << "qemu-user needs threads of its own";
    TempDir dir;
    // The outputs are made by another user, who needs the right to write here.
    chmod(dir.root().c_str(), 0777);
    std::vector<std::string> args = {"-T8", "-m", "lzh"};
    for (int i = 0; i < 20; ++i) {
        writeText(dir, numbered("m", i), kOther, 0644);
        args.push_back(numbered("m", i));
    }
    CliRun run = cli(args, dir.root());
    run.asNobody = true;
    // A user of its own: RLIMIT_NPROC counts every process of the user,
    // and other tests run as nobody at the same time.
    run.nobody = userOfItsOwn(0);
    // The limit counts threads as well as processes. Of the eight asked for, only one can start
    // beside the first.
    run.processLimit = 2;
    CliResult r = runCli(run);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    const Bytes lzh = packed("lzh", kOther);
    for (int i = 0; i < 20; ++i) EXPECT_EQ(readFile(dir.path(numbered("m", i) + ".qlzh")), lzh) << i;
    // Twenty sources and twenty outputs. Without --rm the sources stay, and a forty-first entry
    // would be a temporary file.
    EXPECT_EQ(entryCount(dir.root()), 40u);

    // Large enough for the encoder's workers.
    const Bytes large = textBytes(std::size_t{300} << 10, 3);
    writeText(dir, "one", large, 0644);
    run.args = {"-v", "-T8", "-m", "lzari", "-c", "one"};
    r = runCli(run);
    EXPECT_EQ(r.status, 0);
    EXPECT_TRUE(r.out == text(packed("lzari", large)));
    // How many threads did start is not fixed, so the check takes the words before and after the
    // number and leaves the number open.
    EXPECT_EQ(r.err.rfind("quorvin: one: only ", 0), 0u) << r.err;
    EXPECT_NE(r.err.find(" of 8 threads could be started; compressing on "), std::string::npos) << r.err;

    // Two threads beside this one: two LZH workers fit, while two LZARI
    // workers would need a third thread to merge their matches. As many
    // threads as cores: -T 0 starts the cores less the coding threads.
    run.processLimit = 3;
    struct {
        const char* method;
        const char* note;
    } const cases[] = {{"lzh", ""},
                       {"lzari", "quorvin: one: only 1 of 2 threads could be started; compressing on 1\n"}};
    // An empty note means that no message about threads is wanted. The last check then holds by
    // itself, as every text begins with the empty one, so the line before it is what tests the
    // silence.
    for (const auto& c : cases) {
        run.args = {"-v", "-T2", "-m", c.method, "-c", "one"};
        r = runCli(run);
        EXPECT_EQ(r.status, 0) << c.method << ": " << r.err;
        EXPECT_TRUE(r.out == text(packed(c.method, large))) << c.method;
        EXPECT_EQ(r.err.find("could be started") != std::string::npos, *c.note != 0) << c.method << ": " << r.err;
        EXPECT_EQ(r.err.rfind(c.note, 0), 0u) << c.method << ": " << r.err;
    }
    // One thread for each core, but never fewer than 3, so that a machine with one or two cores
    // has room for the lzari run as well.
    run.processLimit = std::max(3u, std::thread::hardware_concurrency());
    for (const char* method : {"lzh", "lzari"}) {
        run.args = {"-v", "-T0", "-m", method, "-c", "one"};
        r = runCli(run);
        EXPECT_EQ(r.status, 0) << method << ": " << r.err;
        EXPECT_TRUE(r.out == text(packed(method, large))) << method;
        EXPECT_EQ(r.err.find("could be started"), std::string::npos) << method << ": " << r.err;
    }

    // A file too short for workers needs no thread: nothing to note.
    run.processLimit = 1;
    // m0 has 3000 bytes, against 300 KiB for "one". The limit of 1 leaves no second thread, so any
    // attempt to start one would fail and be reported.
    run.args = {"-v", "-T4", "-m", "lzari", "-c", "m0"};
    r = runCli(run);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(r.out == text(packed("lzari", kOther)));
    EXPECT_EQ(r.err.find("could be started"), std::string::npos) << r.err;

    // -T 0 counts the cores of the CPU affinity, which the command inherits:
    // on two, LZH has one worker beside this thread, and no more are tried.
    cpu_set_t all, two;
    // Kept so that the test process can have its cores back afterwards; the setting is changed for
    // this process because the child takes it over.
    sched_getaffinity(0, sizeof all, &all);
    CPU_ZERO(&two);
    // Takes the first two cores this process may use, whatever their numbers: of a set {4, 5, 9}
    // it takes 4 and 5.
    for (int cpu = 0, taken = 0; cpu < CPU_SETSIZE && taken < 2; ++cpu)
        if (CPU_ISSET(cpu, &all)) {
            CPU_SET(cpu, &two);
            ++taken;
        }
    ASSERT_EQ(sched_setaffinity(0, sizeof two, &two), 0);
    run.processLimit = 2;
    run.args = {"-v", "-T0", "-m", "lzh", "-c", "one"};
    r = runCli(run);
    // Put back before the result is looked at, so that the tests that follow are not bound to two
    // cores.
    sched_setaffinity(0, sizeof all, &all);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(r.out == text(packed("lzh", large)));
    EXPECT_EQ(r.err.find("could be started"), std::string::npos) << r.err;

    // With no thread at all to be had, this one does the files.
    run.processLimit = 1;
    // -f is needed because the first run of this test has already written m0.qlzh to m3.qlzh.
    run.args = {"-v", "-T4", "-m", "lzh", "m0", "m1", "m2", "m3", "-f"};
    r = runCli(run);
    EXPECT_EQ(r.status, 0);
    // The reason given is the text of EAGAIN, with which the system refuses a new thread. It is a
    // note and not an error: the status is 0.
    EXPECT_EQ(r.err.rfind("quorvin: cannot start 4 threads (Resource temporarily unavailable); going on with ", 0), 0u)
        << r.err;
}

// Under a low limit on open files, -T runs fewer files at once rather
// than failing them; -v says so.
TEST(Cli, FewerJobsUnderALowOpenFileLimit)
{
    if (kAddressSanitizer || kThreadSanitizer) GTEST_SKIP() << "the sanitizers' runtime opens descriptors of its own";
    TempDir dir;
    mkdir(dir.path("d").c_str(), 0755);
    std::vector<std::string> args = {"-T3", "--rm", "-m", "lzh"};
    for (int i = 0; i < 200; ++i) {
        writeText(dir, numbered("d/f", i), kOther);
        args.push_back(numbered("d/f", i));
    }
    CliRun run = cli(args, dir.root());
    // Twelve descriptors, the three standard ones included, do not suffice for three jobs that
    // each hold a source and an output.
    run.openFileLimit = 12;
    CliResult r = runCli(run);
    EXPECT_EQ(r.status, 0);
    // Without -v the smaller number of jobs is not mentioned, and none of the 200 files may have
    // failed for want of a descriptor.
    EXPECT_EQ(r.err, "");
    const Bytes lzh = packed("lzh", kOther);
    for (int i = 0; i < 200; ++i) EXPECT_EQ(readFile(dir.path(numbered("d/f", i) + ".qlzh")), lzh) << i;

    // The walk and its jobs need a descriptor more, the folder's.
    run.args = {"-d", "-r", "--rm", "-T3", "-v", "d"};
    // Expands what the first run left, this time by walking the folder. -v makes the command say
    // how many jobs the limit allows.
    r = runCli(run);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err.rfind("quorvin: the limit of 12 open files (ulimit -n) leaves room for 1 of the 3 jobs of -T\n", 0),
              0u)
        << r.err;
    // --rm has removed the 200 streams, so exactly the 200 texts are left.
    EXPECT_EQ(entryCount(dir.path("d")), 200u);
    for (int i = 0; i < 200; ++i) EXPECT_EQ(readFile(dir.path(numbered("d/f", i))), kOther) << i;
}

// Two LZH streams put together expand to bytes that nothing can check:
// --rm keeps the source, as its output does not compress back to it.
TEST(Cli, UncheckedLzhSourceIsKept)
{
    TempDir dir;
    // LZH has no end marker, so the border between the two streams cannot be seen and the whole is
    // expanded as one.
    const Bytes joined = concat(packed("lzh", kText), packed("lzh", kOther));
    writeText(dir, "ab.qlzh", joined);
    CliResult r = runCli(cli({"-d", "--rm", "ab.qlzh"}, dir.root()));
    // A warning and not an error: the output is written and stays, and the source is kept beside
    // it so that nothing is lost.
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.err, "quorvin: ab.qlzh: kept: lzh carries no check, and its output ab does not compress back to it\n");
    EXPECT_EQ(readFile(dir.path("ab.qlzh")), joined);
    EXPECT_TRUE(fileExists(dir.path("ab")));
}

// -r: the files below a folder, links not followed, suffixes as gzip
// treats them, notes under -v only, the status the worst of the tree;
// its files -T at once.
TEST(Cli, Recursive)
{
    TempDir dir;
    mkdir(dir.path("t").c_str(), 0755);
    mkdir(dir.path("t/sub").c_str(), 0755);
    writeText(dir, "t/a", kText);
    writeText(dir, "t/sub/b", kOther);
    writeText(dir, "t/sub/c.qlzw", packed("lzw", kOther));
    // The link leads to a file of the same tree. Together with the pipe below it must be passed
    // over, and without -v no word is said about either.
    symlink("a", dir.path("t/link").c_str());
    mkfifo(dir.path("t/fifo").c_str(), 0644);
    CliResult r = runCli(cli({"-r", "--rm", "-T3", "t"}, dir.root()));
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(readFile(dir.path("t/a.qlzw")), packed("lzw", kText));
    EXPECT_EQ(readFile(dir.path("t/sub/b.qlzw")), packed("lzw", kOther));
    EXPECT_FALSE(fileExists(dir.path("t/a")));
    // A file that has the suffix already is left as it is, even though the run compresses all
    // others.
    EXPECT_FALSE(fileExists(dir.path("t/sub/c.qlzw.qlzw")));

    // The tree now holds the three streams. To them come a file without a suffix, a corrupt one
    // and a temporary one, so that the second run meets every reason to pass a file over.
    writeText(dir, "t/sub/plain", kOther);
    writeText(dir, "t/sub/bad.qlzw", kCorruptLzw);
    writeText(dir, "t/.a.qlzw.quorvin-Ab12yZ.tmp", kOther);
    r = runCli(cli({"-rdv", "t"}, dir.root()));
    EXPECT_EQ(r.status, 1);
    // Looks for each line by itself, as the order in which the walk meets the names is not fixed.
    for (const char* line :
         {"quorvin: t/fifo: not a regular file; skipped\n", "quorvin: t/link: a symbolic link; not followed\n",
          "quorvin: t/.a.qlzw.quorvin-Ab12yZ.tmp: an output being written (a temporary file); skipped\n",
          "quorvin: t/sub/plain: no known suffix; skipped\n", "quorvin: t/sub/bad.qlzw: corrupt input\n"})
        EXPECT_NE(r.err.find(line), std::string::npos) << line << " in " << r.err;
    // The corrupt file gives the status 1 but must not keep the sound ones from being expanded.
    EXPECT_EQ(readFile(dir.path("t/a")), kText);
    EXPECT_EQ(readFile(dir.path("t/sub/c")), kOther);
    EXPECT_FALSE(fileExists(dir.path("t/sub/bad")));
}

// Runs the command with its standard error a pipe that is full before it
// starts, so that it waits at its first message (under -v, the line of its
// first file, written once that file's output is in place and before its
// source is removed) until reached() holds; then act(its pid), then it goes
// on. Returns what it wrote to standard error.
CliResult runStalled(CliRun run, const std::function<bool()>& reached, const std::function<void(pid_t)>& act)
{
    // Closed on exec, so the command gets this pipe only as its standard error: dup2 makes a copy
    // without the flag. A stray write end in the command would do no less harm than one left here.
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0) std::abort();
    fcntl(fds[1], F_SETPIPE_SZ, 4096);
    // While it is being filled the pipe must not block: the write that finds no room then fails
    // and ends the loop, where it would otherwise hang.
    fcntl(fds[1], F_SETFL, O_NONBLOCK);
    const std::string filler(4096, 'x');
    std::size_t filled = 0;
    for (ssize_t n; (n = write(fds[1], filler.data(), filler.size())) > 0;) filled += static_cast<std::size_t>(n);
    // The flag belongs to the open pipe, not to the descriptor, so the command would inherit it.
    // Its message would then fail at once and not make it wait.
    fcntl(fds[1], F_SETFL, 0);
    run.stderrFd = fds[1];
    RunningCli running = startCli(run);
    // The loop that reads below ends only when no write end is left, so this one has to go.
    close(fds[1]);
    const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!reached() && std::chrono::steady_clock::now() < giveUp)
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    // Asks once more, since the loop also ends when the 60 seconds are over. The run goes on in
    // either case, so that the command is not left waiting.
    EXPECT_TRUE(reached()) << "the command did not reach the point";
    // The command is now held in the write of its first message, so whatever act changes happens
    // between that file's output and the next step.
    act(running.pid);
    std::string err;
    char buffer[4096];
    // Reading takes the filler out and makes room, and the command goes on. The loop ends when the
    // command does.
    for (ssize_t n; (n = read(fds[0], buffer, sizeof buffer)) > 0;) err.append(buffer, static_cast<std::size_t>(n));
    close(fds[0]);
    // Has to follow the reading: waiting first would never end, with the command still waiting for
    // room in the pipe.
    CliResult result = finishCli(running);
    // Cuts off the filler: with 4096 bytes filled, the command's text starts at index 4096. The
    // smaller number keeps substr within the string if less was read.
    result.err = err.substr(std::min(filled, err.size()));
    return result;
}

// A folder of the tree that becomes a link to a folder outside it after
// the walk costs its files an error, and the outside keeps every file, on
// compression and expansion alike.
TEST(Cli, RecursiveWalkIsNotLedOutsideTheTree)
{
    for (const bool expanding : {false, true}) {
        SCOPED_TRACE(expanding ? "-d" : "compression");
        TempDir dir;
        const std::string suffix = expanding ? ".qlzw" : "";
        const Bytes content = expanding ? packed("lzw", kOther) : kOther;
        // Parents come before their children in this list, as mkdir makes one level at a time.
        for (const char* folder : {"tree", "tree/sw", "tree/sw/s3", "outside"}) mkdir(dir.path(folder).c_str(), 0755);
        writeText(dir, "tree/a" + suffix, content);
        // The same name and content stand inside the tree and outside it, so a walk led through
        // the link would find a fitting file there and, with --rm, remove it.
        writeText(dir, "tree/sw/s3/victim" + suffix, content);
        writeText(dir, "outside/victim" + suffix, content);
        std::vector<std::string> args = {"-r", "--rm", "-v", "tree"};
        if (expanding) args.insert(args.begin(), "-d");
        // The output of the first file. Once it exists, the walk is over and the command stands at
        // its message, with the victim still to come.
        const std::string firstOutput = expanding ? dir.path("tree/a") : dir.path("tree/a.qlzw");
        CliResult r = runStalled(
            cli(args, dir.root()), [&] { return fileExists(firstOutput); },
            [&](pid_t) {
                // The folder is moved away and a link takes its name. The target is read from
                // tree/sw, so ../../outside is the folder beside the tree.
                rename(dir.path("tree/sw/s3").c_str(), dir.path("moved").c_str());
                symlink("../../outside", dir.path("tree/sw/s3").c_str());
            });
        EXPECT_EQ(r.status, 1);
        EXPECT_NE(r.err.find("quorvin: tree/sw/s3/victim" + suffix +
                             ": its folder tree/sw/s3 was replaced after the walk; left alone\n"),
                  std::string::npos)
            << r.err;
        EXPECT_EQ(readFile(dir.path("outside/victim" + suffix)), content);
        // One entry: neither an output nor a temporary file was made in the folder that the link
        // leads to.
        EXPECT_EQ(entryCount(dir.path("outside")), 1u);
        EXPECT_EQ(readFile(dir.path("moved/victim" + suffix)), content);
        // The file done before the swap is complete, so its source is removed as asked; only the
        // files of the replaced folder are left alone.
        EXPECT_FALSE(fileExists(dir.path("tree/a" + suffix)));
    }
}

// --rm keeps a source that grew after it was read: the bytes added are in
// no output.
TEST(Cli, SourceThatChangesBeforeItsRemovalIsKept)
{
    TempDir dir;
    writeText(dir, "a.txt", kText);
    CliResult r = runStalled(
        cli({"--rm", "-v", "a.txt"}, dir.root()), [&] { return fileExists(dir.path("a.txt.qlzw")); },
        [&](pid_t) {
            // Opened for appending, so the text that was compressed stays and one line is added
            // behind it while the command waits with the removal.
            std::FILE* file = std::fopen(dir.path("a.txt").c_str(), "ab");
            std::fputs("a line more\n", file);
            std::fclose(file);
        });
    EXPECT_EQ(r.status, 2);
    // Searched for and not compared as a whole, because the line of -v comes before it.
    EXPECT_NE(r.err.find("quorvin: a.txt: kept: it changed after it was read\n"), std::string::npos) << r.err;
    EXPECT_EQ(readFile(dir.path("a.txt")), concat(kText, bytesOf("a line more\n")));
    // The output holds the text as it was read, without the new line. This is why removing the
    // source would lose data.
    EXPECT_EQ(readFile(dir.path("a.txt.qlzw")), packed("lzw", kText));
}

// Threads that can no longer start once the probe said yes (a limit that
// tightens between two files, which the probe of the first leaves
// untried) leave the file to one thread, which writes the same bytes; -v
// says so.
TEST(Cli, ThreadsThatFailAfterTheProbeFallBackToOne)
{
    // The command has to run under a user id of its own, and only root can arrange that.
    if (geteuid() != 0) GTEST_SKIP() << "needs root to run as a user whose threads are few";
    if (underEmulator()) GTEST_SKIP() << "qemu-user needs threads of its own";
    TempDir dir;
    chmod(dir.root().c_str(), 0777);
    const Bytes large = textBytes(std::size_t{600} << 10, 4);
    writeText(dir, "one", large, 0644);
    writeText(dir, "two", large, 0644);
    const Bytes lzari = packed("lzari", large);
    CliRun run = cli({"-v", "-T4", "-m", "lzari", "-c", "one", "two"}, dir.root());
    run.stdoutPath = dir.path("out");
    // A user of its own, whose process limit the test lowers.
    run.asNobody = true;
    // Number 1, as ThreadsThatCannotStart uses 0: the two tests may not count each other's
    // threads.
    run.nobody = userOfItsOwn(1);
    // Above what the run needs; it also keeps a sanitized build's leak
    // checker, which needs a thread at exit, from running.
    run.processLimit = 64;
    CliResult r = runStalled(
        run,
        [&] {
            struct stat info;
            // The stream of "one" is complete in the output when its size is reached. The command
            // then waits at that file's message and has not begun "two".
            return stat(dir.path("out").c_str(), &info) == 0 && info.st_size == static_cast<off_t>(lzari.size());
        },
        [&](pid_t pid) {
            // As the same user, whose own limits it may lower.
            pid_t helper = fork();
            // A process of its own, because the change of user cannot be undone and the test still
            // needs root. It leaves by _exit, so none of the test's own clean-up runs twice.
            if (helper == 0) {
                // The command itself already counts as one, so from now on each new thread is
                // refused.
                const struct rlimit one = {1, 1};
                _exit(setgid(run.nobody) == 0 && setuid(run.nobody) == 0 &&
                              prlimit(pid, RLIMIT_NPROC, &one, nullptr) == 0
                          ? 0
                          : 1);
            }
            int status = 0;
            waitpid(helper, &status, 0);
            EXPECT_EQ(status, 0) << "the limit was not lowered";
        });
    EXPECT_EQ(r.status, 0) << r.err;
    // Both streams must be the same, although the first was made by several threads and the second
    // by one.
    EXPECT_TRUE(readFile(dir.path("out")) == concat(lzari, lzari));
    EXPECT_NE(r.err.find("quorvin: two: its threads could not all run (memory, a process limit); went on with one\n"),
              std::string::npos)
        << r.err;
}

// --output-dir-mirror: each output at its source's path below the folder,
// the folders made as needed and never through a link; a path through ..
// is refused.
TEST(Cli, OutputFolderMirror)
{
    TempDir dir;
    mkdir(dir.path("t").c_str(), 0755);
    mkdir(dir.path("t/s").c_str(), 0755);
    mkdir(dir.path("elsewhere").c_str(), 0755);
    writeText(dir, "t/a", kText);
    writeText(dir, "t/s/b", kOther);
    // "out" does not exist before the run, so the folder itself is made too, not only t and t/s
    // below it.
    CliResult r = runCli(cli({"-r", "--rm", "--output-dir-mirror", "out", "t"}, dir.root()));
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(readFile(dir.path("out/t/a.qlzw")), packed("lzw", kText));
    EXPECT_EQ(readFile(dir.path("out/t/s/b.qlzw")), packed("lzw", kOther));
    EXPECT_FALSE(fileExists(dir.path("t/a")));

    // The path is taken as it was given, out/t/s/b.qlzw, and so all of it appears again below
    // "back".
    r = runCli(cli({"-d", "--output-dir-mirror", "back", "out/t/s/b.qlzw"}, dir.root()));
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(readFile(dir.path("back/out/t/s/b")), kOther);

    writeText(dir, "t/s/c", kOther);
    symlink("../../elsewhere", dir.path("back/out/t/s2").c_str());
    mkdir(dir.path("t/s2").c_str(), 0755);
    writeText(dir, "t/s2/d", kOther);
    writeText(dir, "c", kOther);
    // Two refusals in one run: the first has a link where a folder of the mirror should be, the
    // second a path with .. in it, although that path leads to a file that exists.
    r = runCli(cli({"--output-dir-mirror", "back/out", "t/s2/d", "t/../c"}, dir.root()));
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err,
              "quorvin: back/out/t/s2/d.qlzw: back/out/t/s2 is a symbolic link, not followed\n"
              "quorvin: t/../c.qlzw: a path through .. is not mirrored below back/out\n");
    EXPECT_EQ(entryCount(dir.path("elsewhere")), 0u);
}

// An expansion to a file makes blocks of zeros holes, unless --no-sparse,
// wherever the codec's pieces of output end; the bytes are the same either
// way, and a file that ends in zeros or in a part of a block keeps its size.
TEST(Cli, SparseExpansion)
{
    // 4 MiB of zeros with one letter near the start and one just past the middle, so two blocks
    // hold data and the file ends in a long run of zeros.
    Bytes endsInZeros(std::size_t{4} << 20, 0);
    endsInZeros[1000] = 'a';
    endsInZeros[(std::size_t{2} << 20) + 5] = 'b';
    // 100 bytes more, the last of them a letter: the final block is short but has to be written.
    Bytes endsInData = endsInZeros;
    endsInData.resize(endsInData.size() + 100);
    endsInData.back() = 'c';
    // 4194404 bytes, the last 100 being zeros. If they are skipped and not written, the file still
    // has to get its full length.
    Bytes unaligned = endsInZeros;
    unaligned.resize(unaligned.size() + 100);
    for (const char* method : {"lzh", "lzari", "lzw"}) {
        for (const Bytes* image : {&endsInZeros, &endsInData, &unaligned}) {
            // The last byte appears as a number, 0 or 99, and tells apart the two images of equal
            // size.
            SCOPED_TRACE(std::string(method) + " " + std::to_string(image->size()) + " " +
                         std::to_string(image->back()));
            TempDir dir;
            writeText(dir, "z.q", packed(method, *image));
            ASSERT_EQ(runCli(cli({"-d", "-m", method, "-o", "z", "z.q"}, dir.root())).status, 0);
            ASSERT_EQ(runCli(cli({"-d", "-m", method, "--no-sparse", "-o", "full", "z.q"}, dir.root())).status, 0);
            EXPECT_TRUE(readFile(dir.path("z")) == *image);
            EXPECT_TRUE(readFile(dir.path("full")) == *image);
            struct stat sparse, full;
            ASSERT_EQ(stat(dir.path("z").c_str(), &sparse), 0);
            ASSERT_EQ(stat(dir.path("full").c_str(), &full), 0);
            // st_blocks counts units of 512 bytes. If even the file written in full takes less
            // than its size, the file system saves room by itself and the next check would say
            // nothing.
            if (full.st_blocks * 512 < full.st_size) GTEST_SKIP() << "the file system makes holes of its own";
            // At most three blocks hold data: two for the letters and one for the short end. With
            // blocks of 4096 bytes that is 12288 bytes for a file of more than 4 million.
            EXPECT_LE(sparse.st_blocks * 512, 3 * sparse.st_blksize);
        }
    }
}

// Messages that tell why: a standard output that takes nothing, and a
// copy of a pipe for lzari that the disk cannot hold.
TEST(Cli, ReasonsOfFailedWrites)
{
    TempDir dir;
    writeText(dir, "a.qlzw", packed("lzw", kText));
    // Three kinds of text and not of compressed data: a write error must be noticed for these too.
    for (const std::vector<std::string>& args : {std::vector<std::string>{"--help"}, {"-V"}, {"-l", "a.qlzw"}}) {
        CliRun run = cli(args, dir.root());
        run.stdoutPath = "/dev/full";
        CliResult r = runCli(run);
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.err, "quorvin: stdout: No space left on device\n");
    }
    // 66 MiB against a limit of 512 KiB for a file. The length stands at the start of an LZARI
    // stream, so a pipe has to be read to its end before the output can begin.
    CliRun run = cli({"-m", "lzari", "-c"}, dir.root(), std::string(std::size_t{66} << 20, 'x'));
    run.stdoutPath = "/dev/null";
    run.fileSizeLimit = 1 << 19;
    CliResult r = runCli(run);
    EXPECT_EQ(r.status, 1);
    // The middle of the message, with the folder and the sizes, depends on the machine, so only
    // its start and its end are compared.
    EXPECT_EQ(r.err.rfind("quorvin: stdin: too large for the temporary copy under ", 0), 0u) << r.err;
    EXPECT_TRUE(r.err.ends_with(" bytes) that lzari needs to know its length\n")) << r.err;
}

TEST(Cli, HelpAndVersion)
{
    CliResult help = runCli(cli({"--help"}));
    EXPECT_EQ(help.status, 0);
    EXPECT_EQ(help.err, "");
    EXPECT_EQ(help.out.rfind("Usage:\n  quorvin [OPTION]... [FILE]...\n", 0), 0u) << help.out;
    // The last item is no option but a heading, and shows that the text goes on to its end.
    for (const char* option :
         {"--decompress", "--stdout", "--keep", "--rm", "--force", "--test", "--list", "--quiet", "--verbose",
          "--threads", "--suffix", "--method", "--recursive", "--synchronous", "--no-sparse", "Exit status"})
        EXPECT_NE(help.out.find(option), std::string::npos) << option;
    EXPECT_EQ(runCli(cli({"-h"})).out, help.out);
    EXPECT_EQ(help.out.find("FILES AND FORMATS"), std::string::npos) << "text of the manual only";

    // The manual page, from the same source, has every section.
    std::string manual = text(readFile(QUORVIN_MAN_PAGE));
    // The line breaks on both sides ask for a whole heading line, so a name that merely occurs in
    // the text does not count.
    for (const char* section : {"NAME", "SYNOPSIS", "DESCRIPTION", "OPTIONS", "EXIT STATUS", "FILES AND FORMATS",
                                "EXAMPLES", "SEE ALSO"})
        EXPECT_NE(manual.find(std::string("\n.SH ") + section + "\n"), std::string::npos) << section;
    // The page writes each hyphen of an option as \-, so the text to look for is \-\-decompress.
    EXPECT_NE(manual.find("\\-\\-decompress"), std::string::npos);
    CliResult version = runCli(cli({"-V"}));
    EXPECT_EQ(version.status, 0);
    EXPECT_EQ(version.out.rfind("quorvin ", 0), 0u);
}

// -v tells sizes, ratio and speed on standard error; data stays alone on
// standard output.
TEST(Cli, VerboseLine)
{
    TempDir dir;
    writeText(dir, "a", kText);
    CliResult r = runCli(cli({"-v", "-c", "-m", "lzh", "a"}, dir.root()));
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, text(packed("lzh", kText)));
    // The line up to the ratio, with both sizes: "a: 20000 -> N bytes (ratio ". The speed after it
    // differs from run to run, so the rest is checked only at its end.
    std::string start = "a: " + std::to_string(kText.size()) + " -> " + std::to_string(packed("lzh", kText).size()) +
                        " bytes (ratio ";
    EXPECT_EQ(r.err.rfind(start, 0), 0u) << r.err;
    EXPECT_NE(r.err.find(" MB/s, stdout\n"), std::string::npos) << r.err;

    // -t -v of lzh says what was tested; -T of one lzw file, that it runs
    // on one thread.
    writeText(dir, "a.qlzh", packed("lzh", kText));
    // The end of the line replaces the name of an output: "read" is all that can be said, as lzh
    // has nothing in its stream to check against.
    r = runCli(cli({"-tv", "a.qlzh"}, dir.root()));
    EXPECT_EQ(r.status, 0);
    EXPECT_TRUE(r.err.starts_with("a.qlzh: ") && r.err.ends_with(" MB/s, read; lzh carries no check\n")) << r.err;
    r = runCli(cli({"-v", "-T4", "-c", "a"}, dir.root()));
    EXPECT_EQ(r.err.rfind("quorvin: a: lzw compresses on one thread; -T spreads one file only for lzh and lzari\n", 0),
              0u)
        << r.err;
}

// -v shows the evidence: on the line of --identify, and as a note of an
// expansion whose method it chose or whose suffix it refuted.
TEST(Cli, IdentificationEvidence)
{
    TempDir dir;
    writeText(dir, "w", packed("lzw", kText));
    // The same bytes under a suffix that claims another method, so all three runs below have to
    // give the same evidence.
    writeText(dir, "w.qlzh", packed("lzw", kText));
    writeText(dir, "plain", kText);
    CliResult identified = runCli(cli({"--identify", "-v", "w", "plain"}, dir.root()));
    // The file that no method can be found for makes the status 1, although the other one was
    // identified.
    EXPECT_EQ(identified.status, 1);
    const std::string line = "w: lzw (";
    ASSERT_TRUE(identified.out.starts_with(line + "LZW stream ends with its end code")) << identified.out;
    const std::size_t end = identified.out.find(")\n");
    ASSERT_NE(end, std::string::npos) << identified.out;
    // Cuts out what stands between the brackets: line has 8 characters, so the text starts at
    // index 8 and ends before the ")". It is compared with the notes of the other two runs, so its
    // wording need not be repeated here.
    const std::string evidence = identified.out.substr(line.size(), end - line.size());
    // The 2 steps over the bracket and the line break to the start of the second line.
    EXPECT_TRUE(identified.out.substr(end + 2).starts_with("plain: unknown (")) << identified.out;

    CliResult expanded = runCli(cli({"-d", "-v", "-c", "w"}, dir.root()));
    EXPECT_EQ(expanded.status, 0);
    EXPECT_EQ(expanded.out, text(kText));
    EXPECT_TRUE(expanded.err.starts_with("quorvin: w: identified as lzw: " + evidence + "\n")) << expanded.err;

    CliResult refused = runCli(cli({"-d", "-v", "-c", "w.qlzh"}, dir.root()));
    EXPECT_EQ(refused.status, 1);
    // The refusal must come before anything is written, since output sent to a pipe cannot be
    // taken back.
    EXPECT_EQ(refused.out, "");
    EXPECT_EQ(refused.err, "quorvin: w.qlzh: written by lzw, not lzh; -f expands it as lzh\nquorvin: w.qlzh: " +
                               evidence + "\n");
}

}  // namespace
}  // namespace quorvin::test
