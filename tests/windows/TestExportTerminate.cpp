// The record writer killed at random moments, on Windows: the check of
// tests/seed/TestExportKill.cpp with TerminateProcess for SIGKILL. The test
// program starts itself as the writer ("--writer FOLDER ROUND"), which opens
// the export files (the same names every round, as a station restarted
// within the same second would) and appends records without end, writing
// the index of each record append() reported in all three files to its
// standard output, a pipe to the parent. The parent terminates it at a
// random moment of an append, waits for it, and reads what it reported
// before it died. After the last kill the station opens the files once more
// and appends a record. Then every record reported saved is whole in all
// three files, and every line of them is a whole record, there once: a line
// a killed writer tore was cut off, never ended, never glued to the next.
// Windows has no file size limit that stops a write inside a line, so every
// round is a kill, and the torn lines cut off are counted, not asked for:
// each line is one WriteFile, which a kill seldom cuts (under Wine never: it
// stops the writer with a signal, which waits for the write to end). The
// kills that land between the three files of an append are counted too.
//
// 200 kills here; STATION_KILL_ROUNDS for more or fewer. STATION_KILL_SEED
// repeats a run's moments (its seed is printed).
#include "ExportKillRecords.h"
#include "seed/ExportFiles.h"

#include <QDir>
#include <QTemporaryDir>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cwchar>
#include <gtest/gtest.h>
#include <numeric>
#include <random>
#include <string>
#include <vector>

#ifndef NOMINMAX
#define NOMINMAX
#endif
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>
// After windows.h, whose types it uses.
#include <shellapi.h>

namespace {

// The exit code TerminateProcess gives the writer: a writer that ended by
// itself ends with 3 to 6.
constexpr UINT kKilled = 0xDEAD;

// The writer: appends records until it is killed; writes the index of each
// record reported in all three files to its standard output. Never returns.
[[noreturn]] void WriteUntilKilled(const QString& folder, int round)
{
    const HANDLE pipe = ::GetStdHandle(STD_OUTPUT_HANDLE);
    if (pipe == nullptr || pipe == INVALID_HANDLE_VALUE)
        _exit(5);
    ExportFiles files(folder);
    if (files.open(kKillStart) != ExportFiles::OpenResult::Opened)
        _exit(3);
    for (int index = 0; index < kMaxRecordsPerRound; ++index) {
        if (!files.append(MakeRecord(round, index)).isEmpty())
            _exit(4);
        DWORD written = 0;
        if (!::WriteFile(pipe, &index, sizeof index, &written, nullptr) || written != sizeof index)
            _exit(5);
    }
    _exit(6);
}

// One argument of a command line, quoted as CommandLineToArgvW reads it.
std::wstring Quoted(const std::wstring& argument)
{
    std::wstring quoted = L"\"";
    size_t backslashes = 0;
    for (const wchar_t c : argument) {
        if (c == L'\\') {
            ++backslashes;
            continue;
        }
        quoted.append(c == L'"' ? 2 * backslashes + 1 : backslashes, L'\\');
        backslashes = 0;
        quoted += c;
    }
    quoted.append(2 * backslashes, L'\\');
    return quoted + L'"';
}

// A handle closed with its owner.
class Handle
{
public:
    Handle() = default;
    explicit Handle(HANDLE handle) : m_handle(handle) {}
    ~Handle() { reset(); }
    Handle(const Handle&) = delete;
    Handle& operator=(const Handle&) = delete;

    HANDLE get() const { return m_handle; }
    HANDLE* put()
    {
        reset();
        return &m_handle;
    }
    void reset()
    {
        if (m_handle != nullptr && m_handle != INVALID_HANDLE_VALUE)
            ::CloseHandle(m_handle);
        m_handle = nullptr;
    }

private:
    HANDLE m_handle = nullptr;
};

// The writer child of one round, terminated at the latest when the round
// ends: a failed check leaves no writer appending on its own.
class Writer
{
public:
    Writer() = default;
    ~Writer()
    {
        if (m_process.get() != nullptr &&
            ::WaitForSingleObject(m_process.get(), 0) == WAIT_TIMEOUT) {
            ::TerminateProcess(m_process.get(), kKilled);
            ::WaitForSingleObject(m_process.get(), 60000);
        }
    }
    Writer(const Writer&) = delete;
    Writer& operator=(const Writer&) = delete;

