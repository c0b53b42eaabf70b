/*
 * Builds a throwaway PostgreSQL cluster in a temporary folder. The constructor prepares folders
 * owned by the postgres user, runs initdb through runAsPostgres and starts the server on a socket
 * folder, optionally also on a loopback port with retries, and then creates the database "tokens".
 * start and stop wrap pg_ctl and keep m_running up to date, which the destructor checks. psql and
 * psqlFile run the client against the string connection() builds.
 */
#include "PostgresFixture.h"

#include "ChildProgram.h"
#include "LocalPorts.h"

#include <QDir>
#include <QFile>
#include <pwd.h>
#include <random>
#include <sys/stat.h>
#include <unistd.h>

namespace {

const QString kBin = QStringLiteral("/usr/lib/postgresql/15/bin/");

QString DataFolder(const QTemporaryDir& folder)
{
    return folder.filePath(QStringLiteral("data"));
}

} // namespace

// The XXXXXX in the template is replaced with a unique suffix, and the folder is removed with the
// fixture.
PostgresFixture::PostgresFixture(Listen listen)
    : m_folder(QDir::tempPath() + QStringLiteral("/pg-XXXXXX"))
{
    if (!m_folder.isValid()) {
        fail("no temporary folder for the cluster: " + m_folder.errorString().toStdString());
        return;
    }
    const passwd* postgres = getpwnam("postgres");
    if (!postgres) {
        fail("no user postgres (Debian's postgresql-15 package makes it)");
        return;
    }
    // The postgres user walks into the folder and owns the cluster's data
    // and socket folders.
    const QByteArray top = QFile::encodeName(m_folder.path());
    const QByteArray data = QFile::encodeName(DataFolder(m_folder));
    const QByteArray socket = QFile::encodeName(socketFolder());
    // The top folder is 0755 so the postgres user can enter it; the data folder is private to
    // postgres, and the socket folder is readable by the test's user. The first failing step stops
    // the chain.
    if (chmod(top.constData(), 0755) != 0 || mkdir(data.constData(), 0700) != 0 ||
        mkdir(socket.constData(), 0755) != 0 ||
        chown(data.constData(), postgres->pw_uid, postgres->pw_gid) != 0 ||
        chown(socket.constData(), postgres->pw_uid, postgres->pw_gid) != 0) {
        fail("cannot prepare the cluster's folder " + top.toStdString());
        return;
    }
    // Trust authentication lets any local connection act as any role without a password, which the
    // user argument of connection() relies on.
    if (!runAsPostgres({kBin + QStringLiteral("initdb"), QStringLiteral("-D"), DataFolder(m_folder),
                        QStringLiteral("-U"), QStringLiteral("postgres"), QStringLiteral("-A"),
                        QStringLiteral("trust"), QStringLiteral("-E"), QStringLiteral("UTF8"),
                        QStringLiteral("--no-sync")}))
        return;
    if (listen == Listen::AlsoLoopback) {
        // A port taken between the check and the server's bind: another one.
        std::mt19937 random(std::random_device{}());
        std::uniform_int_distribution<int> port(20000, 32760); // below the ephemeral ports
        for (int attempt = 0; attempt < 6 && !m_running; ++attempt) {
            // Draws until a port looks free; the server's own bind can still fail, which costs one
            // attempt.
            do
                m_port = static_cast<uint16_t>(port(random));
            while (!PortIsFree(m_port));
            start();
        }
        if (!m_running)
            return;
        m_failure.clear();
    } else if (!start()) {
        return;
    }
    // Runs in the default "postgres" database, which always exists after initdb; psql's own reason
    // is passed on to fail().
    if (!psql(QStringLiteral("CREATE DATABASE tokens"), QStringLiteral("postgres")))
        fail(m_psqlFailure);
}

PostgresFixture::~PostgresFixture()
{
    // Immediate mode skips a clean shutdown, since the cluster is thrown away; the result is
    // ignored.
    if (m_running)
        runAsPostgres({kBin + QStringLiteral("pg_ctl"), QStringLiteral("-D"), DataFolder(m_folder),
                       QStringLiteral("-m"), QStringLiteral("immediate"), QStringLiteral("-w"),
                       QStringLiteral("stop")});
}

QString PostgresFixture::socketFolder() const
{
    return m_folder.filePath(QStringLiteral("socket"));
}

QString PostgresFixture::connection(const QString& database, const QString& user) const
{
    // The socket is named after the port the server listens on.
    const QString port = m_port != 0 ? QStringLiteral(" port=%1").arg(m_port) : QString();
    return QStringLiteral("host=%1%2 dbname=%3 user=%4").arg(socketFolder(), port, database, user);
}

