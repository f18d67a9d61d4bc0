// quorvin: compresses and expands files with the Quorvin methods through
// libquorvin, in the manner of gzip and zstd; "quorvin call" runs one of
// the file libraries' entry functions as its raw contract says.
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "call_command.h"
#include "file_job.h"
#include "listing.h"
#include "options.h"
#include "output_file.h"
#include "signals.h"

namespace {

using namespace quorvin::host;

// Runs the job of every file, threads of them at once when the outputs are
// files; returns the worst status.
int runJobs(const Options& options)
{
    const std::vector<std::string>& files = options.files;
    bool serial = options.threads <= 1 || files.size() <= 1 || options.toStdout;
    for (const std::string& file : files) serial = serial || file == "-";
    if (serial) {
        int status = kStatusOk;
        for (const std::string& file : files) status = worseStatus(status, runFileJob(options, file, true));
        return status;
    }
    std::atomic<std::size_t> next{0};
    std::atomic<int> worst{kStatusOk};
    auto work = [&] {
        for (std::size_t i; (i = next.fetch_add(1)) < files.size();) {
            int status = runFileJob(options, files[i], false);
            for (int seen = worst.load(); !worst.compare_exchange_weak(seen, worseStatus(seen, status));) {
            }
        }
    };
    std::vector<std::thread> workers;
    unsigned count = options.threads < files.size() ? options.threads : static_cast<unsigned>(files.size());
    for (unsigned i = 0; i < count; ++i) workers.emplace_back(work);
    for (std::thread& worker : workers) worker.join();
    return worst.load();
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc >= 2 && std::string(argv[1]) == "call") return runCall(argc, argv);
    Options options = parseCommandLine(std::vector<std::string>(argv + 1, argv + argc));
    rememberUmask();
    installSignalHandlers();
    int status = options.operation == Operation::List ? listFiles(options) : runJobs(options);
    return status;
}
