/*
 * Runs a private pcscd for the test process. The constructor points the PC/SC client at a socket
 * in a per-process folder, then startDaemon picks free port pairs, writes a vpcd reader
 * configuration, spawns pcscd in its own mount namespace and polls until exactly the expected
 * readers are listed on ports that pcscd owns. Each slot pairs a VirtualToken with a VpcdLink on
 * that slot's port; insert and remove drive the link and then poll the card state. Every failure
 * goes through fail(), which collects the reasons, and the destructor drops the links before it
 * stops pcscd and deletes the folder.
 */
#include "PcscFixture.h"

#include "LocalPorts.h"

#include <PCSC/winscard.h>
#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <random>
#include <signal.h>
#include <spawn.h>
#include <sstream>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

// Passed to posix_spawnp, so the child inherits the whole environment, including
// PCSCLITE_CSOCK_NAME.
extern char** environ;

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

// Each attempt draws new ports, launches and waits up to START_TIMEOUT, so a start that keeps
// failing takes about six times that long.
constexpr int ATTEMPTS = 6; // port choices before giving up
constexpr auto START_TIMEOUT = 15s;
constexpr auto STOP_TIMEOUT = 5s;
constexpr uint16_t SYSTEM_VPCD_PORT = 35963; // and 35964: the system pcscd's readers
constexpr char DRIVER[] = "/usr/lib/pcsc/drivers/serial/libifdvpcd.so";

// Set by the constructor through exchange() and cleared by the destructor.
std::atomic<bool> g_fixtureAlive{false};

constexpr char FOLDER_PREFIX[] = "station-pcsc-";

// Folders of test processes that ended without cleaning up (killed by a
// timeout, say); their pcscd ended with them.
void RemoveStaleFolders(const fs::path& base)
{
    std::error_code error;
    // Errors are ignored: a base that cannot be read just yields no entries.
    for (const auto& entry : fs::directory_iterator(base, error)) {
        const std::string name = entry.path().filename().string();
        if (name.rfind(FOLDER_PREFIX, 0) != 0)
            continue;
        // For a folder named "station-pcsc-1234", pid is 1234. The folder is removed only when
        // kill(pid, 0) fails with ESRCH, meaning no such process exists; a live process, or EPERM
        // from another user's process, keeps it. A non-numeric suffix parses as 0 and is skipped.
        const long pid = std::strtol(name.c_str() + std::strlen(FOLDER_PREFIX), nullptr, 10);
        if (pid > 0 && kill(static_cast<pid_t>(pid), 0) != 0 && errno == ESRCH)
            fs::remove_all(entry.path(), error);
    }
}

// The folder of this process's private stack. Its path never changes: the
// PC/SC client reads the socket's path once per process.
const fs::path& StackFolder()
{
    // A function-local static, so stale folders are swept and the path is built only once per
    // process. A TMPDIR of 40 characters or more falls back to /tmp.
    static const fs::path folder = [] {
        const char* tmp = std::getenv("TMPDIR");
        const fs::path base = tmp != nullptr && std::strlen(tmp) < 40 ? tmp : "/tmp";
        RemoveStaleFolders(base);
        return base / (FOLDER_PREFIX + std::to_string(getpid()));
    }();
    return folder;
}

fs::path RunFolder()
{
    return StackFolder() / "run";
}

fs::path ConfigFolder()
{
    return StackFolder() / "reader.conf.d";
}

fs::path LogPath()
{
    return StackFolder() / "pcscd.log";
}

// The vpcd driver keeps one set of readers per loaded copy: a second entry on
// the same file takes over the first one's sockets. Each further pair gets a
// copy of its own (a distinct file, so the loader keeps them apart).
std::string DriverFor(int pair)
{
    // Pair 0 loads the installed driver. A copy is made only if it does not exist yet; a failed
    // copy is not reported, and the path is returned anyway.
    if (pair == 0)
        return DRIVER;
    const fs::path copy = StackFolder() / ("libifdvpcd-" + std::to_string(pair) + ".so");
    std::error_code error;
    if (!fs::exists(copy))
        fs::copy_file(DRIVER, copy, error);
    return copy.string();
}

