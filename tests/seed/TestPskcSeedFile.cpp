// Seed deliveries as PSKC documents, written by python-pskc and pskctool,
// loaded through LoadSeedFile as the window and `station program` load them.
#include "PskcDelivery.h"
#include "QtPrinters.h"
#include "seed/SeedFile.h"

#include <QFile>
#include <QJsonArray>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <map>

namespace {

using Entries = std::map<QString, QString>;

// RFC 6238's seed, and three of other lengths: 10 bytes, 32 (AES-256's key
// length, no padding in Base32) and 7 (padded).
const QString kSecret20 = QStringLiteral("3132333435363738393031323334353637383930");
const QString kSecret10 = QStringLiteral("a1b2c3d4e5f60718293a");
const QString kSecret32 =
    QStringLiteral("0102030405060708090a0b0c0d0e0f101112131415161718191a1b1c1d1e1f20");
const QString kSecret7 = QStringLiteral("01020304050607");
const QString kSeed20 = QStringLiteral("GEZDGNBVGY3TQOJQGEZDGNBVGY3TQOJQ");
const QString kSeed10 = QStringLiteral("UGZMHVHF6YDRQKJ2");
const QString kSeed32 = QStringLiteral("AEBAGBAFAYDQQCIKBMGA2DQPCAIREEYUCULBOGAZDINRYHI6D4QA====");
const QString kSeed7 = QStringLiteral("AEBAGBAFAYDQ====");

const QString kKey128 = QStringLiteral("000102030405060708090a0b0c0d0e0f");
const QString kKey256 =
    QStringLiteral("000102030405060708090a0b0c0d0e0f101112131415161718191a1b1c1d1e1f");
const QString kPassphrase = QStringLiteral("correct horse battery staple");

ByteString KeyBytes(const QString& hex)
{
    const QByteArray bytes = QByteArray::fromHex(hex.toLatin1());
    return ByteString(reinterpret_cast<const uint8_t*>(bytes.constData()), size_t(bytes.size()));
}

class PskcSeedFileTest : public ::testing::Test
{
protected:
    QString path(const char* name) const { return m_dir.filePath(QString::fromLatin1(name)); }

    // The table as a map of serial number to seed, users apart.
    static Entries seeds(const SeedTable& table)
    {
        const auto all = table.entries();
        return Entries(all.begin(), all.end());
    }

    SeedFileResult load(const QString& file, const PskcUnlock* unlock = nullptr,
                        SeedFileTiming timing = {})
    {
        SeedFileOptions options;
        options.timing = std::move(timing);
        options.unlock = unlock;
        return LoadSeedFile(file, m_table, options);
    }

