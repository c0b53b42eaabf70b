// `station program`, `station readers` and `station info` as a terminal runs
// them: the real program in a child process, on a private pcscd whose
// readers hold virtual tokens.
#include "CommandLineTokens.h"
#include "PcscFixture.h"
#include "PskcDelivery.h"
#include "PskcReaders.h"
#include "journal/JournalFiles.h"
#include "journal/SqliteJournal.h"
#include "seed/Base32.h"
#include "token/CustomerKey.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonObject>
#include <QTemporaryDir>
#include <algorithm>
#include <csignal>
#include <gtest/gtest.h>
#include <thread>

namespace {

class CommandLineTest : public ::testing::Test
{
protected:
    void SetUp() override { ASSERT_TRUE(pcsc.ok()) << pcsc.failure(); }

    QString reader(int slot) const { return QString::fromStdString(pcsc.readerName(slot)); }
    // serial number -> Base32 seed, from the one .b32.csv file of the folder.
    std::map<QString, QString> records() const
    {
        std::map<QString, QString> records;
        const QStringList files = QDir(data.path()).entryList({"*.b32.csv"}, QDir::Files);
        if (files.size() != 1)
            return records;
        QFile file(QDir(data.path()).filePath(files.first()));
        if (!file.open(QIODevice::ReadOnly))
            return records;
        for (const QString& line :
             QString::fromUtf8(file.readAll()).split("\r\n", Qt::SkipEmptyParts))
            records[line.section(',', 0, 0)] = line.section(',', 1);
        return records;
    }

    PcscFixture pcsc; // first: before any PC/SC call or thread
    QTemporaryDir data;
};

} // namespace

TEST_F(CommandLineTest, ListsTheReadersAndReadsTheirTokens)
{
    StationCommand readers({"readers"});
    EXPECT_EQ(readers.finish(), 0);
    EXPECT_EQ(readers.output(), (reader(0) + "\n" + reader(1) + "\n").toUtf8());

    ASSERT_TRUE(pcsc.insert(1, Token("CL0001"))) << pcsc.failure();
    StationCommand info({"info"});
    EXPECT_EQ(info.finish(), 0);
    const QList<QJsonObject> lines = info.events();
    ASSERT_EQ(lines.size(), 2);
    EXPECT_EQ(lines[0]["reader"].toString(), reader(0));
    EXPECT_EQ(lines[0]["error"].toString(), "no token");
    EXPECT_EQ(lines[1]["serial"].toString(), "CL0001");
    EXPECT_EQ(lines[1]["clock"].toString().size(), 19);
}

TEST_F(CommandLineTest, ProgramsTheTokenOnTheReaderAndReportsItInJson)
{
    auto token = Token("CL0002");
    ASSERT_TRUE(pcsc.insert(0, token)) << pcsc.failure();
    StationCommand program({"program", "--reader", reader(0), "--random", "64", "--algorithm",
                            "SHA256", "--step", "60", "--display", "120", "--export", data.path()});
    ASSERT_EQ(program.finish(), 0) << program.errorText().toStdString();

    const QList<QJsonObject> events = program.events();
    ASSERT_EQ(events.size(), 1) << program.output().toStdString();
    EXPECT_EQ(events[0]["event"].toString(), "token");
    EXPECT_EQ(events[0]["reader"].toString(), reader(0));
    EXPECT_EQ(events[0]["serial"].toString(), "CL0002");
    EXPECT_EQ(events[0]["result"].toString(), "programmed");
    EXPECT_EQ(events[0]["exportFiles"].toArray().size(), 3);

    const VirtualTokenState state = token->state();
    const QString seed = records().at("CL0002");
    EXPECT_EQ(seed.size(), 64);
    EXPECT_EQ(state.seed, SeedBytes(seed));
    EXPECT_EQ(state.algorithm, 2);
    EXPECT_EQ(state.timeStep, 60);
    EXPECT_EQ(state.displayTime, 120);
    // The seed is in the export files only.
    EXPECT_FALSE(program.output().contains(seed.toUtf8()));
    EXPECT_FALSE(program.errorText().contains(seed));
}