bool PairIsFree(uint16_t base)
{
    // Rejects a pair that includes SYSTEM_VPCD_PORT, and needs both the even port and the one
    // after it to be free.
    return base != SYSTEM_VPCD_PORT && base + 1 != SYSTEM_VPCD_PORT && PortIsFree(base) &&
           PortIsFree(static_cast<uint16_t>(base + 1));
}

std::vector<std::string> ListedReaders()
{
    std::vector<std::string> names;
    SCARDCONTEXT context = 0;
    if (SCardEstablishContext(SCARD_SCOPE_SYSTEM, nullptr, nullptr, &context) != SCARD_S_SUCCESS)
        return names;
    // First call asks for the size of the multi-string, the second fills it. Names are read until
    // the empty name that ends the list; any failure gives an empty list.
    DWORD size = 0;
    if (SCardListReaders(context, nullptr, nullptr, &size) == SCARD_S_SUCCESS) {
        std::string multi(size, '\0');
        if (SCardListReaders(context, nullptr, multi.data(), &size) == SCARD_S_SUCCESS) {
            for (const char* name = multi.c_str(); *name != '\0'; name += std::strlen(name) + 1)
                names.emplace_back(name);
        }
    }
    SCardReleaseContext(context);
    return names;
}

// The card state of a reader: 1 present, 0 empty, -1 unknown (no reader, no service).
int CardState(const std::string& reader)
{
    SCARDCONTEXT context = 0;
    if (SCardEstablishContext(SCARD_SCOPE_SYSTEM, nullptr, nullptr, &context) != SCARD_S_SUCCESS)
        return -1;
    SCARD_READERSTATE state{};
    state.szReader = reader.c_str();
    // A timeout of 0 with SCARD_STATE_UNAWARE returns the current state at once instead of waiting
    // for a change.
    state.dwCurrentState = SCARD_STATE_UNAWARE;
    const LONG result = SCardGetStatusChange(context, 0, &state, 1);
    SCardReleaseContext(context);
    if (result != SCARD_S_SUCCESS || (state.dwEventState & SCARD_STATE_UNKNOWN))
        return -1;
    return (state.dwEventState & SCARD_STATE_PRESENT) ? 1 : 0;
}

bool Exited(pid_t pid)
{
    int status = 0;
    // WNOHANG returns at once; a true result reaps the child, so its pid must not be waited on
    // again.
    return waitpid(pid, &status, WNOHANG) == pid;
}

} // namespace

PcscFixture::PcscFixture(int readerPairs, std::string friendlyName)
    : m_friendlyName(std::move(friendlyName))
{
    // A second fixture records the failure and returns without starting pcscd.
    if (g_fixtureAlive.exchange(true)) {
        fail("only one PcscFixture may live in a process at a time");
        return;
    }
    // Must come before this process's first PC/SC call, since the client reads the socket path
    // once.
    setenv("PCSCLITE_CSOCK_NAME", (RunFolder() / "pcscd.comm").c_str(), 1);
    startDaemon(readerPairs);
}

PcscFixture::~PcscFixture()
{
    m_slots.clear(); // the links go first: they hold the tokens
    if (m_daemon > 0)
        killDaemon();
    std::error_code error;
    fs::remove_all(StackFolder(), error);
    g_fixtureAlive = false;
}

bool PcscFixture::fail(const std::string& reason)
{
    // Reasons pile up, separated by newlines. Returning false lets callers write "return
    // fail(...)".
    if (m_failure.empty())
        m_failure = reason;
    else
        m_failure += "\n" + reason;
    std::cerr << "PcscFixture: " << reason << std::endl;
    return false;
}

std::string PcscFixture::friendlyName(int pair) const
{
    // Pair 0 keeps the plain name; pair 1 gets " B", pair 2 " C", and so on.
    return pair == 0 ? m_friendlyName : m_friendlyName + " " + static_cast<char>('A' + pair);
}