QString PostgresFixture::tcpConnection(const QString& database, const QString& user) const
{
    return QStringLiteral("host=127.0.0.1 port=%1 dbname=%2 user=%3")
        .arg(m_port)
        .arg(database, user);
}

bool PostgresFixture::start()
{
    const QString listen = m_port != 0 ? QStringLiteral("127.0.0.1 -p %1").arg(m_port) : QString();
    const QString options = QStringLiteral("-k %1 -c listen_addresses=%2 -c max_connections=200")
                                .arg(socketFolder(), listen);
    // -w waits up to 120 s for the server to accept connections. The log lands in data/server.log,
    // which runAsPostgres adds to a failure.
    m_running =
        runAsPostgres({kBin + QStringLiteral("pg_ctl"), QStringLiteral("-D"), DataFolder(m_folder),
                       QStringLiteral("-l"), m_folder.filePath(QStringLiteral("data/server.log")),
                       QStringLiteral("-o"), options, QStringLiteral("-w"), QStringLiteral("-t"),
                       QStringLiteral("120"), QStringLiteral("start")});
    return m_running;
}

bool PostgresFixture::stop()
{
    const bool stopped =
        runAsPostgres({kBin + QStringLiteral("pg_ctl"), QStringLiteral("-D"), DataFolder(m_folder),
                       QStringLiteral("-m"), QStringLiteral("fast"), QStringLiteral("-w"),
                       QStringLiteral("-t"), QStringLiteral("120"), QStringLiteral("stop")});
    // If the stop fails, m_running stays true, so the destructor still attempts an immediate stop.
    m_running = !stopped;
    return stopped;
}

std::optional<QString> PostgresFixture::psql(const QString& sql, const QString& database,
                                             const QString& user)
{
    // -X skips psqlrc; -A and -t print bare values with no headers; ON_ERROR_STOP makes a failing
    // statement exit nonzero. "SELECT 1" gives "1" after trimming.
    ChildProgram process(QStringLiteral("/usr/bin/psql"),
                         {QStringLiteral("-X"), QStringLiteral("-q"), QStringLiteral("-A"),
                          QStringLiteral("-t"), QStringLiteral("-v"),
                          QStringLiteral("ON_ERROR_STOP=1"), QStringLiteral("-d"),
                          connection(database, user), QStringLiteral("-c"), sql});
    const int status = process.run();
    const QString output = QString::fromUtf8(process.output());
    if (status != 0) {
        psqlFailed("psql " + sql.toStdString() + " failed: " + process.startError().toStdString() +
                   QString::fromUtf8(process.errorOutput()).toStdString());
        return std::nullopt;
    }
    return output.trimmed();
}

bool PostgresFixture::psqlFile(const QString& path, const QString& database)
{
    ChildProgram process(QStringLiteral("/usr/bin/psql"),
                         {QStringLiteral("-X"), QStringLiteral("-q"), QStringLiteral("-v"),
                          QStringLiteral("ON_ERROR_STOP=1"), QStringLiteral("-d"),
                          connection(database), QStringLiteral("-f"), path});
    if (process.run() != 0)
        return psqlFailed("psql -f " + path.toStdString() +
                          " failed: " + process.startError().toStdString() +
                          QString::fromUtf8(process.errorOutput()).toStdString());
    return true;
}

bool PostgresFixture::runAsPostgres(const QStringList& command, QString* output)
{
    // The postgres user may not read the test's own working folder.
    ChildProgram process(
        QStringLiteral("/usr/sbin/runuser"),
        QStringList{QStringLiteral("-u"), QStringLiteral("postgres"), QStringLiteral("--")} +
            command,
        {}, m_folder.path());
    if (process.run() != 0) {
        // On failure, the server log, if it can be read, is added to the reason.
        QFile log(m_folder.filePath(QStringLiteral("data/server.log")));
        const QString logText =
            log.open(QIODevice::ReadOnly) ? QString::fromUtf8(log.readAll()) : QString();
        return fail(command.join(QLatin1Char(' ')).toStdString() + " failed (" +
                    process.startError().toStdString() + "):\n" +
                    QString::fromUtf8(process.output() + process.errorOutput()).toStdString() +
                    logText.toStdString());
    }
    // Standard output and error are joined and handed back only when the command succeeded.
    if (output)
        *output = QString::fromUtf8(process.output() + process.errorOutput());
    return true;
}