// A reader named outside ASCII (pcscd names it after its configuration):
// listed as the platform gives it and programmed by that name, which the
// station watches and connects to.
TEST(CommandLineReaderName, AReaderNamedOutsideAsciiIsListedAndProgrammed)
{
    PcscFixture pcsc(1, "Lecteur \u00e9t\u00e9 \u8bfb\u5361\u5668");
    ASSERT_TRUE(pcsc.ok()) << pcsc.failure();
    const QString reader = QString::fromStdString(pcsc.readerName(0));
    ASSERT_EQ(reader, QString::fromUtf16(u"Lecteur \u00e9t\u00e9 \u8bfb\u5361\u5668 00 00"));

    StationCommand readers({"readers"});
    EXPECT_EQ(readers.finish(), 0);
    EXPECT_EQ(readers.output(),
              (reader + "\n" + QString::fromStdString(pcsc.readerName(1)) + "\n").toUtf8());

    auto token = Token("NA0001");
    ASSERT_TRUE(pcsc.insert(0, token)) << pcsc.failure();
    QTemporaryDir data;
    StationCommand program({"program", "--reader", reader, "--export", data.path()});
    ASSERT_EQ(program.finish(), 0) << program.errorText().toStdString();
    const QList<QJsonObject> events = program.events();
    ASSERT_EQ(events.size(), 1) << program.output().toStdString();
    EXPECT_EQ(events[0]["reader"].toString(), reader);
    EXPECT_EQ(events[0]["serial"].toString(), "NA0001");
    EXPECT_EQ(events[0]["result"].toString(), "programmed");
    EXPECT_EQ(token->state().seed.size(), 20u); // 32 Base32 characters
}

TEST_F(CommandLineTest, FailuresAndMistakesGiveTheirExitStatus)
{
    StationCommand empty({"program", "--reader", reader(0), "--export", data.path()});
    EXPECT_EQ(empty.finish(), 1);
    ASSERT_EQ(empty.events().size(), 1);
    EXPECT_EQ(empty.events()[0]["result"].toString(), "failed");
    EXPECT_EQ(empty.events()[0]["reason"].toString(), "No token or card detected!");

    StationCommand unknown({"program", "--reader", "No Such Reader", "--export", data.path()});
    EXPECT_EQ(unknown.finish(), 2);
    EXPECT_TRUE(unknown.errorText().contains("no reader named \"No Such Reader\""));
    StationCommand wrong({"program", "--reader", reader(0), "--step", "45"});
    EXPECT_EQ(wrong.finish(), 2);
    EXPECT_TRUE(wrong.output().isEmpty());
    // A journal that cannot be opened (a folder in its place) is said to be
    // so once. It lies inside the test's folder: the station makes the
    // journal's folder the owner's only.
    const QString folderInPlace = data.filePath("folder.sqlite");
    ASSERT_TRUE(QDir().mkpath(folderInPlace));
    StationCommand folderJournal(
        {"program", "--reader", reader(0), "--journal", folderInPlace, "--export", data.path()});
    EXPECT_EQ(folderJournal.finish(), 2);
    EXPECT_EQ(folderJournal.errorText().count("cannot be opened"), 1)
        << folderJournal.errorText().toStdString();
}

