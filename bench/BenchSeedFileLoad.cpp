// A seed file of 1,000,000 lines (the largest the station takes) loaded into
// a seed table, beside Python's csv module reading the same file into a dict
// (serial -> (seed, user)). Each load runs in a fresh process: the figures are
// that process's wall time from start to exit, the load's own time as the
// process measured it, and the process's peak resident memory (wait4's
// ru_maxrss). The two take turns, so both see the same machine.
// Two files: "serial,seed,user" lines in a scrambled serial order, and
// "serial,seed" lines in serial order.
// Usage: bench_seed_file_load [runs, default 5]
#include "Meters.h"
#include "seed/SeedFile.h"

#include <QByteArray>
#include <QFile>
#include <QTemporaryDir>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <spawn.h>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace {

constexpr int kLines = 1'000'000;
constexpr char kLoadArgument[] = "--load";

// Reads the file as a station operator's Python script would, and says how
// long the read took, in milliseconds, and how many serial numbers it holds.
constexpr char kPythonLoad[] = R"(
import csv, sys, time
start = time.perf_counter()
seeds = {}
with open(sys.argv[1], newline='', encoding='utf-8') as f:
    for row in csv.reader(f):
        if len(row) >= 2:
            seeds[row[0]] = (row[1], row[2] if len(row) > 2 else '')
print('%.1f %d' % ((time.perf_counter() - start) * 1000, len(seeds)))
)";

// The child's side: loads the file into a table and prints the same line.
int LoadInThisProcess(const char* path)
{
    const auto start = BenchClock::now();
    SeedTable table;
    const SeedFileResult result = LoadSeedFile(QString::fromLocal8Bit(path), table);
    const size_t entries = table.size(); // the first lookup, as a station's first token makes
    const double ms = Ms(BenchClock::now() - start);
    if (!result.loaded()) {
        std::fprintf(stderr, "the load failed: %s\n", qPrintable(result.message()));
        return 1;
    }
    std::printf("%.1f %zu\n", ms, entries);
    return 0;
}

struct Run
{
    double processMs = 0; // from the spawn to the exit
    double loadMs = 0;    // as the process measured it
    double peakMb = 0;    // ru_maxrss
    size_t entries = 0;
};

// Runs the program to its exit; what it printed and measured, or nothing
// when it failed.
std::optional<Run> RunProcess(std::vector<std::string> arguments)
{
    int out[2];
    if (::pipe(out) != 0)
        return std::nullopt;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
    posix_spawn_file_actions_addclose(&actions, out[0]);
    std::vector<char*> argv;
    for (std::string& argument : arguments)
        argv.push_back(argument.data());
    argv.push_back(nullptr);

    const auto start = BenchClock::now();
    pid_t child = 0;
    const int spawned = posix_spawnp(&child, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(out[1]);
    if (spawned != 0) {
        ::close(out[0]);
        std::fprintf(stderr, "cannot start %s: %s\n", argv[0], std::strerror(spawned));
        return std::nullopt;
    }
    std::string printed;
    char buffer[256];
    for (ssize_t got; (got = ::read(out[0], buffer, sizeof buffer)) != 0;) {
        if (got > 0)
            printed.append(buffer, static_cast<size_t>(got));
        else if (errno != EINTR)
            break;
    }
    ::close(out[0]);
    int status = 0;
    rusage usage{};
    while (::wait4(child, &status, 0, &usage) < 0 && errno == EINTR) {
    }
    Run run;
    run.processMs = Ms(BenchClock::now() - start);
    run.peakMb = static_cast<double>(usage.ru_maxrss) / 1024.0; // kilobytes on Linux
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0 ||
        std::sscanf(printed.c_str(), "%lf %zu", &run.loadMs, &run.entries) != 2) {
        std::fprintf(stderr, "%s failed\n", argv[0]);
        return std::nullopt;
    }
    return run;
}

char Base32Letter(uint32_t value)
{
    return "ABCDEFGHIJKLMNOPQRSTUVWXYZ234567"[value & 31];
}

// A million lines; with users, the serial numbers in a scrambled order (a
// station's sort meets its worst case), without, in serial order.
bool WriteSeedFile(const QString& path, bool withUsers)
{
    QByteArray bytes;
    bytes.reserve(withUsers ? 60 * kLines : 44 * kLines);
    uint32_t random = 12345;
    char number[16];
    for (int line = 0; line < kLines; ++line) {
        // 7919 is prime to 1,000,000: every serial number appears once.
        const int serial =
            withUsers ? static_cast<int>((int64_t{line} * 7919 + 13) % kLines) : line;
        std::snprintf(number, sizeof number, "%07d", serial);
        bytes += "ZP";
        bytes += number;
        bytes += ',';
        for (int i = 0; i < 32; ++i) {
            random = random * 1664525u + 1013904223u;
            bytes += Base32Letter(random >> 27);
        }
        if (withUsers) {
            bytes += ",u";
            bytes += number;
            bytes += "@ex.org";
        }
        bytes += '\n';
    }
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size())
        return false;
    std::printf("%s: %d lines, %.1f MB\n", qPrintable(path), kLines,
                static_cast<double>(bytes.size()) / 1e6);
    return true;
}

struct Figures
{
    std::vector<double> processMs, loadMs, peakMb;

    void add(const Run& run)
    {
        processMs.push_back(run.processMs);
        loadMs.push_back(run.loadMs);
        peakMb.push_back(run.peakMb);
    }
    void print(const char* who) const
    {
        std::printf("  %-8s process %7.1f ms (max %7.1f)  load %7.1f ms  peak RSS %6.1f MB "
                    "(max %6.1f)\n",
                    who, Median(processMs), Max(processMs), Median(loadMs), Median(peakMb),
                    Max(peakMb));
    }
};

bool Compare(const char* self, const QString& path, int runs)
{
    const std::string file = path.toStdString();
    Figures station, python;
    for (int run = 0; run < runs; ++run) {
        const auto ours = RunProcess({self, kLoadArgument, file});
        const auto theirs = RunProcess({"python3", "-c", kPythonLoad, file});
        if (!ours || !theirs)
            return false;
        if (ours->entries != kLines || theirs->entries != kLines) {
            std::fprintf(stderr, "entries: station %zu, python %zu, expected %d\n", ours->entries,
                         theirs->entries, kLines);
            return false;
        }
        station.add(*ours);
        python.add(*theirs);
    }
    std::printf("%s, median of %d runs:\n", qPrintable(path), runs);
    station.print("station");
    python.print("python");
    return true;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc == 3 && std::strcmp(argv[1], kLoadArgument) == 0)
        return LoadInThisProcess(argv[2]);
    const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;

    QTemporaryDir folder;
    const QString withUsers = folder.filePath("seeds-users.csv");
    const QString twoColumns = folder.filePath("seeds.csv");
    if (!folder.isValid() || !WriteSeedFile(withUsers, true) || !WriteSeedFile(twoColumns, false))
        return 1;
    // /proc/self/exe: the very binary, wherever it was started from.
    const char* self = "/proc/self/exe";
    char resolved[4096];
    const ssize_t length = ::readlink(self, resolved, sizeof resolved - 1);
    if (length <= 0)
        return 1;
    resolved[length] = '\0';
    return Compare(resolved, withUsers, runs) && Compare(resolved, twoColumns, runs) ? 0 : 1;
}