std::string PcscFixture::readerName(int slot) const
{
    // Slot 3 is pair 1, odd, giving "Virtual PCD B 00 01" under the default name.
    return friendlyName(slot / 2) + (slot % 2 == 0 ? " 00 00" : " 00 01");
}

uint16_t PcscFixture::port(int slot) const
{
    const size_t pair = static_cast<size_t>(slot / 2);
    // With base port 20000 for pair 1, slot 3 is 20001. It is 0 while that pair has no port yet.
    return pair < m_basePorts.size() ? static_cast<uint16_t>(m_basePorts[pair] + slot % 2) : 0;
}

std::shared_ptr<VirtualToken> PcscFixture::token(int slot) const
{
    return slot >= 0 && static_cast<size_t>(slot) < m_slots.size() ? m_slots[slot].token : nullptr;
}

std::vector<std::string> PcscFixture::expectedReaders() const
{
    std::vector<std::string> names;
    for (int slot = 0; slot < readerCount(); ++slot)
        names.push_back(readerName(slot));
    return names;
}

std::string PcscFixture::daemonOutput() const
{
    std::ifstream log(LogPath());
    std::ostringstream text;
    text << log.rdbuf();
    return text.str();
}

void PcscFixture::choosePorts()
{
    // Static, so it is seeded once per process; mixing in the pid keeps concurrent test processes
    // from drawing the same sequence.
    static std::mt19937 random(static_cast<unsigned>(getpid()) ^
                               static_cast<unsigned>(std::random_device{}()));
    // Below the ephemeral ports (32768 on), where a connect to a port nobody
    // listens on could meet its own source port.
    std::uniform_int_distribution<int> evenPort(10000, 16380); // times two: 20000..32760
    // A nonzero base is kept while it is free and not taken by an earlier pair, which is how a
    // restart reuses its ports; a zero forces a draw.
    for (size_t pair = 0; pair < m_basePorts.size(); ++pair) {
        uint16_t& base = m_basePorts[pair];
        const auto takenByUs = [&](uint16_t candidate) {
            return std::count(m_basePorts.begin(), m_basePorts.begin() + pair, candidate) > 0;
        };
        while (base == 0 || takenByUs(base) || !PairIsFree(base))
            base = static_cast<uint16_t>(2 * evenPort(random));
    }
}

bool PcscFixture::startDaemon(int readerPairs)
{
    if (m_daemon > 0)
        return fail("startDaemon: pcscd is running already");
    // Checked before m_pairs changes, so a rejected call leaves the slots as they were.
    if (readerPairs < 1 || readerPairs > 8)
        return fail("startDaemon: 1 to 8 reader pairs");
    m_pairs = readerPairs;
    m_basePorts.resize(static_cast<size_t>(readerPairs), 0);
    // Resizing keeps the existing slots with their tokens; shrinking destroys the slots past the
    // new count, links included.
    m_slots.resize(static_cast<size_t>(2 * readerPairs));

    std::string problem;
    for (int attempt = 0; attempt < ATTEMPTS; ++attempt) {
        choosePorts();
        // A launch failure is not a port problem, so it ends at once without another attempt.
        if (!launch())
            return false;
        if (waitUntilReady(problem))
            break;
        killDaemon();
        // A port taken between our check and pcscd's bind: try other ports.
        std::fill(m_basePorts.begin(), m_basePorts.end(), 0);
    }
    // Still not running after the loop means every attempt failed; the last problem and pcscd's
    // log go into the reason.
    if (m_daemon <= 0)
        return fail("pcscd did not start: " + problem + "\n--- pcscd output ---\n" +
                    daemonOutput());

    // Puts back only tokens whose link was inserted when pcscd went down. A link is rebuilt when
    // its slot's port changed.
    for (size_t slot = 0; slot < m_slots.size(); ++slot) {
        Slot& s = m_slots[slot];
        if (s.token == nullptr || s.link == nullptr || !s.link->inserted())
            continue;
        if (s.link->port() != port(static_cast<int>(slot)))
            s.link = std::make_unique<VpcdLink>(*s.token, port(static_cast<int>(slot)));
        s.link->insert();
        if (!waitForCard(static_cast<int>(slot), true))
            return false;
    }
    return true;
}