// --auto on two readers with a seed file: every token presented is
// programmed with its own seed, one the file does not list fails without
// stopping the line, and Ctrl+C in the middle of a token lets it finish.
TEST_F(CommandLineTest, ProgramsEachTokenPresentedUntilInterrupted)
{
    QFile seedFile(QDir(data.path()).filePath("seeds.csv"));
    ASSERT_TRUE(seedFile.open(QIODevice::WriteOnly));
    const QString seeds[] = {"JBSWY3DPEHPK3PXP", "GEZDGNBVGY3TQOJQ", "MFRGGZDFMZTWQ2LK",
                             "ONSWG4TFOQ======", "KRSXG5CTMVSWIIDB", "IFBEGRCFIZDUQSKK"};
    for (int i = 0; i < 6; ++i)
        seedFile.write(QStringLiteral("AT%1,%2\n").arg(i).arg(seeds[i]).toUtf8());
    seedFile.close();
    auto waiting = Token("LEFT0001"); // on the reader before the start: left alone
    ASSERT_TRUE(pcsc.insert(1, waiting)) << pcsc.failure();

    StationCommand program({"program", "--auto", "--reader", reader(0), "--reader", reader(1),
                            "--seed-file", seedFile.fileName(), "--export", data.path()});
    ASSERT_TRUE(program.waitForError("Watching " + reader(0)));
    ASSERT_TRUE(program.waitForError("Watching " + reader(1)));
    ASSERT_TRUE(pcsc.remove(1)) << pcsc.failure();

    std::vector<std::shared_ptr<VirtualToken>> tokens;
    int events = 0;
    for (int i = 0; i < 5; ++i) {
        const int slot = i % 2;
        tokens.push_back(Token("AT" + std::to_string(i)));
        ASSERT_TRUE(pcsc.insert(slot, tokens.back())) << pcsc.failure();
        ASSERT_TRUE(program.waitForEvents(++events)) << program.errorText().toStdString();
        ASSERT_TRUE(pcsc.remove(slot)) << pcsc.failure();
        if (i == 2) {
            auto unlisted = Token("NOTLISTED");
            ASSERT_TRUE(pcsc.insert(1, unlisted)) << pcsc.failure();
            ASSERT_TRUE(program.waitForEvents(++events));
            EXPECT_EQ(program.events().last()["result"].toString(), "failed");
            EXPECT_TRUE(unlisted->state().seed.empty());
            ASSERT_TRUE(pcsc.remove(1)) << pcsc.failure();
        }
    }

    // Ctrl+C while the last token is being programmed.
    auto last = Token("AT5");
    last->setAnswerDelay(std::chrono::milliseconds(100));
    ASSERT_TRUE(pcsc.insert(0, last)) << pcsc.failure();
    ASSERT_TRUE(WaitForCommand(*last, kAuthenticate));
    program.interrupt();
    EXPECT_EQ(program.finish(), 1) << program.errorText().toStdString(); // one token failed
    EXPECT_TRUE(WaitForCommand(*last, kWriteSeed));
    tokens.push_back(last);

    const QList<QJsonObject> all = program.events();
    ASSERT_EQ(all.size(), 7) << program.output().toStdString();
    EXPECT_EQ(all.last()["serial"].toString(), "AT5");
    EXPECT_EQ(all.last()["result"].toString(), "programmed");
    const std::map<QString, QString> recorded = records();
    EXPECT_EQ(recorded.size(), 6u);
    for (int i = 0; i < 6; ++i) {
        EXPECT_EQ(tokens[i]->state().seed, SeedBytes(seeds[i])) << i;
        EXPECT_EQ(recorded.at(QStringLiteral("AT%1").arg(i)), seeds[i]);
    }
    EXPECT_TRUE(waiting->state().seed.empty());
}

// pcscd goes away under program --auto and comes back: the operator is told
// both, and the line goes on by itself with the next token.
TEST_F(CommandLineTest, TellsTheServiceIsGoneAndGoesOnWhenItIsBack)
{
    StationCommand program({"program", "--auto", "--reader", reader(0), "--export", data.path()});
    ASSERT_TRUE(program.waitForError("Watching " + reader(0)));
    ASSERT_TRUE(pcsc.stopDaemon()) << pcsc.failure();
    ASSERT_TRUE(program.waitForError(
        reader(0) + ": The smart-card service is not answering; waiting for it to come back."))
        << program.errorText().toStdString();
    ASSERT_TRUE(pcsc.startDaemon(1)) << pcsc.failure();
    ASSERT_TRUE(program.waitForError(
        reader(0) + ": the smart-card service is back; watching the reader again."))
        << program.errorText().toStdString();

    auto token = Token("SV0001");
    ASSERT_TRUE(pcsc.insert(0, token)) << pcsc.failure();
    ASSERT_TRUE(program.waitForEvents(1)) << program.errorText().toStdString();
    EXPECT_EQ(program.events()[0]["result"].toString(), "programmed");
    EXPECT_EQ(SeedBytes(records().at("SV0001")), token->state().seed);
    program.interrupt();
    EXPECT_EQ(program.finish(), 0);
}

