// The fleet's PostgreSQL journal in the Windows build: the journal's own
// tests (test_journal_postgres.exe) under Wine, reaching a server started
// here through the Windows libpq on the loopback. The case of a server that
// goes away and comes back stops and starts the server, which the Windows
// program cannot do to this side's: the Linux build runs it.
#include "ChildProgram.h"
#include "PostgresFixture.h"
#include "WindowsPrograms.h"

#include <gtest/gtest.h>

TEST(WindowsJournal, ThePostgresJournalsTestsPassThroughTheWindowsLibpq)
{
    QString problem;
    const QString program = WindowsProgram(QStringLiteral("test_journal_postgres"), &problem);
    ASSERT_FALSE(program.isEmpty()) << problem.toStdString();
    PostgresFixture postgres(PostgresFixture::Listen::AlsoLoopback);
    ASSERT_TRUE(postgres.ok()) << postgres.failure();

    ChildProgram tests(InRoot(),
                       {QStringLiteral("--wine"), program,
                        QStringLiteral("--gtest_filter=-*ServerAwayRefusesAndComesBackByItself")},
                       {QStringLiteral("STATION_TEST_POSTGRES_PORT=%1").arg(postgres.port())});
    const int status = tests.run(std::chrono::minutes(4));
    const QString output = QString::fromUtf8(tests.output() + tests.errorOutput());
    EXPECT_EQ(status, 0) << output.toStdString();
    EXPECT_TRUE(output.contains(QLatin1String("[  PASSED  ] 9 tests."))) << output.toStdString();
}
