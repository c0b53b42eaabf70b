// A PSKC seed delivery of 10,000 KeyPackages under a passphrase (PBKDF2-
// HMAC-SHA256, 600,000 iterations, AES-128-CBC, HMAC-SHA256 MACs), written by
// python-pskc as a vendor would: the station's load (LoadSeedFile, every MAC
// checked and every seed decrypted into a table, the derivation counted once)
// against python-pskc's (PSKC(path), the key derived from the passphrase,
// every secret read). The goal: the station loads it in under 2 s.
//
// Each load runs in a process of its own, so that its peak memory (the
// child's maximum resident set, from wait4) is its own; its time is taken
// inside the process around the load alone (no start-up, no import), and the
// whole process's wall time is shown beside it. Median of the runs.
//
// Usage: bench_pskc_load [runs, default 5]
//        bench_pskc_load --load FILE PASSPHRASE   (the child: one load)
#include "Meters.h"
#include "seed/SeedFile.h"

#include <QCoreApplication>
#include <QFile>
#include <QTemporaryDir>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

constexpr int kTokens = 10'000;
constexpr int kIterations = 600'000;
const char kPassphrase[] = "vendor delivery 2026";

const char kMakeScript[] = R"(
import os, sys, pskc
document = pskc.PSKC()
for n in range(int(sys.argv[2])):
    key = document.add_key(id=str(n + 1), serial='BN%07d' % (n + 1), secret=os.urandom(20),
                           algorithm='urn:ietf:params:xml:ns:keyprov:pskc:totp',
                           response_length=6, response_encoding='DECIMAL')
    key.time_interval = 30
    key.algorithm_suite = 'SHA1'
document.encryption.setup_pbkdf2(sys.argv[3], iterations=int(sys.argv[4]), prf='hmac-sha256')
document.mac.setup(algorithm='hmac-sha256')
document.write(sys.argv[1])
# python-pskc 1.2 writes the PRF as the element's text but reads only its
# Algorithm attribute (RFC 8018's form): written so, both readers take it.
text = open(sys.argv[1]).read()
prf = 'http://www.w3.org/2001/04/xmldsig-more#hmac-sha256'
text = text.replace('<PRF>%s</PRF>' % prf, '<PRF Algorithm="%s"/>' % prf)
assert 'PRF Algorithm' in text
open(sys.argv[1], 'w').write(text)
)";

const char kReadScript[] = R"(
import sys, time
start = time.perf_counter()
import pskc
imported = time.perf_counter()
document = pskc.PSKC(sys.argv[1])
document.encryption.derive_key(sys.argv[2])
secrets = [key.secret for key in document.keys]
assert len(secrets) == int(sys.argv[3]) and all(secrets)
print('%.3f' % ((time.perf_counter() - imported) * 1000))
)";

struct ChildRun
{
    bool ok = false;
    double loadMs = 0;  // what the child measured around the load
    double wallMs = 0;  // the whole process
    double peakMiB = 0; // its maximum resident set
};

// Runs the program to its end, its standard output into a file; what it
// printed on its first line is the load's time.
ChildRun RunChild(const std::vector<std::string>& arguments, const std::string& outPath)
{
    ChildRun run;
    const auto start = BenchClock::now();
    const pid_t pid = ::fork();
    if (pid < 0)
        return run;
    if (pid == 0) {
        const int out = ::open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        if (out < 0 || ::dup2(out, STDOUT_FILENO) < 0)
            ::_exit(127);
        std::vector<char*> argv;
        for (const std::string& argument : arguments)
            argv.push_back(const_cast<char*>(argument.c_str()));
        argv.push_back(nullptr);
        ::execv(argv[0], argv.data());
        ::_exit(127);
    }
    int status = 0;
    struct rusage usage
    {};
    if (::wait4(pid, &status, 0, &usage) != pid)
        return run;
    run.wallMs = Ms(BenchClock::now() - start);
    run.peakMiB = static_cast<double>(usage.ru_maxrss) / 1024.0;
    QFile out(QString::fromStdString(outPath));
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0 || !out.open(QIODevice::ReadOnly))
        return run;
    run.loadMs = out.readLine().trimmed().toDouble(&run.ok);
    return run;
}

// The child: one load of the file, its time on standard output.
int LoadOnce(const QString& path, const QString& passphrase)
{
    PskcUnlock unlock;
    unlock.passphrase = passphrase;
    unlock.hasPassphrase = true;
    SeedFileOptions options;
    options.unlock = &unlock;
    SeedTable table;
    const auto start = BenchClock::now();
    const SeedFileResult result = LoadSeedFile(path, table, options);
    const double ms = Ms(BenchClock::now() - start);
    if (!result.loaded() || table.size() != size_t(kTokens)) {
        std::fprintf(stderr, "load failed: %s\n", qPrintable(result.message()));
        return 1;
    }
    std::printf("%.3f\n", ms);
    return 0;
}

struct Figures
{
    std::vector<double> loadMs, wallMs, peakMiB;
    void add(const ChildRun& run)
    {
        loadMs.push_back(run.loadMs);
        wallMs.push_back(run.wallMs);
        peakMiB.push_back(run.peakMiB);
    }
};

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    if (argc == 4 && std::string(argv[1]) == "--load")
        return LoadOnce(QString::fromLocal8Bit(argv[2]), QString::fromLocal8Bit(argv[3]));
    const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;

    QTemporaryDir folder;
    const std::string path = folder.filePath("delivery.pskc.xml").toStdString();
    const std::string out = folder.filePath("child.out").toStdString();
    const ChildRun made =
        RunChild({"/usr/bin/python3", "-c", kMakeScript, path, std::to_string(kTokens), kPassphrase,
                  std::to_string(kIterations)},
                 out);
    if (!QFile::exists(QString::fromStdString(path))) {
        std::fprintf(stderr, "python-pskc could not write the delivery (python3-pskc?)\n");
        return 1;
    }
    std::printf("delivery: %d KeyPackages, %lld bytes, PBKDF2-HMAC-SHA256 x %d, written by "
                "python-pskc in %.0f ms\n",
                kTokens, static_cast<long long>(QFile(QString::fromStdString(path)).size()),
                kIterations, made.wallMs);

    const std::string self = QCoreApplication::applicationFilePath().toStdString();
    Figures station, python;
    for (int run = 0; run < runs; ++run) {
        const ChildRun ours = RunChild({self, "--load", path, kPassphrase}, out);
        const ChildRun theirs = RunChild(
            {"/usr/bin/python3", "-c", kReadScript, path, kPassphrase, std::to_string(kTokens)},
            out);
        if (!ours.ok || !theirs.ok) {
            std::fprintf(stderr, "a load failed (station %d, python-pskc %d)\n", ours.ok,
                         theirs.ok);
            return 1;
        }
        station.add(ours);
        python.add(theirs);
    }
    std::printf("median of %d runs       load ms   process ms   peak RSS MiB\n", runs);
    std::printf("station LoadSeedFile  %9.1f   %10.1f   %12.1f\n", Median(station.loadMs),
                Median(station.wallMs), Median(station.peakMiB));
    std::printf("python-pskc           %9.1f   %10.1f   %12.1f\n", Median(python.loadMs),
                Median(python.wallMs), Median(python.peakMiB));
    std::printf("python-pskc / station: load time x%.1f, peak memory x%.1f\n",
                Median(python.loadMs) / Median(station.loadMs),
                Median(python.peakMiB) / Median(station.peakMiB));
    std::printf("goal: under 2000 ms: %s\n", Median(station.loadMs) < 2000 ? "met" : "NOT MET");
    return 0;
}