// One user per token: five tokens with random seeds take the users of a list
// in order, and the line stops by itself once every user has a token; five
// tokens from a seed file of three columns get the users it names. Each
// user is in the token's directory-import record, its JSON line and its
// journal row.
TEST_F(CommandLineTest, EachTokenGetsItsOwnUserFromAListOrTheSeedFile)
{
    const QStringList users{"ana@example.org", "bob@example.org", "carl@example.org",
                            "dora@example.org", "eve@example.org"};
    QFile list(QDir(data.path()).filePath("users.txt"));
    ASSERT_TRUE(list.open(QIODevice::WriteOnly));
    list.write(users.join("\r\n").toUtf8() + "\r\n");
    list.close();
    QFile seedFile(QDir(data.path()).filePath("seeds.csv"));
    ASSERT_TRUE(seedFile.open(QIODevice::WriteOnly));
    std::map<QString, QString> expected;
    for (int i = 0; i < 5; ++i) {
        const QString serial = QStringLiteral("SF%1").arg(i);
        expected[serial] = QStringLiteral("file%1@example.org").arg(i);
        seedFile.write((serial + ",JBSWY3DPEHPK3PXP," + expected[serial] + "\n").toUtf8());
    }
    seedFile.close();

    StationCommand fromList({"program", "--auto", "--reader", reader(0), "--users", list.fileName(),
                             "--export", data.path()});
    ASSERT_TRUE(fromList.waitForError("Watching " + reader(0)));
    for (int i = 0; i < 5; ++i) {
        const QString serial = QStringLiteral("UL%1").arg(i);
        expected[serial] = users[i];
        ASSERT_TRUE(pcsc.insert(0, Token(serial.toStdString()))) << pcsc.failure();
        ASSERT_TRUE(fromList.waitForEvents(i + 1)) << fromList.errorText().toStdString();
        EXPECT_EQ(fromList.events().last()["user"].toString(), users[i]);
        ASSERT_TRUE(pcsc.remove(0)) << pcsc.failure();
    }
    // Every user has a token: the line holds, by itself.
    EXPECT_EQ(fromList.finish(), 0) << fromList.errorText().toStdString();
    EXPECT_TRUE(fromList.errorText().contains("is used up: every user has a token"));

    StationCommand fromFile({"program", "--auto", "--reader", reader(0), "--seed-file",
                             seedFile.fileName(), "--export", data.path()});
    ASSERT_TRUE(fromFile.waitForError("Watching " + reader(0)));
    for (int i = 0; i < 5; ++i) {
        const QString serial = QStringLiteral("SF%1").arg(i);
        ASSERT_TRUE(pcsc.insert(0, Token(serial.toStdString()))) << pcsc.failure();
        ASSERT_TRUE(fromFile.waitForEvents(i + 1)) << fromFile.errorText().toStdString();
        EXPECT_EQ(fromFile.events().last()["user"].toString(), expected[serial]);
        ASSERT_TRUE(pcsc.remove(0)) << pcsc.failure();
    }
    fromFile.interrupt();
    EXPECT_EQ(fromFile.finish(), 0) << fromFile.errorText().toStdString();

    // The records of both runs: one directory-import file per run.
    std::map<QString, QString> recorded;
    const QStringList azureFiles = QDir(data.path()).entryList({"*.azure.csv"}, QDir::Files);
    EXPECT_EQ(azureFiles.size(), 2);
    for (const QString& name : azureFiles) {
        QFile azure(QDir(data.path()).filePath(name));
        ASSERT_TRUE(azure.open(QIODevice::ReadOnly));
        const QStringList lines =
            QString::fromUtf8(azure.readAll()).split("\r\n", Qt::SkipEmptyParts);
        for (qsizetype i = 1; i < lines.size(); ++i)
            recorded[lines[i].section(',', 1, 1)] = lines[i].section(',', 0, 0);
    }
    EXPECT_EQ(recorded, expected);
    std::map<QString, QString> journaled;
    auto journal = SqliteJournal::open(JournalDatabasePath(data.path()));
    ASSERT_TRUE(journal.ok()) << journal.error().toStdString();
    const auto attempts = journal.value()->list(std::nullopt, {});
    ASSERT_TRUE(attempts.ok());
    for (const JournalAttempt& attempt : attempts.value())
        journaled[attempt.serialNumber] = attempt.userName;
    EXPECT_EQ(journaled, expected);

    // A list that cannot be read, or one beside a seed file, is a mistake.
    StationCommand missing({"program", "--reader", reader(0), "--users",
                            QDir(data.path()).filePath("none.txt"), "--export", data.path()});
    EXPECT_EQ(missing.finish(), 2);
    EXPECT_TRUE(missing.errorText().contains("Failed to load user list!"));
    StationCommand both({"program", "--reader", reader(0), "--users", list.fileName(),
                         "--seed-file", seedFile.fileName()});
    EXPECT_EQ(both.finish(), 2);
}