    // Starts this program as the writer of round in folder, its standard
    // output the write end of a new pipe, the one handle it inherits.
    // Returns the Win32 error, or 0.
    DWORD start(const QString& folder, int round)
    {
        SECURITY_ATTRIBUTES inheritable{sizeof inheritable, nullptr, TRUE};
        Handle writeEnd;
        if (!::CreatePipe(m_pipe.put(), writeEnd.put(), &inheritable, 0) ||
            !::SetHandleInformation(m_pipe.get(), HANDLE_FLAG_INHERIT, 0))
            return ::GetLastError();

        std::wstring program(32768, L'\0');
        const DWORD length = ::GetModuleFileNameW(nullptr, program.data(), DWORD(program.size()));
        if (length == 0 || length >= program.size())
            return length == 0 ? ::GetLastError() : ERROR_INSUFFICIENT_BUFFER;
        program.resize(length);
        std::wstring commandLine = Quoted(program) + L" --writer " +
                                   Quoted(QDir::toNativeSeparators(folder).toStdWString()) + L' ' +
                                   std::to_wstring(round);

        SIZE_T size = 0;
        ::InitializeProcThreadAttributeList(nullptr, 1, 0, &size);
        std::vector<char> attributes(size);
        const auto list = reinterpret_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(attributes.data());
        if (!::InitializeProcThreadAttributeList(list, 1, 0, &size))
            return ::GetLastError();
        HANDLE inherited = writeEnd.get();
        STARTUPINFOEXW startup{};
        startup.StartupInfo.cb = sizeof startup;
        startup.StartupInfo.dwFlags = STARTF_USESTDHANDLES;
        startup.StartupInfo.hStdOutput = inherited;
        startup.lpAttributeList = list;
        PROCESS_INFORMATION process{};
        const bool started =
            ::UpdateProcThreadAttribute(list, 0, PROC_THREAD_ATTRIBUTE_HANDLE_LIST, &inherited,
                                        sizeof inherited, nullptr, nullptr) &&
            ::CreateProcessW(program.c_str(), commandLine.data(), nullptr, nullptr, TRUE,
                             EXTENDED_STARTUPINFO_PRESENT, nullptr, nullptr, &startup.StartupInfo,
                             &process);
        const DWORD error = started ? 0 : ::GetLastError();
        ::DeleteProcThreadAttributeList(list);
        if (!started)
            return error;
        ::CloseHandle(process.hThread);
        *m_process.put() = process.hProcess;
        return 0;
    }

    // The next index the writer reported; false when the pipe is closed:
    // the writer is gone.
    bool read(int& index)
    {
        char* bytes = reinterpret_cast<char*>(&index);
        for (DWORD got = 0; got < sizeof index;) {
            DWORD count = 0;
            if (!::ReadFile(m_pipe.get(), bytes + got, DWORD(sizeof index) - got, &count,
                            nullptr) ||
                count == 0)
                return false;
            got += count;
        }
        return true;
    }

    void terminate() { ::TerminateProcess(m_process.get(), kKilled); }

    // Waits for the writer to end; its exit code, or false when it did not
    // end within a minute.
    bool wait(DWORD& exitCode)
    {
        return ::WaitForSingleObject(m_process.get(), 60000) == WAIT_OBJECT_0 &&
               ::GetExitCodeProcess(m_process.get(), &exitCode);
    }

private:
    Handle m_process;
    Handle m_pipe; // the read end
};

TEST(ExportTerminate, RecordsReportedSavedSurviveATerminateAtAnyMomentAndNoPieceIsLeft)
{
    const KillPlan plan = PlanKills(200);
    const int rounds = plan.rounds;
    ASSERT_GT(rounds, 0);
    ASSERT_LT(rounds, 10000);
    std::mt19937_64 random(plan.seed);
    const auto begin = std::chrono::steady_clock::now();

    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString folder = dir.filePath(QStringLiteral("Data"));
    const QString stem = QDir(folder).filePath(ExportFiles::FileStem(kKillStart));
    // Records reported saved per round, and one more round: the station
    // started once more after the last kill.
    std::vector<int> reported(size_t(rounds) + 1, 0);
    int tornTails = 0;
    for (int round = 0; round < rounds; ++round) {
        // The moment: after 1 to 4 records reported saved, in the next
        // append, at a random moment of it, up to 1.25 times as long as the
        // last one took (the first includes the writer's start), so kills
        // land in every step (a busy wait: nothing waits on time).
        const int before = 1 + int(random() % 4);
        Writer writer;
        const DWORD error = writer.start(folder, round);
        ASSERT_EQ(error, 0u) << "the writer could not be started";

        int index = -1;
        bool writerEnded = false;
        auto last = std::chrono::steady_clock::now();
        std::chrono::steady_clock::duration appendTime{};
        for (int n = 0; n < before; ++n) {
            if (!writer.read(index)) {
                writerEnded = true;
                break;
            }
            ++reported[round];
            const auto now = std::chrono::steady_clock::now();
            appendTime = now - last;
            last = now;
        }
        const auto moment =
            last + appendTime * std::uniform_real_distribution<double>(0, 1.25)(random);
        while (std::chrono::steady_clock::now() < moment) {
        }
        writer.terminate();
        DWORD exitCode = 0;
        ASSERT_TRUE(writer.wait(exitCode)) << "the writer did not end when terminated";
        while (writer.read(index))
            ++reported[round];
        ASSERT_FALSE(writerEnded) << "the writer ended by itself, exit code " << exitCode;
        ASSERT_EQ(exitCode, kKilled) << "the writer ended by itself, exit code " << exitCode;
        for (const char* suffix : kKillSuffixes)
            tornTails += !TornTail(stem + QLatin1String(suffix)).isEmpty();
    }

    int inFlight = 0;
    ASSERT_NO_FATAL_FAILURE(AppendOnceMoreAndCheck(folder, stem, rounds, reported, inFlight));
    const int saved = std::accumulate(reported.begin(), reported.end(), 0);
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count();
    std::printf("%d records reported saved over %d kills in %.1f s; %d torn lines cut off; %d "
                "lines of a record whole in its file when its writer was killed\n",
                saved, rounds, seconds, tornTails, inFlight);
}

} // namespace

// "--writer FOLDER ROUND": this program as a round's writer (read from the
// wide command line: the folder may hold any character). Else the tests.
int main(int argc, char** argv)
{
    int count = 0;
    LPWSTR* arguments = ::CommandLineToArgvW(::GetCommandLineW(), &count);
    if (arguments != nullptr && count == 4 && std::wcscmp(arguments[1], L"--writer") == 0)
        WriteUntilKilled(QString::fromWCharArray(arguments[2]),
                         int(std::wcstol(arguments[3], nullptr, 10)));
    ::LocalFree(arguments);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
