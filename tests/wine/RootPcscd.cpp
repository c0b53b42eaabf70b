/*
 * Runs a pcscd inside the root through in-root, with a generated reader.conf.d entry for one vpcd
 * reader pair on two consecutive TCP ports, and keeps virtual tokens attached to those readers
 * through VpcdLink. The constructor makes the temporary folder and calls start(), which picks the
 * ports and hands over to launch() to write the config, spawn pcscd and wait for its socket and
 * both ports. Errors do not throw: fail() appends them to m_failure, so callers check ok() or a
 * method's false return. Links and tokens outlive stop(), and start() rebuilds the links only if
 * it has to move to new ports.
 */
#include "RootPcscd.h"

#include "LocalPorts.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <chrono>
#include <csignal>
#include <iostream>
#include <random>
#include <thread>

using namespace std::chrono_literals;

namespace {

// Covers launch()'s whole wait, from spawning the wrapper until the socket exists and both ports
// are taken.
constexpr auto START_TIMEOUT = 30s; // the root's mounts, then pcscd
constexpr char DRIVER[] = "/usr/lib/pcsc/drivers/serial/libifdvpcd.so"; // the root's

QString InRoot()
{
    return QStringLiteral(STATION_SOURCE_DIR "/scripts/windows/in-root");
}

// The pair is base for slot 0 and base + 1 for slot 1, so both must be free before pcscd is
// configured with base.
bool PairIsFree(uint16_t base)
{
    return PortIsFree(base) && PortIsFree(static_cast<uint16_t>(base + 1));
}

} // namespace

RootPcscd::RootPcscd() : m_folder(QDir::tempPath() + QStringLiteral("/station-root-pcsc-XXXXXX"))
{
    if (!m_folder.isValid()) {
        fail("no temporary folder: " + m_folder.errorString().toStdString());
        return;
    }
    QDir(m_folder.path()).mkpath(QStringLiteral("run"));
    QDir(m_folder.path()).mkpath(QStringLiteral("reader.conf.d"));
    start();
}

RootPcscd::~RootPcscd()
{
    // Links go first, so the token connections close while pcscd still runs; the daemon is reset
    // after them.
    for (auto& link : m_links)
        link.reset();
    m_daemon.reset(); // killed and waited for
}

bool RootPcscd::fail(const std::string& reason)
{
    // Failures accumulate: the first has no separator, each later one starts on a new line.
    m_failure += (m_failure.empty() ? "" : "\n") + reason;
    std::cerr << "RootPcscd: " << reason << std::endl;
    return false;
}

QString RootPcscd::readerName(int slot)
{
    // Any slot other than 0 gets the second reader's name.
    return slot == 0 ? QStringLiteral("Virtual PCD 00 00") : QStringLiteral("Virtual PCD 00 01");
}

QStringList RootPcscd::environment() const
{
    return {QStringLiteral("PCSCLITE_CSOCK_NAME=") + m_folder.filePath("run/pcscd.comm")};
}

std::string RootPcscd::output() const
{
    if (m_daemon == nullptr)
        return {};
    return (m_daemon->output() + m_daemon->errorOutput()).toStdString();
}