// The journal: a token programmed before is not programmed again without
// the operator's Yes (and the command line says No); a station killed
// between sending the seed and recording it is reported at the next start.
TEST_F(CommandLineTest, TheJournalCatchesATokenProgrammedTwiceAndASeedRecordedNowhere)
{
    auto token = Token("JN0001");
    ASSERT_TRUE(pcsc.insert(0, token)) << pcsc.failure();
    StationCommand first({"program", "--reader", reader(0), "--export", data.path()});
    ASSERT_EQ(first.finish(), 0) << first.errorText().toStdString();
    StationCommand again({"program", "--reader", reader(0), "--export", data.path()});
    EXPECT_EQ(again.finish(), 1);
    ASSERT_EQ(again.events().size(), 1);
    EXPECT_EQ(again.events()[0]["result"].toString(), "failed");
    EXPECT_TRUE(again.errorText().contains("Token JN0001 was programmed on "));
    EXPECT_TRUE(again.errorText().contains("Program it again? No"));
    const auto commands = token->received();
    EXPECT_EQ(std::count_if(commands.begin(), commands.end(),
                            [](const auto& c) { return c.size() > 1 && c[1] == kWriteSeed; }),
              1);

    // Killed while the token holds its new seed and the answer is on its way.
    auto lost = Token("JN0002");
    lost->delayAnswerTo(kWriteSeed, std::chrono::minutes(1));
    ASSERT_TRUE(pcsc.insert(1, lost)) << pcsc.failure();
    StationCommand killed({"program", "--reader", reader(1), "--export", data.path()});
    ASSERT_TRUE(WaitForCommand(*lost, kWriteSeed));
    killed.interrupt(SIGKILL);
    EXPECT_EQ(killed.finish(), -1);
    EXPECT_FALSE(lost->state().seed.empty());
    EXPECT_EQ(records().count("JN0002"), 0u);

    const QString told = "Token JN0002 may hold a seed that is recorded nowhere: program it again.";
    StationCommand next({"program", "--reader", reader(0), "--export", data.path()});
    next.finish();
    EXPECT_TRUE(next.errorText().contains(told)) << next.errorText().toStdString();
    StationCommand later({"program", "--reader", reader(0), "--export", data.path()});
    later.finish();
    EXPECT_FALSE(later.errorText().contains(told)); // told once, kept as interrupted
}

// A station killed while it wrote a record leaves a torn line in its set;
// the next start, which tells of the unfinished attempt, cuts that
// attempt's own torn line from the files the journal names, even when its
// records go to another set, and says so. A torn line of another record
// and every whole line stay.
TEST_F(CommandLineTest, TheNextStartCutsTheTornRecordOfTheAttemptItReports)
{
    const QString journal = QDir(data.path()).filePath("journal.sqlite");
    const QString first = QDir(data.path()).filePath("first");
    auto lost = Token("TR0002");
    lost->delayAnswerTo(kWriteSeed, std::chrono::minutes(1));
    ASSERT_TRUE(pcsc.insert(1, lost)) << pcsc.failure();
    StationCommand killed(
        {"program", "--reader", reader(1), "--export", first, "--journal", journal});
    ASSERT_TRUE(WaitForCommand(*lost, kWriteSeed));
    killed.interrupt(SIGKILL);
    EXPECT_EQ(killed.finish(), -1);

    // The pieces the killed writer left: its own in the azure and hex files,
    // another record's in the b32 file.
    const auto file = [&](const char* suffix) {
        return QDir(first).filePath(QDir(first).entryList({QString("*") + suffix}).value(0));
    };
    const auto append = [](const QString& path, const QByteArray& bytes) {
        QFile out(path);
        return out.open(QIODevice::Append) && out.write(bytes) == bytes.size();
    };
    const auto read = [](const QString& path) {
        QFile in(path);
        return in.open(QIODevice::ReadOnly) ? in.readAll() : QByteArray("(unreadable)");
    };
    const QByteArray azureBefore = read(file(".azure.csv"));
    ASSERT_TRUE(azureBefore.endsWith("\r\n")) << azureBefore.toStdString();
    ASSERT_TRUE(append(file(".azure.csv"), ",TR0002,GEZDGNBV"));
    ASSERT_TRUE(append(file(".hex.csv"), "TR00"));
    ASSERT_TRUE(append(file(".b32.csv"), "TR0009,GEZD"));

    auto next = Token("TR0003");
    ASSERT_TRUE(pcsc.insert(0, next)) << pcsc.failure();
    StationCommand again({"program", "--reader", reader(0), "--export",
                          QDir(data.path()).filePath("second"), "--journal", journal});
    ASSERT_EQ(again.finish(), 0) << again.errorText().toStdString();
    const QString told = again.errorText();
    EXPECT_TRUE(told.contains("Token TR0002 may hold a seed that is recorded nowhere"))
        << told.toStdString();
    EXPECT_TRUE(told.contains("The torn record of token TR0002 was cut from " + file(".azure.csv")))
        << told.toStdString();
    EXPECT_TRUE(told.contains("The torn record of token TR0002 was cut from " + file(".hex.csv")))
        << told.toStdString();
    EXPECT_FALSE(told.contains(file(".b32.csv"))) << told.toStdString();
    EXPECT_EQ(read(file(".azure.csv")), azureBefore);
    EXPECT_EQ(read(file(".hex.csv")), QByteArray());
    EXPECT_EQ(read(file(".b32.csv")), "TR0009,GEZD");
}

