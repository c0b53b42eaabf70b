// The station and its journal: every attempt is a row, a token already
// programmed is programmed again only on the operator's Yes.
#include "StationFixture.h"
#include "engine/ProgrammingMessages.h"
#include "journal/JournalFiles.h"
#include "journal/SqliteJournal.h"

namespace {

// This fixture is a station whose journal is a SQLite database in the test's data folder.
class StationJournalTest : public StationFixture<1>
{
protected:
    void SetUp() override
    {
        StationFixture<1>::SetUp();
        auto opened = SqliteJournal::open(JournalDatabasePath(data.path()));
        ASSERT_TRUE(opened.ok()) << opened.error().toStdString();
        journal = std::move(opened).value();
    }
    // Unlike connect(), this builds the station with the journal set before start(), so every
    // attempt gets recorded from the first one.
    Station& connectJournaled()
    {
        // Set before the station starts, as the window and command line do.
        stations.push_back(std::make_unique<Station>(QString::fromStdString(pcsc.readerName(0)),
                                                     lineKey, op, exports));
        stations.back()->setJournal(journal.get());
        probes.push_back(std::make_unique<StationProbe>(*stations.back()));
        stations.back()->start();
        return *stations.back();
    }
    // The helper lists every journal row for one serial number. A failed listing is reported but
    // returns an empty list, so callers go on to their size checks.
    QList<JournalAttempt> rows(const QString& serial)
    {
        auto listed = journal->list(std::nullopt, serial);
        EXPECT_TRUE(listed.ok());
        return listed.ok() ? listed.value() : QList<JournalAttempt>{};
    }

    std::unique_ptr<SqliteJournal> journal;
};

} // namespace

TEST_F(StationJournalTest, EveryAttemptIsARowAndNoneIsLeftWriting)
{
    connectJournaled();
    auto token = Token("JR0001");
    ASSERT_TRUE(present(token));
    // The token answers the next WRITE SEED with a status that makes this attempt fail, as the
    // Failed first row shows. The second burn then succeeds.
    token->answerNextWith(0x6A80, kWriteSeed);
    ASSERT_TRUE(burn(request("JBSWY3DPEHPK3PXP")));
    ASSERT_TRUE(burn(request("JBSWY3DPEHPK3PXP")));

    const QList<JournalAttempt> attempts = rows("JR0001");
    ASSERT_EQ(attempts.size(), 2);
    EXPECT_EQ(attempts[0].state, AttemptState::Failed);
    EXPECT_FALSE(attempts[0].reason.isEmpty());
    EXPECT_EQ(attempts[1].state, AttemptState::Programmed);
    // A successful row keeps the timing it was programmed with, and the station's reader name.
    EXPECT_EQ(attempts[1].settings, "SHA256, step 60 s, display 120 s, clock synced");
    // The three export files match the hex, b32 and azure records.
    EXPECT_EQ(attempts[1].exportFiles.size(), 3);
    EXPECT_EQ(attempts[1].reader, station().readerName());
    // No attempt is left in the writing state once its burn has ended.
    ASSERT_TRUE(journal->unfinished().ok());
    EXPECT_TRUE(journal->unfinished().value().isEmpty());
}

TEST_F(StationJournalTest, ATokenProgrammedBeforeIsProgrammedAgainOnlyOnYes)
{
    connectJournaled();
    auto token = Token("JR0002");
    ASSERT_TRUE(present(token));
    ASSERT_TRUE(burn(request("JBSWY3DPEHPK3PXP")));

    // No: not a command reaches the token.
    const size_t commands = token->received().size();
    // A different seed is requested for the already programmed token. Without a Yes, the question
    // ends the run.
    ASSERT_TRUE(burn(request("GEZDGNBVGY3TQOJQ")));
    EXPECT_TRUE(op.texts().last().startsWith("Token JR0002 was programmed on "));
    EXPECT_TRUE(op.texts().last().endsWith(
        "Programming it again makes that seed invalid. Program it again?"));
    EXPECT_EQ(token->received().size(), commands);
    EXPECT_EQ(token->state().seed, SeedBytes("JBSWY3DPEHPK3PXP"));

    op.answerNextQuestion(true);
    ASSERT_TRUE(burn(request("GEZDGNBVGY3TQOJQ")));
    EXPECT_EQ(token->state().seed, SeedBytes("GEZDGNBVGY3TQOJQ"));
    EXPECT_EQ(probe().rows().back().result, kProgrammedAgainResult);
    // Only two rows are made, because the refused question adds no row.
    EXPECT_EQ(rows("JR0002").size(), 2);
}

// Auto-programming: the question holds the reader; No leaves the token as
// it is, and is no failure to report.
TEST_F(StationJournalTest, AutoProgrammingAsksBeforeProgrammingAgain)
{
    // The journal learns of JR0003 as programmed by another station, before this station starts.
    JournalAttempt earlier;
    earlier.reader = "another station";
    earlier.serialNumber = "JR0003";
    earlier.state = AttemptState::Programmed;
    ASSERT_TRUE(journal->recordAttempt(earlier).ok());

    connectJournaled();
    // The test waits until no token shows before switching on auto-programming, so the insert
    // below is what starts the run.
    ASSERT_TRUE(probe().showsNoToken());
    AutoProgramming settings;
    // The algorithm name goes into a fixed-size character field, which is why it is copied with
    // strcpy.
    std::strcpy(settings.timing.algorithmName, "SHA1");
    station().setAutoProgramming(settings);
    auto token = Token("JR0003");
    // No Burn is pressed, because auto-programming starts the run as soon as the token is
    // inserted.
    ASSERT_TRUE(pcsc.insert(0, token)) << pcsc.failure();
    ASSERT_TRUE(probe().waitFor([&] { return probe().outcomes().size() == 1; }));
    EXPECT_EQ(probe().outcomes()[0].result, TokenOutcome::Result::Failed);
    EXPECT_TRUE(token->state().seed.empty());
    // The question is the operator's only message. The No that answers it adds no failure message.
    ASSERT_EQ(op.texts().size(), 1) << op.texts().join('|').toStdString();
    EXPECT_TRUE(op.texts()[0].startsWith("Token JR0003 was programmed on "));
    EXPECT_TRUE(probe().outcomes()[0].reason.startsWith("Not programmed: the answer to"));
}
