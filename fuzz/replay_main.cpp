// SPDX-License-Identifier: MIT
// Replays saved inputs through a fuzz target when it is built as an
// ordinary program: each argument is a file or a folder of files. An input
// that ends the program (a failed check aborts; a library may exit) is
// named on standard error.
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <unistd.h>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size);
// Present when a sanitizer runtime is linked in: it calls back before it
// ends the program on a report.
extern "C" [[gnu::weak]] void __sanitizer_set_death_callback(void (*callback)());

namespace {

std::string current;
bool replaying = false;

void nameCurrentInput()
{
    const char* what = "fuzz replay: the failing input is ";
    (void)!write(2, what, std::strlen(what));
    (void)!write(2, current.data(), current.size());
    (void)!write(2, "\n", 1);
}

void nameInput(int signal)
{
    nameCurrentInput();
    std::signal(signal, SIG_DFL);
    std::raise(signal);
}

int replay(const std::filesystem::path& path)
{
    current = path.string();
    std::ifstream in(path, std::ios::binary);
    std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    replaying = true;
    LLVMFuzzerTestOneInput(bytes.data(), bytes.size());
    replaying = false;
    return 1;
}

}  // namespace

int main(int argc, char** argv)
{
    for (int signal : {SIGABRT, SIGSEGV, SIGBUS, SIGFPE, SIGILL}) std::signal(signal, nameInput);
    if (__sanitizer_set_death_callback != nullptr) __sanitizer_set_death_callback(nameCurrentInput);
    std::atexit([] {
        if (replaying) nameCurrentInput();
    });
    int count = 0;
    for (int i = 1; i < argc; ++i) {
        std::filesystem::path path(argv[i]);
        if (std::filesystem::is_directory(path)) {
            for (const auto& entry : std::filesystem::directory_iterator(path))
                if (entry.is_regular_file()) count += replay(entry.path());
        } else {
            count += replay(path);
        }
    }
    std::fprintf(stderr, "replayed %d inputs\n", count);
    return count > 0 ? 0 : 1;
}
