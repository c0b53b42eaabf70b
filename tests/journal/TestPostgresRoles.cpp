// The least-privilege set-up of packaging/token-station-journal.sql: a
// station records and finishes attempts and nothing more; the exporter reads.
#include "PostgresJournalTest.h"
#include "journal/PostgresSchema.h"

#include <QFile>

namespace {

// Loads the packaged set-up file into the test's database, then makes sure two login roles exist:
// station_pc12, a member of token_station, and export_admin, a member of token_exporter.
class PostgresRolesTest : public PostgresJournalTest
{
protected:
    void SetUp() override
    {
        PostgresJournalTest::SetUp();
        // An ASSERT in the base SetUp only returns from that function, so this check stops here if
        // the server or database could not be made ready.
        ASSERT_FALSE(HasFatalFailure());
        ASSERT_TRUE(server()->psqlFile(QStringLiteral(SCHEMA_SQL), database()))
            << server()->failure();
        // Login roles are the cluster's; the first test makes them.
        ASSERT_TRUE(server()->psql(
            QStringLiteral("DO $$ BEGIN IF NOT EXISTS (SELECT 1 FROM pg_roles WHERE rolname = "
                           "'station_pc12') THEN CREATE ROLE station_pc12 LOGIN IN ROLE "
                           "token_station; CREATE ROLE export_admin LOGIN IN ROLE "
                           "token_exporter; END IF; END $$"),
            database()))
            << server()->failure();
    }