// `station journal --export DIR` lists the journal that `station program
// --export DIR` kept there, and not the station's own.
TEST_F(CommandLineTest, ListsTheJournalKeptInTheExportFolder)
{
    ASSERT_TRUE(pcsc.insert(0, Token("JE0001"))) << pcsc.failure();
    StationCommand program({"program", "--reader", reader(0), "--export", data.path()});
    ASSERT_EQ(program.finish(), 0) << program.errorText().toStdString();
    const QJsonArray files = program.events()[0]["exportFiles"].toArray();

    StationCommand json({"journal", "--export", data.path(), "--json"});
    ASSERT_EQ(json.finish(), 0) << json.errorText().toStdString();
    const QList<QJsonObject> attempts = json.events();
    ASSERT_EQ(attempts.size(), 1) << json.output().toStdString();
    EXPECT_EQ(attempts[0]["serial"].toString(), "JE0001");
    EXPECT_EQ(attempts[0]["reader"].toString(), reader(0));
    EXPECT_EQ(attempts[0]["state"].toString(), "programmed");
    EXPECT_EQ(attempts[0]["exportFiles"].toArray(), files);

    StationCommand text({"journal", "--export", data.path(), "--serial", "JE0001"});
    ASSERT_EQ(text.finish(), 0) << text.errorText().toStdString();
    const QStringList lines = QString::fromUtf8(text.output()).split('\n', Qt::SkipEmptyParts);
    ASSERT_EQ(lines.size(), 2) << text.output().toStdString();
    EXPECT_TRUE(lines[1].contains("programmed") && lines[1].contains("JE0001"));
}

// --pskc: the set gets a PSKC document the independent readers accept, in
// clear or under the pre-shared key in a file.
TEST_F(CommandLineTest, DeliversTheSeedsAsPskc)
{
    enum class Form
    {
        Clear,
        Key,
        Passphrase,
    };
    for (const Form form : {Form::Clear, Form::Key, Form::Passphrase}) {
        QTemporaryDir folder;
        const QString keyHex = QStringLiteral("000102030405060708090a0b0c0d0e0f");
        const QString passphrase = QStringLiteral("server's passphrase");
        QStringList arguments{"program", "--reader", reader(0),  "--algorithm", "SHA256",
                              "--step",  "60",       "--export", folder.path(), "--pskc"};
        if (form != Form::Clear) {
            QFile secret(QDir(folder.path()).filePath("secret.txt"));
            ASSERT_TRUE(secret.open(QIODevice::WriteOnly));
            secret.write((form == Form::Key ? keyHex : passphrase).toUtf8() + "\n");
            secret.close();
            secret.setPermissions(QFile::ReadOwner | QFile::WriteOwner);
            arguments << (form == Form::Key ? "--pskc-key" : "--pskc-passphrase-file")
                      << secret.fileName();
        }
        const std::string serial = "PS000" + std::to_string(int(form) + 1);
        auto token = Token(serial);
        ASSERT_TRUE(pcsc.insert(0, token)) << pcsc.failure();
        StationCommand program(arguments);
        ASSERT_EQ(program.finish(), 0) << program.errorText().toStdString();
        ASSERT_TRUE(pcsc.remove(0)) << pcsc.failure();

        const QStringList files = QDir(folder.path()).entryList({"*.pskc.xml"}, QDir::Files);
        ASSERT_EQ(files.size(), 1);
        const QString path = QDir(folder.path()).filePath(files.first());
        EXPECT_TRUE(program.events()[0]["exportFiles"].toArray().contains(path));
        const std::vector<uint8_t> seed = token->state().seed;
        PskcRecord record;
        record.serialNumber = QString::fromStdString(serial);
        record.seed = ByteString(seed.data(), seed.size());
        record.algorithm = "SHA256";
        record.timeStep = 60;
        if (form != Form::Passphrase) {
            ExpectDocumentHolds(path, {record}, form == Form::Key ? keyHex : QString(),
                                form == Form::Key ? QStringLiteral("Pre-shared-key") : QString());
            continue;
        }
        EXPECT_TRUE(PskctoolValidates(path));
        QJsonObject read;
        ASSERT_TRUE(ReadWithPythonPskcPassphrase(path, passphrase, read));
        ExpectReadHolds(read, {record}, QStringLiteral("derived"), QString());
    }
}