bool PcscFixture::launch()
{
    std::error_code error;
    // The configuration folder is emptied so entries from an earlier pair count do not remain. The
    // old socket and pid file are removed so a stale socket is not mistaken for the new daemon.
    fs::create_directories(RunFolder(), error);
    fs::remove_all(ConfigFolder(), error);
    fs::create_directories(ConfigFolder(), error);
    fs::remove(RunFolder() / "pcscd.comm", error);
    fs::remove(RunFolder() / "pcscd.pid", error);
    if (!fs::is_directory(RunFolder()))
        return fail("cannot create " + RunFolder().string());
    // The daemon's socket folder, over which its private mount goes.
    if (!fs::is_directory("/run/pcscd") && !fs::create_directories("/run/pcscd", error))
        return fail("/run/pcscd does not exist and cannot be created (run as root once: "
                    "mkdir -p /run/pcscd)");

    std::ofstream config(ConfigFolder() / "vpcd");
    for (int pair = 0; pair < m_pairs; ++pair) {
        // For base 20000 the entry reads "DEVICENAME /dev/null:20000" and "CHANNELID 20000"; its
        // two readers are served on 20000 and 20001, as port() assumes.
        const unsigned base = m_basePorts[static_cast<size_t>(pair)];
        config << "FRIENDLYNAME \"" << friendlyName(pair) << "\"\n"
               << "DEVICENAME /dev/null:" << base << "\n"
               << "LIBPATH " << DriverFor(pair) << "\n"
               << "CHANNELID " << base << "\n\n";
    }
    config.close();
    // Checking the stream after close() also catches write errors that surfaced on flush.
    if (!config)
        return fail("cannot write the reader configuration in " + ConfigFolder().string());

    // pcsc-lite 1.9 serves a fixed socket folder: bind ours over it in a
    // mount namespace of the daemon's own. Without root, a user namespace
    // gives that namespace its own root. The daemon is told to end with the
    // thread that starts it, so a test that crashes leaves no pcscd behind.
    std::vector<std::string> arguments{"unshare", "-m"};
    if (geteuid() != 0)
        arguments.emplace_back("-r");
    // In the shell script, $0 is the run folder, $1 the configuration folder and $2 either
    // "--debug" or empty. An empty unquoted $2 expands to nothing. Each step execs the next, so
    // the spawned pid ends up being pcscd's own, and Exited, ListensOn and kill all act on that
    // pid.
    arguments.insert(arguments.end(),
                     {"setpriv", "--pdeathsig", "TERM", "sh", "-c",
                      "mount --bind \"$0\" /run/pcscd && exec pcscd -f -c \"$1\" $2",
                      RunFolder().string(), ConfigFolder().string(),
                      std::getenv("STATION_PCSCD_DEBUG") != nullptr ? "--debug" : ""});
    std::vector<char*> argv;
    for (auto& argument : arguments)
        argv.push_back(argument.data());
    argv.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // stdin reads /dev/null; stdout and stderr both append to the log that daemonOutput() returns.
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, LogPath().c_str(),
                                     O_WRONLY | O_CREAT | O_APPEND, 0644);
    posix_spawn_file_actions_adddup2(&actions, STDOUT_FILENO, STDERR_FILENO);
    pid_t pid = -1;
    const int result = posix_spawnp(&pid, "unshare", &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    // posix_spawnp returns its error number instead of setting errno.
    if (result != 0)
        return fail(std::string("cannot start unshare/pcscd: ") + std::strerror(result));
    m_daemon = pid;
    return true;
}