    // Whether sql, run as user, is refused for want of a privilege.
    bool refused(const QString& sql, const QString& user)
    {
        PostgresFixture& pg = *server();
        // Any failure to run the statement counts as refused; a value means psql ran it.
        const bool ran = pg.psql(sql, database(), user).has_value();
        return !ran;
    }
};

// The text a station uses to create its tables must appear word for word in the packaged file, so
// the two cannot drift apart.
TEST_F(PostgresRolesTest, PostgresPackagedSchemaIsTheStationsOwn)
{
    QFile file(QStringLiteral(SCHEMA_SQL));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_TRUE(file.readAll().contains(kPostgresSchema))
        << "the packaged tables differ from those a station creates";
}

TEST_F(PostgresRolesTest, PostgresStationRoleRecordsAndFinishesOnly)
{
    // The station role must be enough for every journal call a station makes: begin, finish, last
    // programmed, unfinished and list.
    auto journal = open(QStringLiteral("pc12"), QStringLiteral("station_pc12"));
    ASSERT_TRUE(journal);
    JournalAttempt attempt = Attempt("TK0600");
    attempt.sealedSeed = "sealed";
    const JournalResult<qint64> begun = journal->beginWriting(attempt);
    ASSERT_TRUE(begun.ok()) << begun.error().toStdString();
    ASSERT_TRUE(journal->finish(begun.value(), AttemptState::Programmed, {}, {}).ok());
    ASSERT_TRUE(journal->lastProgrammedBy(QStringLiteral("TK0600")).ok());
    ASSERT_TRUE(journal->unfinished().ok());
    ASSERT_TRUE(journal->list(std::nullopt, {}).ok());

    const QString station = QStringLiteral("station_pc12");
    // Direct SQL is refused: deleting, changing a serial or a sealed seed, reading sealed seeds
    // back, truncating, dropping, and changing the schema version. The station writes its sealed
    // seed through beginWriting and cannot read it afterwards.
    for (const char* sql :
         {"DELETE FROM attempts", "UPDATE attempts SET serial = 'TK9999'",
          "UPDATE attempts SET sealed_seed = 'x'", "SELECT sealed_seed FROM attempts",
          "TRUNCATE attempts", "DROP TABLE attempts", "UPDATE journal_schema SET version = 3"})
        EXPECT_TRUE(refused(QString::fromLatin1(sql), station)) << sql;

    // The exporter reads the sealed seeds, and changes nothing.
    const auto sealed =
        server()->psql(QStringLiteral("SELECT encode(sealed_seed, 'escape') FROM attempts"),
                       database(), QStringLiteral("export_admin"));
    // encode with 'escape' turns the bytea into text, so the seed written as "sealed" reads back
    // as that word.
    ASSERT_TRUE(sealed) << server()->failure();
    EXPECT_EQ(*sealed, QStringLiteral("sealed"));
    EXPECT_TRUE(refused(QStringLiteral("UPDATE attempts SET state = 'failed'"),
                        QStringLiteral("export_admin")));
}

// The bare database's name is built from the test database's name. CREATE on public is revoked in
// that database, not the test one, so station_pc12 cannot create the tables there.
TEST_F(PostgresRolesTest, PostgresStationWithoutTablesOrNewerOnesIsRefused)
{
    // A database without the tables, where the station may not create them.
    ASSERT_TRUE(server()->psql(QStringLiteral("CREATE DATABASE bare_%1").arg(database()),
                               QStringLiteral("postgres")));
    ASSERT_TRUE(server()->psql(QStringLiteral("REVOKE CREATE ON SCHEMA public FROM PUBLIC"),
                               QStringLiteral("bare_%1").arg(database())));
    auto bare =
        PostgresJournal::open(server()->connection(QStringLiteral("bare_%1").arg(database()),
                                                   QStringLiteral("station_pc12")),
                              QStringLiteral("pc12"));
    ASSERT_FALSE(bare.ok());
    EXPECT_TRUE(bare.error().contains(QStringLiteral("has no tables and this station cannot "
                                                     "create them")))
        << bare.error().toStdString();

    // Version 3 is above what this station supports, so opening the otherwise valid journal is
    // refused as newer.
    ASSERT_TRUE(
        server()->psql(QStringLiteral("UPDATE journal_schema SET version = 3"), database()));
    auto newer = PostgresJournal::open(connection(), QStringLiteral("pc12"));
    ASSERT_FALSE(newer.ok());
    EXPECT_TRUE(newer.error().contains(QStringLiteral("written by a newer station")))
        << newer.error().toStdString();
}

// A journal of the first version, as administrators set it up before the
// key check value: the station refuses it with what to do, and the same
// set-up file run again brings it up to date, keeping its attempts.
TEST_F(PostgresRolesTest, PostgresJournalOfTheFirstVersionIsBroughtUpToDateByTheSetUpFile)
{
    // Sets the test database back to the first version: an old attempt from another station, no
    // key_check column, and version 1.
    ASSERT_TRUE(server()->psql(
        QStringLiteral("INSERT INTO attempts (time, reader, serial, settings, export_files, "
                       "state, reason, station, writer_pid) VALUES (now(), 'Reader', 'OLD001', "
                       "'SHA1', '{}', 'programmed', '', 'pc01', 1); "
                       "ALTER TABLE attempts DROP COLUMN key_check; "
                       "UPDATE journal_schema SET version = 1"),
        database()));
    // The refusal names the set-up file, which is what the administrator runs to bring the journal
    // up to date.
    auto older = PostgresJournal::open(connection(), QStringLiteral("pc12"));
    ASSERT_FALSE(older.ok());
    EXPECT_TRUE(older.error().contains(QStringLiteral("token-station-journal.sql")))
        << older.error().toStdString();

    // Running the same file again on the existing version-1 database succeeds, and the station
    // then opens the journal.
    ASSERT_TRUE(server()->psqlFile(QStringLiteral(SCHEMA_SQL), database())) << server()->failure();
    auto opened = PostgresJournal::open(connection(), QStringLiteral("pc12"));
    ASSERT_TRUE(opened.ok()) << opened.error().toStdString();
    JournalAttempt attempt;
    attempt.reader = QStringLiteral("Reader");
    attempt.serialNumber = QStringLiteral("NEW001");
    attempt.settings = QStringLiteral("SHA1");
    attempt.keyCheck = QStringLiteral("906C67");
    ASSERT_TRUE(opened.value()->beginWriting(attempt).ok());
    const auto listed = opened.value()->list(std::nullopt, {});
    ASSERT_TRUE(listed.ok()) << listed.error().toStdString();
    // The old attempt is listed first with an empty check value, and the new one keeps its own.
    ASSERT_EQ(listed.value().size(), 2);
    EXPECT_EQ(listed.value()[0].serialNumber, QStringLiteral("OLD001"));
    EXPECT_EQ(listed.value()[0].keyCheck, QString());
    EXPECT_EQ(listed.value()[1].keyCheck, QStringLiteral("906C67"));
}

} // namespace
