// The Windows console program, token-station-cli.exe, under the Debian 13
// root's Wine: it reaches the virtual tokens only through Wine's WinSCard,
// the root's pcsc-lite and vpcd, and a PostgreSQL server only through the
// Windows libpq, over the loopback.
#include "CommandLineTokens.h"
#include "FleetKey.h"
#include "PostgresFixture.h"
#include "RootPcscd.h"
#include "WindowsPrograms.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <map>

namespace {

class WindowsConsoleTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        QString problem;
        ASSERT_FALSE(WindowsProgram(QStringLiteral("token-station-cli"), &problem).isEmpty())
            << problem.toStdString();
        ASSERT_TRUE(pcsc.ok()) << pcsc.failure();
        ASSERT_TRUE(folder.isValid());
    }

    QString path(const QString& name) const { return folder.filePath(name); }
    QString windowsPath(const QString& name) const { return WindowsPath(path(name)); }

    std::unique_ptr<StationCommand> run(const QStringList& arguments)
    {
        return WindowsStationCommand(arguments, pcsc.environment());
    }

    // serial number -> seed bytes, from the one .b32.csv file of a folder.
    std::map<QString, std::vector<uint8_t>> records(const QString& name) const
    {
        std::map<QString, std::vector<uint8_t>> seeds;
        const QDir dir(path(name));
        const QStringList files = dir.entryList({"*.b32.csv"}, QDir::Files);
        EXPECT_EQ(files.size(), 1) << dir.path().toStdString();
        QFile file(dir.filePath(files.value(0)));
        if (!file.open(QIODevice::ReadOnly))
            return seeds;
        for (const QString& line :
             QString::fromUtf8(file.readAll()).split("\r\n", Qt::SkipEmptyParts))
            seeds[line.section(',', 0, 0)] = SeedBytes(line.section(',', 1));
        return seeds;
    }

    RootPcscd pcsc;
    QTemporaryDir folder{QDir::tempPath() + QStringLiteral("/station-wine-XXXXXX")};
};

// Two readers, two tokens, one run of program --auto into a fleet's
// PostgreSQL journal with the seeds sealed: each token holds the seed its
// export files record, the journal lists both, and export reads the sealed
// vault back with the same seeds.
TEST_F(WindowsConsoleTest, ProgramsTwoTokensIntoTheFleetsJournalAndVault)
{
    PostgresFixture postgres(PostgresFixture::Listen::AlsoLoopback);
    ASSERT_TRUE(postgres.ok()) << postgres.failure();
    ASSERT_EQ(MakeFleetKey(folder.path()), QString());
    const QString journal = postgres.tcpConnection();

    auto program = run({"program", "--auto", "--reader", RootPcscd::readerName(0), "--reader",
                        RootPcscd::readerName(1), "--journal", journal, "--seal-to",
                        windowsPath("cert.pem"), "--export", windowsPath("data")});
    for (int slot = 0; slot < 2; ++slot)
        ASSERT_TRUE(program->waitForError("Watching " + RootPcscd::readerName(slot)))
            << program->errorText().toStdString();
    const std::map<QString, std::shared_ptr<VirtualToken>> tokens{{"WN0001", Token("WN0001")},
                                                                  {"WN0002", Token("WN0002")}};
    ASSERT_TRUE(pcsc.insert(0, tokens.at("WN0001"))) << pcsc.failure();
    ASSERT_TRUE(pcsc.insert(1, tokens.at("WN0002"))) << pcsc.failure();
    ASSERT_TRUE(program->waitForEvents(2)) << program->errorText().toStdString();
    for (const QJsonObject& event : program->events())
        EXPECT_EQ(event["result"].toString(), "programmed") << program->output().toStdString();
    // Ctrl+C: Wine hands the terminal's interrupt to the console handler.
    program->interrupt();
    EXPECT_EQ(program->finish(), 0) << program->errorText().toStdString();
    EXPECT_TRUE(program->errorText().contains("Stopping"));

    const auto recorded = records(QStringLiteral("data"));
    ASSERT_EQ(recorded.size(), 2u);
    for (const auto& [serial, token] : tokens) {
        ASSERT_EQ(recorded.count(serial), 1u) << serial.toStdString();
        EXPECT_EQ(token->state().seed.size(), 20u);
        EXPECT_EQ(recorded.at(serial), token->state().seed) << serial.toStdString();
    }

    auto listed = run({"journal", "--journal", journal, "--json"});
    ASSERT_EQ(listed->finish(), 0) << listed->errorText().toStdString();
    std::map<QString, QString> states;
    for (const QJsonObject& attempt : listed->events())
        states[attempt["serial"].toString()] = attempt["state"].toString();
    EXPECT_EQ(states,
              (std::map<QString, QString>{{"WN0001", "programmed"}, {"WN0002", "programmed"}}));

    auto exporter = run({"export", "--journal", journal, "--key", windowsPath("key.pem"),
                         "--format", "b32", "--out", windowsPath("export")});
    ASSERT_EQ(exporter->finish(), 0) << exporter->errorText().toStdString();
    EXPECT_EQ(records(QStringLiteral("export")), recorded);
}

// pcscd stops under a running program --auto: it says so, and when pcscd is
// back it goes on by itself and programs the token presented.
TEST_F(WindowsConsoleTest, SaysTheServiceIsGoneAndGoesOnWhenItIsBack)
{
    const QString reader = RootPcscd::readerName(0);
    auto program = run({"program", "--auto", "--reader", reader, "--export", windowsPath("data")});
    ASSERT_TRUE(program->waitForError("Watching " + reader)) << program->errorText().toStdString();

    ASSERT_TRUE(pcsc.stop()) << pcsc.failure();
    ASSERT_TRUE(program->waitForError(reader + ": The smart-card service is not answering"))
        << program->errorText().toStdString();
    ASSERT_TRUE(pcsc.start()) << pcsc.failure();
    ASSERT_TRUE(program->waitForError(reader + ": the smart-card service is back"))
        << program->errorText().toStdString();

    auto token = Token("WN0003");
    ASSERT_TRUE(pcsc.insert(0, token)) << pcsc.failure();
    ASSERT_TRUE(program->waitForEvents(1)) << program->errorText().toStdString();
    EXPECT_EQ(program->events()[0]["result"].toString(), "programmed");
    EXPECT_EQ(records(QStringLiteral("data")).at("WN0003"), token->state().seed);
}

} // namespace