bool PcscFixture::waitUntilReady(std::string& problem)
{
    const auto deadline = std::chrono::steady_clock::now() + START_TIMEOUT;
    const std::vector<std::string> wanted = expectedReaders();
    // Polls every 20 ms. Success needs the listed readers to equal the expected ones exactly and
    // in order, so an extra or missing reader keeps it waiting until the deadline.
    while (std::chrono::steady_clock::now() < deadline) {
        if (Exited(m_daemon)) {
            // Exited has already reaped the process, so the pid is dropped here.
            m_daemon = -1;
            problem = "pcscd exited";
            return false;
        }
        std::vector<std::string> listed = ListedReaders();
        if (listed == wanted) {
            // Another process's reader on one of our ports would take our tokens.
            for (int slot = 0; slot < readerCount(); ++slot) {
                if (!ListensOn(m_daemon, port(slot))) {
                    problem = "port " + std::to_string(port(slot)) + " is not pcscd's";
                    return false;
                }
            }
            return true;
        }
        std::this_thread::sleep_for(20ms);
    }
    problem = "its readers were not listed within " +
              std::to_string(std::chrono::seconds(START_TIMEOUT).count()) +
              " s (did this process call PC/SC before it created the fixture?)";
    return false;
}

void PcscFixture::killDaemon()
{
    // SIGTERM first; after STOP_TIMEOUT, SIGKILL and a blocking waitpid to reap.
    kill(m_daemon, SIGTERM);
    const auto deadline = std::chrono::steady_clock::now() + STOP_TIMEOUT;
    while (!Exited(m_daemon)) {
        if (std::chrono::steady_clock::now() > deadline) {
            kill(m_daemon, SIGKILL);
            waitpid(m_daemon, nullptr, 0);
            break;
        }
        std::this_thread::sleep_for(10ms);
    }
    m_daemon = -1;
}

bool PcscFixture::stopDaemon()
{
    if (m_daemon <= 0)
        return fail("stopDaemon: pcscd is not running");
    killDaemon();
    return true;
}

bool PcscFixture::insert(int slot, std::shared_ptr<VirtualToken> token)
{
    if (slot < 0 || slot >= readerCount() || token == nullptr)
        return fail("insert: no slot " + std::to_string(slot) + " or no token");
    Slot& s = m_slots[static_cast<size_t>(slot)];
    // A new link is made only for a different token, a slot without a link, or a port that moved.
    // Otherwise the existing link is inserted again. Resetting first lifts the old token before a
    // new link opens on the same port.
    if (s.token != token || s.link == nullptr || s.link->port() != port(slot)) {
        s.link.reset(); // lifts the token that was there
        s.token = std::move(token);
        s.link = std::make_unique<VpcdLink>(*s.token, port(slot));
    }
    s.link->insert();
    return waitForCard(slot, true);
}

bool PcscFixture::remove(int slot)
{
    if (slot < 0 || slot >= readerCount())
        return fail("remove: no slot " + std::to_string(slot));
    Slot& s = m_slots[static_cast<size_t>(slot)];
    // A slot without a link is still waited on until its reader reports empty.
    if (s.link != nullptr)
        s.link->remove();
    return waitForCard(slot, false);
}

bool PcscFixture::waitForCard(int slot, bool present, std::chrono::milliseconds timeout)
{
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    const std::string reader = readerName(slot);
    // Polls every 10 ms. The unknown state (-1), for example when the reader is missing, never
    // matches, so such a wait ends at the deadline with a failure.
    int state = CardState(reader);
    while (state != (present ? 1 : 0)) {
        if (std::chrono::steady_clock::now() > deadline) {
            // What each side saw, so that a failure says where it stopped.
            const Slot& s = m_slots[static_cast<size_t>(slot)];
            std::string listed;
            for (const std::string& name : ListedReaders())
                listed += " \"" + name + "\"";
            return fail(
                "the reader \"" + reader + "\" did not become " + (present ? "occupied" : "empty") +
                " within " + std::to_string(timeout.count()) + " ms (card state " +
                std::to_string(state) + ", port " + std::to_string(port(slot)) + ", token link " +
                (s.link == nullptr     ? "none"
                 : s.link->connected() ? "connected"
                                       : "not connected") +
                ", readers listed:" + listed + ")\n--- pcscd output ---\n" + daemonOutput());
        }
        std::this_thread::sleep_for(10ms);
        state = CardState(reader);
    }
    return true;
}
