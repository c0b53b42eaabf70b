// PostgresFixture for the Windows build's tests: under Wine, the server is the
// one the Linux test that runs them started (tests/wine), on the loopback
// port it names in STATION_TEST_POSTGRES_PORT. Statements go through the
// Windows libpq, as the station's own do; the server cannot be stopped from
// here.
#include "PostgresFixture.h"

#include <QFile>
#include <libpq-fe.h>
#include <memory>

PostgresFixture::PostgresFixture(Listen)
{
    bool number = false;
    m_port =
        static_cast<uint16_t>(qEnvironmentVariableIntValue("STATION_TEST_POSTGRES_PORT", &number));
    if (!number || m_port == 0)
        fail("STATION_TEST_POSTGRES_PORT names no server: these tests run from the Linux "
             "test that starts one (test_windows_journal)");
}

PostgresFixture::~PostgresFixture() = default;

QString PostgresFixture::socketFolder() const
{
    return QStringLiteral("127.0.0.1");
}

QString PostgresFixture::connection(const QString& database, const QString& user) const
{
    return tcpConnection(database, user);
}

QString PostgresFixture::tcpConnection(const QString& database, const QString& user) const
{
    return QStringLiteral("host=127.0.0.1 port=%1 dbname=%2 user=%3")
        .arg(m_port)
        .arg(database, user);
}

bool PostgresFixture::stop()
{
    return fail("the server is the Linux test's: it cannot be stopped from under Wine");
}

bool PostgresFixture::start()
{
    return fail("the server is the Linux test's: it cannot be started from under Wine");
}

std::optional<QString> PostgresFixture::psql(const QString& sql, const QString& database,
                                             const QString& user)
{
    const std::unique_ptr<PGconn, decltype(&PQfinish)> connection(
        PQconnectdb(this->connection(database, user).toUtf8().constData()), &PQfinish);
    if (PQstatus(connection.get()) != CONNECTION_OK) {
        psqlFailed("cannot connect: " + std::string(PQerrorMessage(connection.get())));
        return std::nullopt;
    }
    const std::unique_ptr<PGresult, decltype(&PQclear)> result(
        PQexec(connection.get(), sql.toUtf8().constData()), &PQclear);
    const ExecStatusType status = PQresultStatus(result.get());
    if (status != PGRES_COMMAND_OK && status != PGRES_TUPLES_OK) {
        psqlFailed(sql.toStdString() + " failed: " + PQresultErrorMessage(result.get()));
        return std::nullopt;
    }
    // As psql -A -t prints it: fields joined by |, a row a line.
    QStringList rows;
    for (int row = 0; row < PQntuples(result.get()); ++row) {
        QStringList fields;
        for (int field = 0; field < PQnfields(result.get()); ++field)
            fields << QString::fromUtf8(PQgetvalue(result.get(), row, field));
        rows << fields.join(QLatin1Char('|'));
    }
    return rows.join(QLatin1Char('\n'));
}

bool PostgresFixture::psqlFile(const QString& path, const QString& database)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return psqlFailed("cannot read " + path.toStdString());
    return psql(QString::fromUtf8(file.readAll()), database).has_value();
}