// A PSKC seed delivery, under a passphrase or an AES-256 key in a file only
// its owner may read: each token gets the file's seed for its serial number
// and the user the file names.
TEST_F(CommandLineTest, ProgramsTokensFromAPskcDelivery)
{
    const QString secret1 = QStringLiteral("3132333435363738393031323334353637383930");
    const QString secret2 = QStringLiteral("a1b2c3d4e5f60718293a");
    const QString keyHex =
        QStringLiteral("000102030405060708090a0b0c0d0e0f101112131415161718191a1b1c1d1e1f");
    const QJsonArray tokens{
        QJsonObject{{"serial", "PK0001"}, {"secret", secret1}, {"user", "ana@example.org"}},
        QJsonObject{{"serial", "PK0002"}, {"secret", secret2}}};
    const QString byPassphrase = QDir(data.path()).filePath("passphrase.pskc");
    ASSERT_TRUE(MakePskcDelivery(byPassphrase, {{"protection", "passphrase"},
                                                {"passphrase", "vendor's passphrase"},
                                                {"prf", "hmac-sha256"},
                                                {"tokens", tokens}}));
    const QString byKey = QDir(data.path()).filePath("key.xml");
    ASSERT_TRUE(MakePskcDelivery(byKey, {{"protection", "key"},
                                         {"key", keyHex},
                                         {"cipher", "aes256-cbc"},
                                         {"mac", "hmac-sha256"},
                                         {"tokens", tokens}}));
    auto secretFile = [this](const char* name, const QByteArray& text, QFile::Permissions mode) {
        QFile file(QDir(data.path()).filePath(name));
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(text);
        file.close();
        file.setPermissions(mode);
        return file.fileName();
    };
    const QFile::Permissions ownerOnly = QFile::ReadOwner | QFile::WriteOwner;
    const QString passphraseFile =
        secretFile("passphrase.txt", "vendor's passphrase\r\n", ownerOnly);
    const QString keyFile = secretFile("key.txt", keyHex.toLatin1() + "\n", ownerOnly);

    struct Run
    {
        const char* serial;
        QStringList options;
        QString secret;
        QString user;
    };
    const Run runs[] = {
        {"PK0001",
         {"--seed-file", byPassphrase, "--seed-file-passphrase", passphraseFile},
         secret1,
         "ana@example.org"},
        {"PK0002", {"--seed-file", byKey, "--seed-file-key", keyFile}, secret2, ""},
    };
    for (const Run& run : runs) {
        SCOPED_TRACE(run.serial);
        auto token = Token(run.serial);
        ASSERT_TRUE(pcsc.insert(0, token)) << pcsc.failure();
        StationCommand program(
            QStringList{"program", "--reader", reader(0), "--export", data.path()} + run.options);
        ASSERT_EQ(program.finish(), 0) << program.errorText().toStdString();
        const QList<QJsonObject> events = program.events();
        ASSERT_EQ(events.size(), 1) << program.output().toStdString();
        EXPECT_EQ(events[0]["result"].toString(), "programmed");
        EXPECT_EQ(events[0]["user"].toString(), run.user);
        const QByteArray seed = QByteArray::fromHex(run.secret.toLatin1());
        EXPECT_EQ(token->state().seed, std::vector<uint8_t>(seed.begin(), seed.end()));
        ASSERT_TRUE(pcsc.remove(0)) << pcsc.failure();
    }

    // Refused before any token is touched, each with its reason.
    const QString readable = secretFile("readable.txt", "vendor's passphrase\n",
                                        ownerOnly | QFile::ReadGroup | QFile::ReadOther);
    struct Mistake
    {
        const char* name;
        QStringList options;
        const char* says;
    };
    const Mistake mistakes[] = {
        {"no passphrase given",
         {"--seed-file", byPassphrase},
         "Give the passphrase with --seed-file-passphrase FILE."},
        {"no key given", {"--seed-file", byKey}, "Give the key with --seed-file-key FILE."},
        {"a passphrase file others may read",
         {"--seed-file", byPassphrase, "--seed-file-passphrase", readable},
         "may be read by other users than its owner"},
        {"another time step than the file's",
         {"--seed-file", byKey, "--seed-file-key", keyFile, "--step", "60"},
         "Token PK0001: time step 30 s, the tokens are set to 60 s."},
    };
    for (const Mistake& mistake : mistakes) {
        SCOPED_TRACE(mistake.name);
        StationCommand program(
            QStringList{"program", "--reader", reader(0), "--export", data.path()} +
            mistake.options);
        EXPECT_EQ(program.finish(), 2);
        EXPECT_TRUE(program.errorText().contains(QString::fromUtf8(mistake.says)))
            << program.errorText().toStdString();
        EXPECT_FALSE(program.errorText().contains("vendor's passphrase"));
    }
}

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}

