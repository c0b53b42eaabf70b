// The Windows build's time per token under Wine against the Linux build's,
// on the same virtual token: `program --auto` on one reader, tokens
// presented one after another; per token, from the token's first command
// (READ INFO) to the program's event line, which it writes once the token's
// records are on disk. Under Wine the program reaches the token through
// Wine's WinSCard, the Debian 13 root's pcsc-lite and pcscd (2.3); on
// Linux through this machine's (1.9). Build the Windows programs first
// (./station windows).
//
//   build/release/bench/bench_windows_token_time [ROUNDS]
#include "CommandLineTokens.h"
#include "Meters.h"
#include "PcscFixture.h"
#include "RootPcscd.h"
#include "WindowsPrograms.h"
#include "token/TokenApdus.h"

#include <QCoreApplication>
#include <QTemporaryDir>
#include <cstdio>
#include <cstdlib>
#include <functional>

namespace {

struct Line
{
    std::unique_ptr<StationCommand> program;
    std::function<bool(std::shared_ptr<VirtualToken>)> present;
    std::function<bool()> lift;
};

// Per token, READ INFO to the event line, in milliseconds; empty when the
// line failed (said on stderr).
std::vector<double> Measure(const char* name, Line line, int rounds)
{
    std::vector<double> times;
    if (!line.program->waitForError("Watching ")) {
        std::fprintf(stderr, "%s: the line did not start: %s\n", name,
                     line.program->errorText().toUtf8().constData());
        return {};
    }
    for (int round = 0; round < rounds; ++round) {
        auto token = Token("BT" + std::to_string(10000 + round));
        const BenchClock::time_point presented = BenchClock::now();
        if (!line.present(token) || !line.program->waitForEvents(round + 1)) {
            std::fprintf(stderr, "%s: token %d was not programmed: %s\n", name, round,
                         line.program->errorText().toUtf8().constData());
            return {};
        }
        const BenchClock::time_point recorded = BenchClock::now();
        const auto readInfo = FirstCommandAt(*token, INS_READ_INFO, presented);
        if (!readInfo || line.program->events().last()["result"].toString() != "programmed") {
            std::fprintf(stderr, "%s: token %d failed\n", name, round);
            return {};
        }
        times.push_back(Ms(recorded - *readInfo));
        if (!line.lift())
            return {};
    }
    return times;
}

void Report(const char* name, const std::vector<double>& times)
{
    std::vector<double> sorted = times;
    std::sort(sorted.begin(), sorted.end());
    std::printf("%-8s %3zu tokens: median %7.1f ms, p90 %7.1f ms, max %7.1f ms\n", name,
                times.size(), Median(times), sorted.empty() ? 0.0 : sorted[sorted.size() * 9 / 10],
                Max(times));
}

} // namespace

int main(int argc, char** argv)
{
    PcscFixture pcsc(1); // before any PC/SC call of this process
    QCoreApplication app(argc, argv);
    const int rounds = argc > 1 ? std::atoi(argv[1]) : 20;
    if (!pcsc.ok() || rounds < 1)
        return 2;
    QString problem;
    if (WindowsProgram(QStringLiteral("token-station-cli"), &problem).isEmpty()) {
        std::fprintf(stderr, "%s\n", qPrintable(problem));
        return 2;
    }
    RootPcscd root;
    if (!root.ok())
        return 2;
    // The station makes its Data folder itself: under Wine, one this side
    // made reads as shared by every user.
    QTemporaryDir linuxData, windowsData(QDir::tempPath() + QStringLiteral("/station-wine-XXXXXX"));

    const QString reader = QString::fromStdString(pcsc.readerName(0));
    const std::vector<double> onLinux = Measure(
        "Linux",
        {std::make_unique<StationCommand>(
             QStringList{"program", "--auto", "--reader", reader, "--export", linuxData.path()}),
         [&](std::shared_ptr<VirtualToken> token) { return pcsc.insert(0, std::move(token)); },
         [&] { return pcsc.remove(0); }},
        rounds);
    const std::vector<double> underWine = Measure(
        "Wine",
        {WindowsStationCommand({"program", "--auto", "--reader", RootPcscd::readerName(0),
                                "--export", WindowsPath(windowsData.filePath("Data"))},
                               root.environment()),
         [&](std::shared_ptr<VirtualToken> token) { return root.insert(0, std::move(token)); },
         [&] { return root.remove(0); }},
        rounds);
    if (onLinux.empty() || underWine.empty())
        return 1;
    Report("Linux", onLinux);
    Report("Wine", underWine);
    std::printf("ratio Wine/Linux (medians): %.2f\n", Median(underWine) / Median(onLinux));
    return 0;
}