    QTemporaryDir m_dir;
    SeedTable m_table;
};

struct Delivery
{
    const char* name;
    QJsonObject delivery;    // the tokens are added by the test
    QString keyHex;          // what opens it: a key...
    bool passphrase = false; // ... or kPassphrase
};

// Every form a vendor delivers in loads each token's seed, as Base32 text,
// and its user.
TEST_F(PskcSeedFileTest, LoadsEveryFormOfDelivery)
{
    const QJsonArray tokens{
        QJsonObject{{"serial", "KN0001"}, {"secret", kSecret20}, {"user", "alice@example.com"}},
        QJsonObject{{"serial", "KN0002"}, {"secret", kSecret10}, {"step", 30}},
        QJsonObject{{"serial", "KN0003"}, {"secret", kSecret32}, {"suite", "SHA1"}},
        QJsonObject{{"serial", "KN0004"}, {"secret", kSecret7}},
    };
    const Delivery cases[] = {
        {"pskctool, plain and signed", {{"sign", true}}, {}},
        {"python-pskc, plain", {}, {}},
        {"pre-shared AES-128, HMAC-SHA1",
         {{"protection", "key"}, {"key", kKey128}, {"cipher", "aes128-cbc"}, {"mac", "hmac-sha1"}},
         kKey128},
        {"pre-shared AES-128, HMAC-SHA256",
         {{"protection", "key"},
          {"key", kKey128},
          {"cipher", "aes128-cbc"},
          {"mac", "hmac-sha256"}},
         kKey128},
        {"pre-shared AES-256, HMAC-SHA1",
         {{"protection", "key"}, {"key", kKey256}, {"cipher", "aes256-cbc"}, {"mac", "hmac-sha1"}},
         kKey256},
        {"pre-shared AES-256, HMAC-SHA256",
         {{"protection", "key"},
          {"key", kKey256},
          {"cipher", "aes256-cbc"},
          {"mac", "hmac-sha256"}},
         kKey256},
        {"passphrase, PBKDF2's default PRF",
         {{"protection", "passphrase"}, {"passphrase", kPassphrase}},
         {},
         true},
        {"passphrase, PBKDF2-HMAC-SHA256, AES-256",
         {{"protection", "passphrase"},
          {"passphrase", kPassphrase},
          {"prf", "hmac-sha256"},
          {"cipher", "aes256-cbc"},
          {"mac", "hmac-sha256"}},
         {},
         true},
    };
    for (const Delivery& c : cases) {
        SCOPED_TRACE(c.name);
        QJsonObject delivery = c.delivery;
        delivery.insert("tokens", tokens);
        const QString file = path("delivery.xml");
        ASSERT_TRUE(MakePskcDelivery(file, delivery));
        PskcUnlock unlock;
        unlock.key = KeyBytes(c.keyHex);
        unlock.passphrase = c.passphrase ? kPassphrase : QString();
        unlock.hasPassphrase = c.passphrase;
        m_table.clear();
        const SeedFileResult result = load(file, &unlock);
        EXPECT_EQ(result.status, SeedFileStatus::Loaded) << result.message().toStdString();
        EXPECT_TRUE(result.pskc);
        EXPECT_EQ(seeds(m_table), (Entries{{"KN0001", kSeed20},
                                           {"KN0002", kSeed10},
                                           {"KN0003", kSeed32},
                                           {"KN0004", kSeed7}}));
        EXPECT_EQ(m_table.userName("KN0001"), "alice@example.com");
        EXPECT_EQ(m_table.userName("KN0002"), "");
    }
}

// The tokens' SHA256 and 60 s timing takes a delivery made for it.
TEST_F(PskcSeedFileTest, TakesTheTimingTheTokensAreSetTo)
{
    const QString file = path("sha256.xml");
    ASSERT_TRUE(MakePskcDelivery(
        file, {{"tokens", QJsonArray{PskcToken("KN0001", kSecret20, 60, 6, "SHA256")}}}));
    EXPECT_EQ(load(file, nullptr, {60, QStringLiteral("SHA256"), 6}).status,
              SeedFileStatus::Loaded);
    EXPECT_EQ(seeds(m_table), (Entries{{"KN0001", kSeed20}}));
}

// The MAC of the second KeyPackage's secret with one bit changed.
void ChangeSecondMac(const QString& file)
{
    QFile in(file);
    ASSERT_TRUE(in.open(QIODevice::ReadOnly));
    QByteArray document = in.readAll();
    in.close();
    const QByteArray open = "<pskc:ValueMAC>";
    const qsizetype first = document.indexOf(open);
    const qsizetype start = document.indexOf(open, first + 1) + open.size();
    ASSERT_GT(first, 0);
    ASSERT_GT(start, open.size());
    const qsizetype end = document.indexOf('<', start);
    QByteArray mac = QByteArray::fromBase64(document.mid(start, end - start));
    mac[0] = static_cast<char>(mac[0] ^ 0x01);
    document.replace(start, end - start, mac.toBase64());
    QFile out(file);
    ASSERT_TRUE(out.open(QIODevice::WriteOnly | QIODevice::Truncate));
    out.write(document);
}

void CutInHalf(const QString& file)
{
    QFile f(file);
    ASSERT_TRUE(f.open(QIODevice::ReadWrite));
    ASSERT_TRUE(f.resize(f.size() / 2));
}

struct Refusal
{
    const char* name;
    QJsonObject delivery;          // tokens KN0001 and KN0002 unless it has its own
    void (*alter)(const QString&); // then done to the file, when set
    QString keyHex;                // what the load is given
    const char* passphrase;
    SeedFileStatus status;
    const char* message; // the start of what the operator reads
};

// Each document the station must not load is refused with its reason, and
// the table loaded before stays exactly as it was.
TEST_F(PskcSeedFileTest, RefusesWithTheReasonAndKeepsTheTableItHad)
{
    const QJsonObject psk{{"protection", "key"}, {"key", kKey128}, {"mac", "hmac-sha256"}};
    const QJsonObject phrase{{"protection", "passphrase"}, {"passphrase", kPassphrase}};
    const Refusal cases[] = {
        {"wrong key", psk, nullptr, kKey128.left(31) + "1", nullptr, SeedFileStatus::PskcRefused,
         "The key does not open this PSKC document"},
        {"key of the other length", psk, nullptr, kKey256, nullptr, SeedFileStatus::PskcRefused,
         "The key has 32 bytes; this PSKC document's cipher takes 16."},
        {"wrong passphrase",
         phrase,
         nullptr,
         {},
         "Correct horse battery staple",
         SeedFileStatus::PskcRefused,
         "The passphrase does not open this PSKC document"},
        {"MAC changed by one bit", psk, ChangeSecondMac, kKey128, nullptr,
         SeedFileStatus::PskcRefused,
         "Token KN0002: the MAC of its seed does not match; the PSKC document was altered"},
        {"truncated",
         {},
         CutInHalf,
         {},
         nullptr,
         SeedFileStatus::PskcRefused,
         "The PSKC document is cut short"},
        {"no key given",
         psk,
         nullptr,
         {},
         nullptr,
         SeedFileStatus::NeedsKey,
         "The file is a PSKC document whose seeds are encrypted under a pre-shared key"},
        {"no passphrase given",
         phrase,
         nullptr,
         {},
         nullptr,
         SeedFileStatus::NeedsPassphrase,
         "The file is a PSKC document whose seeds are encrypted under a passphrase"},
        {"HOTP KeyPackage",
         {{"tokens",
           QJsonArray{PskcToken("KN0001", kSecret20),
                      QJsonObject{{"serial", "KN0002"},
                                  {"secret", kSecret10},
                                  {"algorithm", "urn:ietf:params:xml:ns:keyprov:pskc:hotp"}}}}},
         nullptr,
         {},
         nullptr,
         SeedFileStatus::PskcRefused,
         "The PSKC document cannot be loaded. Token KN0002: an HOTP key"},
        {"45 s step",
         {{"tokens", QJsonArray{PskcToken("KN0001", kSecret20, 45)}}},
         nullptr,
         {},
         nullptr,
         SeedFileStatus::PskcRefused,
         "The PSKC document cannot be loaded. Token KN0001: time step 45 s, the tokens are set "
         "to 30 s."},
        {"SHA256 for SHA1 tokens",
         {{"tokens", QJsonArray{PskcToken("KN0001", kSecret20, 30, 6, "SHA256")}}},
         nullptr,
         {},
         nullptr,
         SeedFileStatus::PskcRefused,
         "The PSKC document cannot be loaded. Token KN0001: algorithm SHA256, the tokens are set "
         "to SHA1."},
        {"8 digits",
         {{"tokens", QJsonArray{PskcToken("KN0001", kSecret20, 30, 8)}}},
         nullptr,
         {},
         nullptr,
         SeedFileStatus::PskcRefused,
         "The PSKC document cannot be loaded. Token KN0001: codes of 8 digits, the tokens show 6."},
        {"no serial number, named by its Key Id",
         {{"tokens", QJsonArray{QJsonObject{{"id", "K-77"}, {"secret", kSecret20}}}}},
         nullptr,
         {},
         nullptr,
         SeedFileStatus::PskcRefused,
         "The PSKC document cannot be loaded. Key K-77 names no serial number"},
        {"serial number no token may have",
         {{"tokens", QJsonArray{PskcToken("=KN0001", kSecret20)}}},
         nullptr,
         {},
         nullptr,
         SeedFileStatus::PskcRefused,
         "The PSKC document cannot be loaded. Token =KN0001: no token may have that serial"},
        {"user that cannot be a token's",
         {{"tokens",
           QJsonArray{QJsonObject{{"serial", "KN0001"}, {"secret", kSecret20}, {"user", "a,b"}}}}},
         nullptr,
         {},
         nullptr,
         SeedFileStatus::PskcRefused,
         "The PSKC document cannot be loaded. Token KN0001: the user it names cannot be"},
    };
    for (const Refusal& c : cases) {
        SCOPED_TRACE(c.name);
        QJsonObject delivery = c.delivery;
        if (!delivery.contains("tokens"))
            delivery.insert("tokens", QJsonArray{PskcToken("KN0001", kSecret20),
                                                 PskcToken("KN0002", kSecret10)});
        const QString file = path("refused.xml");
        ASSERT_TRUE(MakePskcDelivery(file, delivery));
        if (c.alter)
            c.alter(file);
        PskcUnlock unlock;
        unlock.key = KeyBytes(c.keyHex);
        unlock.passphrase = QString::fromUtf8(c.passphrase);
        unlock.hasPassphrase = c.passphrase != nullptr;
        m_table.clear();
        m_table.set("OLD1", "JBSWY3DPEHPK3PXP", "bob@example.com");
        const SeedFileResult result = load(file, &unlock);
        EXPECT_EQ(result.status, c.status);
        const QString message = result.message();
        EXPECT_TRUE(message.startsWith(QString::fromUtf8(c.message))) << message.toStdString();
        EXPECT_EQ(seeds(m_table), (Entries{{"OLD1", "JBSWY3DPEHPK3PXP"}}));
        EXPECT_EQ(m_table.userName("OLD1"), "bob@example.com");
        // No secret of the file, and nothing of what opens it, in the words.
        for (const QString& secret : {kSeed20, kSeed10, kKey128, kKey256, kPassphrase})
            EXPECT_FALSE(message.contains(secret, Qt::CaseInsensitive));
    }
}

// A file is PSKC by what it holds, whatever its name; one that is XML but
// not PSKC is refused as such, and a CSV file loads as it always did.
TEST_F(PskcSeedFileTest, TellsTheKindOfFileByItsContent)
{
    struct Case
    {
        const char* name;
        QByteArray bytes;
        SeedFileStatus status;
    };
    const Case cases[] = {
        {"CSV", "KN0001,GEZDGNBVGY3TQOJQGEZDGNBVGY3TQOJQ\n", SeedFileStatus::Loaded},
        {"XML of another kind, after a BOM and blanks",
         "\xEF\xBB\xBF\n  <?xml version=\"1.0\"?><html><body/></html>",
         SeedFileStatus::PskcRefused},
        {"not even XML", "<KeyContainer", SeedFileStatus::PskcRefused},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString file = path("seeds.csv");
        QFile out(file);
        ASSERT_TRUE(out.open(QIODevice::WriteOnly | QIODevice::Truncate));
        out.write(c.bytes);
        out.close();
        m_table.clear();
        m_table.set("OLD1", "JBSWY3DPEHPK3PXP");
        const SeedFileResult result = load(file);
        EXPECT_EQ(result.status, c.status) << result.message().toStdString();
        EXPECT_EQ(result.pskc, c.status != SeedFileStatus::Loaded);
        if (c.status != SeedFileStatus::Loaded) {
            EXPECT_EQ(seeds(m_table), (Entries{{"OLD1", "JBSWY3DPEHPK3PXP"}}));
        }
    }
    // A PSKC delivery named like a CSV file is still read as one.
    ASSERT_TRUE(MakePskcDelivery(path("seeds.csv"),
                                 {{"tokens", QJsonArray{PskcToken("KN0009", kSecret20)}}}));
    EXPECT_EQ(load(path("seeds.csv")).status, SeedFileStatus::Loaded);
    EXPECT_EQ(seeds(m_table), (Entries{{"KN0009", kSeed20}}));
}

} // namespace
