// The station on a fleet's journal (a private PostgreSQL server): Burn on a
// token another station programmed asks the question naming that station,
// and a seed goes to the journal sealed before it goes to the token.
#include "ChildProgram.h"
#include "PostgresFixture.h"
#include "StationFixture.h"
#include "journal/PostgresJournal.h"
#include "journal/SeedSeal.h"

namespace {

// This fixture is a station whose journal is a private PostgreSQL server under the station name
// "pc12", and whose seeds are sealed with a freshly made certificate.
class StationFleetJournalTest : public StationFixture<1>
{
protected:
    void SetUp() override
    {
        StationFixture<1>::SetUp();
        ASSERT_TRUE(postgres.ok()) << postgres.failure();
        // The journal is opened as station "pc12", which is the name the vault check at the end of
        // the test expects.
        auto opened = PostgresJournal::open(postgres.connection(), QStringLiteral("pc12"));
        ASSERT_TRUE(opened.ok()) << opened.error().toStdString();
        journal = std::move(opened).value();
        // The openssl command line makes a self-signed P-256 certificate and its private key in
        // the test's folder. The certificate seals seeds, and the key opens them later.
        ChildProgram openssl(QStringLiteral("openssl"),
                             {"req", "-x509", "-nodes", "-newkey", "ec", "-pkeyopt",
                              "ec_paramgen_curve:P-256", "-subj", "/CN=Token fleet", "-days", "30",
                              "-keyout", data.filePath("key.pem"), "-out",
                              data.filePath("cert.pem")});
        ASSERT_EQ(openssl.run(), 0) << openssl.errorOutput().toStdString();
        auto loaded = SeedSeal::load(data.filePath("cert.pem"));
        ASSERT_TRUE(loaded.ok()) << loaded.error().toStdString();
        seal = std::move(loaded).value();

        // The station is built here rather than through connect(), so that the journal and the
        // seal are both set before start().
        stations.push_back(std::make_unique<Station>(QString::fromStdString(pcsc.readerName(0)),
                                                     lineKey, op, exports));
        stations.back()->setJournal(journal.get());
        stations.back()->setSeedSeal(seal.get());
        probes.push_back(std::make_unique<StationProbe>(*stations.back()));
        stations.back()->start();
    }

    PostgresFixture postgres;
    std::unique_ptr<PostgresJournal> journal;
    std::unique_ptr<SeedSeal> seal;
};

} // namespace

TEST_F(StationFleetJournalTest, BurnOnATokenAnotherStationProgrammedNamesThatStation)
{
    // A second journal on the same server, named "pc99", stands for another station in the fleet.
    auto elsewhere = PostgresJournal::open(postgres.connection(), QStringLiteral("pc99"));
    ASSERT_TRUE(elsewhere.ok()) << elsewhere.error().toStdString();
    JournalAttempt before;
    before.reader = QStringLiteral("Reader B");
    before.serialNumber = QStringLiteral("FJ0001");
    before.settings = QStringLiteral("SHA1, step 30 s, display 30 s, clock synced");
    // A programmed attempt for FJ0001 is begun and finished from "pc99", so the journal already
    // knows that token.
    const JournalResult<qint64> begun = elsewhere.value()->beginWriting(before);
    ASSERT_TRUE(begun.ok()) << begun.error().toStdString();
    ASSERT_TRUE(elsewhere.value()->finish(begun.value(), AttemptState::Programmed, {}, {}).ok());

    auto token = Token("FJ0001");
    ASSERT_TRUE(present(token));
    const size_t commands = token->received().size();
    // The station asks whether to program FJ0001 again. No Yes has been queued, and the token
    // stays untouched.
    ASSERT_TRUE(burn(request("JBSWY3DPEHPK3PXP")));
    EXPECT_TRUE(op.texts().last().startsWith("Token FJ0001 was programmed on "));
    EXPECT_TRUE(op.texts().last().endsWith(
        " at station pc99. Programming it again makes that seed invalid. Program it again?"))
        << op.texts().last().toStdString();
    // A refusal at the question sends no command at all to the token.
    EXPECT_EQ(token->received().size(), commands) << "No: not a command reaches the token";
    EXPECT_TRUE(token->state().seed.empty());

    // On Yes, the same request programs the token.
    op.answerNextQuestion(true);
    ASSERT_TRUE(burn(request("JBSWY3DPEHPK3PXP")));
    EXPECT_EQ(token->state().seed, SeedBytes("JBSWY3DPEHPK3PXP"));

    // The vault holds the seed the token holds, sealed.
    const auto vault = journal->newestSeeds(std::nullopt, QStringLiteral("FJ0001"));
    ASSERT_TRUE(vault.ok()) << vault.error().toStdString();
    ASSERT_EQ(vault.value().size(), 1);
    EXPECT_EQ(vault.value()[0].station, QStringLiteral("pc12"));
    // The private key made in SetUp opens the sealed seed, which proves the vault holds the very
    // seed the token got.
    auto key = SeedVaultKey::load(data.filePath("key.pem"));
    ASSERT_TRUE(key.ok()) << key.error().toStdString();
    const JournalResult<QByteArray> opened = key.value()->open(vault.value()[0].sealedSeed);
    ASSERT_TRUE(opened.ok()) << opened.error().toStdString();
    EXPECT_EQ(opened.value(), QByteArray("JBSWY3DPEHPK3PXP"));
}