bool RootPcscd::launch()
{
    QFile config(m_folder.filePath(QStringLiteral("reader.conf.d/vpcd")));
    if (!config.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return fail("cannot write " + config.fileName().toStdString());
    // With m_basePort 20000 this writes DEVICENAME /dev/null:20000 and CHANNELID 20000; the wait
    // below expects the readers on 20000 and 20001.
    config.write(QStringLiteral("FRIENDLYNAME \"Virtual PCD\"\nDEVICENAME /dev/null:%1\n"
                                "LIBPATH %2\nCHANNELID %1\n")
                     .arg(m_basePort)
                     .arg(QLatin1String(DRIVER))
                     .toUtf8());
    config.close();
    // A socket left by an earlier pcscd would pass the existence check below before the new daemon
    // is ready.
    QFile::remove(m_folder.filePath(QStringLiteral("run/pcscd.comm")));
    // pcscd ends with this test, also when the test dies.
    m_daemon = std::make_unique<ChildProgram>(
        QStringLiteral("setpriv"),
        QStringList{"--pdeathsig", "TERM", InRoot(), "/usr/sbin/pcscd", "-f", "--disable-polkit",
                    "-c", m_folder.filePath(QStringLiteral("reader.conf.d"))},
        QStringList{QStringLiteral("STATION_PCSCD_DIR=") +
                    m_folder.filePath(QStringLiteral("run"))});
    if (!m_daemon->started())
        return fail("cannot start pcscd in the root: " + m_daemon->startError().toStdString());

    // Up: its socket is there and both readers listen on their ports.
    const auto deadline = ChildProgram::Clock::now() + START_TIMEOUT;
    const QString socket = m_folder.filePath(QStringLiteral("run/pcscd.comm"));
    while (!QFileInfo(socket).exists() || PortIsFree(m_basePort) ||
           PortIsFree(static_cast<uint16_t>(m_basePort + 1))) {
        if (!m_daemon->running() || ChildProgram::Clock::now() > deadline) {
            const std::string why =
                m_daemon->running() ? "did not make its readers in time" : "ended";
            m_daemon.reset();
            return fail("pcscd " + why + ":\n" + output());
        }
        // Polls roughly every 20 ms until the deadline or the daemon's exit.
        m_daemon->serve(ChildProgram::Clock::now() + 20ms);
    }
    return true;
}

bool RootPcscd::start()
{
    if (m_daemon != nullptr)
        return fail("start: pcscd is running already");
    // m_basePort is 0 on the first start; a later start keeps its ports unless something else has
    // taken either of them.
    if (m_basePort == 0 || !PairIsFree(m_basePort)) {
        // Below the ephemeral ports, where a connect to a port nobody listens
        // on could meet its own source port.
        std::mt19937 random(std::random_device{}());
        // Doubling keeps the base even: a draw of 10000 gives 20000, a draw of 16380 gives 32760,
        // so the pair always lies within 20000 to 32761.
        std::uniform_int_distribution<int> evenPort(10000, 16380);
        do
            m_basePort = static_cast<uint16_t>(2 * evenPort(random));
        while (!PairIsFree(m_basePort));
        // Existing links still point at the old ports; each is rebuilt on the new one and
        // re-inserted if its token was inserted.
        for (int slot = 0; slot < 2; ++slot)
            if (m_links[slot] != nullptr) {
                const bool inserted = m_links[slot]->inserted();
                m_links[slot] = std::make_unique<VpcdLink>(*m_tokens[slot], m_basePort + slot);
                if (inserted)
                    m_links[slot]->insert();
            }
    }
    return launch();
}

bool RootPcscd::stop()
{
    if (m_daemon == nullptr)
        return fail("stop: pcscd is not running");
    m_daemon->signal(SIGTERM);
    // The daemon is reset whatever happens; only a daemon that actually ended counts as success.
    m_daemon->finish(10s); // its status is SIGTERM's
    const bool ended = !m_daemon->running();
    m_daemon.reset();
    return ended || fail("pcscd did not end on SIGTERM");
}

bool RootPcscd::insert(int slot, std::shared_ptr<VirtualToken> token)
{
    // Only slots 0 and 1 exist.
    if (slot < 0 || slot > 1 || token == nullptr)
        return fail("insert: no slot " + std::to_string(slot) + " or no token");
    // The old link is closed before its replacement connects to the same port.
    m_links[slot].reset(); // lifts the token that was there
    m_tokens[slot] = std::move(token);
    m_links[slot] = std::make_unique<VpcdLink>(*m_tokens[slot], m_basePort + slot);
    m_links[slot]->insert();
    // Polls every 5 ms for up to 20 s; pcscd's output goes into the failure to show why the reader
    // did not connect.
    const auto deadline = ChildProgram::Clock::now() + 20s;
    while (!m_links[slot]->connected()) {
        if (ChildProgram::Clock::now() > deadline)
            return fail("the reader of slot " + std::to_string(slot) +
                        " did not take the token:\n" + output());
        std::this_thread::sleep_for(5ms);
    }
    return true;
}

bool RootPcscd::remove(int slot)
{
    if (slot < 0 || slot > 1 || m_links[slot] == nullptr)
        return fail("remove: no token on slot " + std::to_string(slot));
    // The link stays in m_links after removal, so start() can still rebuild it with its inserted
    // state.
    m_links[slot]->remove();
    const auto deadline = ChildProgram::Clock::now() + 20s;
    while (m_links[slot]->connected()) {
        if (ChildProgram::Clock::now() > deadline)
            return fail("the token of slot " + std::to_string(slot) + " was not lifted");
        std::this_thread::sleep_for(5ms);
    }
    return true;
}
