// A record writer killed at random moments. A child process opens the export
// files (the same names every round, as a station restarted within the same
// second would) and appends records without end, telling the parent over a
// pipe each record that append reported in all three files. The parent kills
// it with SIGKILL at a random moment, or (every other round) lets it die of
// the file size limit at a random byte of a line, which tears that line
// every time. After the last kill the station opens the files once more and
// appends a record. Then every record reported saved is whole in all three
// files, and every line of them is a whole record: the torn line of each
// killed writer was cut off, never ended, never glued to the next. The only
// line not reported is that of the record being written at the kill, whole
// in the files written before it. The moments are random; the check holds
// every time.
//
// 50 kills here; STATION_KILL_ROUNDS=1000 for more (README, Tests).
// STATION_KILL_SEED repeats a run's moments (its seed is printed). The
// records and the check of the files are ExportKillRecords.h's, shared with
// the Windows test (tests/windows/TestExportTerminate.cpp).
#include "ExportKillRecords.h"
#include "seed/ExportFiles.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <chrono>
#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <gtest/gtest.h>
#include <numeric>
#include <random>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

// The child: appends records until it is killed; writes the index of each
// record reported in all three files to the pipe. With a size limit, it dies
// of the write that takes a file past it (SIGXFSZ, as from the system), after
// that write put the line's first bytes in the file. Never returns.
[[noreturn]] void WriteUntilKilled(const QString& folder, int round, int pipe, rlim_t sizeLimit)
{
    if (sizeLimit > 0) {
        const rlimit noCore{0, 0};
        const rlimit limit{sizeLimit, sizeLimit};
        if (setrlimit(RLIMIT_CORE, &noCore) != 0 || setrlimit(RLIMIT_FSIZE, &limit) != 0 ||
            std::signal(SIGXFSZ, SIG_DFL) == SIG_ERR)
            _exit(7);
    }
    ExportFiles files(folder);
    if (files.open(kKillStart) != ExportFiles::OpenResult::Opened)
        _exit(3);
    for (int index = 0; index < kMaxRecordsPerRound; ++index) {
        if (!files.append(MakeRecord(round, index)).isEmpty())
            _exit(4);
        if (write(pipe, &index, sizeof index) != sizeof index)
            _exit(5);
    }
    _exit(6);
}

TEST(ExportKill, RecordsReportedSavedSurviveAKillAtAnyMomentAndNoPieceIsLeft)
{
    const KillPlan plan = PlanKills(50);
    const int rounds = plan.rounds;
    ASSERT_GT(rounds, 0);
    ASSERT_LT(rounds, 10000);
    std::mt19937_64 random(plan.seed);

    QTemporaryDir dir;
    const QString folder = dir.filePath(QStringLiteral("Data"));
    const QString stem = QDir(folder).filePath(ExportFiles::FileStem(kKillStart));
    // Records reported saved per round, and one more round: the station
    // started once more after the last kill.
    std::vector<int> reported(size_t(rounds) + 1, 0);
    // Where the azure file's whole lines end, after each kill.
    qint64 azureEnd = qint64(std::strlen(kExportAzureHeader));
    int tornTails = 0;
    for (int round = 0; round < rounds; ++round) {
        // The moment: after 1 to 4 records reported saved, in the next
        // append. Even rounds: SIGKILL at a random moment of it, up to 1.25
        // times as long as the last one took, so kills land in every step
        // (a busy wait: nothing waits on time); few land inside a write, the
        // syncs take far longer. Odd rounds: the writer dies inside its write
        // of the azure line, at a random byte of it (the file size limit
        // stops the write there): every one of them leaves a torn line.
        const int before = 1 + int(random() % 4);
        const bool tearing = round % 2 == 1;
        qint64 limit = azureEnd;
        for (int index = 0; index < before; ++index)
            limit += LineOf(MakeRecord(round, index), 0).size() + 1;
        const qint64 line = LineOf(MakeRecord(round, before), 0).size() + 1;
        limit += 1 + qint64(random() % uint64_t(line - 1));

        int fds[2];
        ASSERT_EQ(pipe(fds), 0);
        const pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            close(fds[0]);
            WriteUntilKilled(folder, round, fds[1], tearing ? rlim_t(limit) : 0);
        }
        close(fds[1]);

        int index = -1;
        bool childEnded = false;
        auto last = std::chrono::steady_clock::now();
        std::chrono::steady_clock::duration appendTime{};
        for (int n = 0; n < before; ++n) {
            if (read(fds[0], &index, sizeof index) != sizeof index) {
                childEnded = true;
                break;
            }
            ++reported[round];
            const auto now = std::chrono::steady_clock::now();
            appendTime = now - last;
            last = now;
        }
        if (!tearing) {
            const auto moment =
                last + appendTime * std::uniform_real_distribution<double>(0, 1.25)(random);
            while (std::chrono::steady_clock::now() < moment) {
            }
            kill(child, SIGKILL);
        }
        int status = 0;
        ASSERT_EQ(waitpid(child, &status, 0), child);
        while (read(fds[0], &index, sizeof index) == sizeof index)
            ++reported[round];
        close(fds[0]);
        ASSERT_FALSE(childEnded) << "the writer ended by itself, status " << status;
        ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == (tearing ? SIGXFSZ : SIGKILL))
            << "the writer ended by itself, status " << status;
        if (tearing) {
            EXPECT_EQ(FileSize(stem + QLatin1String(kKillSuffixes[0])), limit)
                << "the writer died elsewhere than inside the azure line";
        }
        for (const char* suffix : kKillSuffixes)
            tornTails += !TornTail(stem + QLatin1String(suffix)).isEmpty();
        azureEnd = FileSize(stem + QLatin1String(kKillSuffixes[0])) -
                   TornTail(stem + QLatin1String(kKillSuffixes[0])).size();
    }

    int inFlight = 0;
    ASSERT_NO_FATAL_FAILURE(AppendOnceMoreAndCheck(folder, stem, rounds, reported, inFlight));
    const int saved = std::accumulate(reported.begin(), reported.end(), 0);
    std::printf("%d records reported saved over %d kills; %d torn lines cut off; %d lines of a "
                "record whole in its file when its writer was killed\n",
                saved, rounds, tornTails, inFlight);
}

} // namespace