// A customer key of the operator's: a file that others may read is refused;
// its check value is printed before any token. With --auto on four readers,
// the first token that refuses the key stops the line: only that token spends
// a try, and the command ends with status 1.
TEST(CommandLineCustomerKey, AKeyTheTokensRefuseStopsTheLineAfterOneTry)
{
    PcscFixture pcsc(2);
    ASSERT_TRUE(pcsc.ok()) << pcsc.failure();
    QTemporaryDir data;
    const QString keyFile = QDir(data.path()).filePath("customer.key");
    const char wrongKey[] = "00112233445566778899AABBCCDDEEFF";
    {
        QFile file(keyFile);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(QByteArray(wrongKey) + "\n");
    }
    ASSERT_TRUE(QFile::setPermissions(keyFile, QFile::ReadOwner | QFile::WriteOwner |
                                                   QFile::ReadGroup | QFile::ReadOther));
    QStringList arguments = {
        "program", "--auto", "--random", "32", "--export", data.path(), "--customer-key-file",
        keyFile};
    for (int slot = 0; slot < 4; ++slot)
        arguments << "--reader" << QString::fromStdString(pcsc.readerName(slot));
    {
        StationCommand shared(arguments);
        EXPECT_EQ(shared.finish(), 2);
        EXPECT_TRUE(shared.errorText().contains("may be read by other users"))
            << shared.errorText().toStdString();
    }
    ASSERT_TRUE(QFile::setPermissions(keyFile, QFile::ReadOwner | QFile::WriteOwner));

    StationCommand program(arguments);
    const QString checkValue = QString::fromStdString(KeyCheckValue(wrongKey));
    ASSERT_TRUE(program.waitForError("Customer key check value: " + checkValue))
        << program.errorText().toStdString();
    for (int slot = 0; slot < 4; ++slot)
        ASSERT_TRUE(
            program.waitForError("Watching " + QString::fromStdString(pcsc.readerName(slot))));
    std::vector<std::shared_ptr<VirtualToken>> tokens;
    for (int slot = 0; slot < 4; ++slot) {
        tokens.push_back(Token("CK" + std::to_string(slot)));
        tokens.back()->setAnswerDelay(std::chrono::milliseconds(20));
        ASSERT_TRUE(pcsc.insert(slot, tokens.back())) << pcsc.failure();
    }
    EXPECT_EQ(program.finish(), 1) << program.errorText().toStdString();
    int triesSpent = 0;
    for (const auto& token : tokens) {
        triesSpent += token->state().maxTries - token->state().triesLeft;
        EXPECT_TRUE(token->state().seed.empty());
    }
    EXPECT_EQ(triesSpent, 1);
    EXPECT_TRUE(
        program.errorText().contains("refused the customer key with check value " + checkValue))
        << program.errorText().toStdString();
    EXPECT_TRUE(program.errorText().contains("Programming stops"));
    const QList<QJsonObject> events = program.events();
    ASSERT_EQ(events.size(), 1) << program.output().toStdString();
    EXPECT_EQ(events[0]["result"].toString(), "failed");
}
