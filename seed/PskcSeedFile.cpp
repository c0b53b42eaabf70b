/*
 * Loads a PSKC XML document into the station's seed table, all or nothing. A Parser walks the XML
 * with a streaming reader into a Container of Packages, keeping the values as text. Each Package
 * is then checked against the tokens' timing, serial and user rules. Only after that, and only
 * when some secret is encrypted, a key is obtained, either the pre-shared one or one derived from
 * a passphrase, every MAC is verified and then every secret is decrypted. Each secret becomes
 * Base32 seed text in a fresh SeedTable that replaces the caller's only when every step has
 * passed, so any refusal leaves the caller's table as it was.
 */
#include "PskcSeedFile.h"

#include "Base32.h"
#include "Pbkdf2.h"
#include "PskcCrypto.h"
#include "SerialNumber.h"
#include "UserName.h"

#include <QSet>
#include <QXmlStreamReader>
#include <optional>
#include <vector>

namespace {

// Checked only on the root element; children are matched by local name alone.
constexpr char kPskcNamespace[] = "urn:ietf:params:xml:ns:keyprov:pskc";
// LooksLikeXml skips it before looking for the first '<'.
constexpr std::string_view kUtf8ByteOrderMark = "\xEF\xBB\xBF";

// A document that asks for more is refused rather than left to run for
// minutes off the window's thread: ten times what key servers write today.
constexpr int kMaxIterations = 10'000'000;
// The longest seed a token's seed text can carry (255 Base32 characters).
constexpr size_t kMaxSecretBytes = 159;

// xmlenc's aes128-cbc / aes256-cbc: the key length it takes, 0 for any other.
size_t AesKeyBytes(const QString& algorithm)
{
    // Callers use the 0 both as false and as a size to compare with the key.
    if (algorithm == QLatin1String("http://www.w3.org/2001/04/xmlenc#aes128-cbc"))
        return 16;
    if (algorithm == QLatin1String("http://www.w3.org/2001/04/xmlenc#aes256-cbc"))
        return 32;
    return 0;
}

// The hash of an HMAC's URI ("SHA1", "SHA256"); null for any other.
const char* HmacDigest(const QString& algorithm)
{
    if (algorithm == QLatin1String("http://www.w3.org/2000/09/xmldsig#hmac-sha1"))
        return "SHA1";
    if (algorithm == QLatin1String("http://www.w3.org/2001/04/xmldsig-more#hmac-sha256"))
        return "SHA256";
    return nullptr;
}

// ivAndCipherText is the whole decoded CipherValue; it is passed as one buffer both to the
// decryption and to the HMAC.
struct EncryptedData
{
    QString algorithm;
    ByteString ivAndCipherText;
};

// present is set once a Secret element is seen, even an empty one. plain comes either from
// PlainValue or, for an encrypted secret, from OpenSecrets. mac is compared only for encrypted
// secrets.
struct Secret
{
    bool present = false;
    ByteString plain;
    std::optional<EncryptedData> encrypted;
    std::optional<ByteString> mac;
};

// What a Data element gives as a plain integer: absent, a value, or a value
// the station cannot read (encrypted, not a number).
struct DataInteger
{
    // readable stays true when the element is absent, so absent and readable together mean that
    // the default applies.
    bool present = false;
    bool readable = true;
    qint64 value = 0;
};

// One KeyPackage's values as read, kept as text so that PackageProblem can quote a bad value back
// to the operator.
struct Package
{
    // The line of the KeyPackage start tag, used by name() when the package has no serial or Id.
    qint64 line = 0;
    QString serial;
    QString keyId;
    bool hasKey = false;
    QString keyAlgorithm;
    QString suite;
    QString responseLength;
    QString responseEncoding;
    DataInteger timeInterval;
    DataInteger time;
    QString userId;
    Secret secret;

    // How the operator is told which token: its serial number, else its
    // Key's Id, else its place in the file.
    QString name() const
    {
        if (!serial.isEmpty())
            return QStringLiteral("Token %1").arg(serial);
        if (!keyId.isEmpty())
            return QStringLiteral("Key %1").arg(keyId);
        return QStringLiteral("The KeyPackage on line %1").arg(line);
    }
};

// The DerivedKey's parameters, kept unparsed until DeriveKey turns them into numbers.
struct Derivation
{
    QString algorithm;
    ByteString salt;
    bool hasSalt = false;
    QString iterationCount;
    QString keyLength;
    QString prf;
};

// A repeated EncryptionKey replaces derivation only when it holds a DerivedKey; a repeated
// MACMethod replaces macAlgorithm and, when it has a MACKey, macKey.
struct Container
{
    bool hasKeyName = false;
    std::optional<Derivation> derivation;
    bool hasMacMethod = false;
    QString macAlgorithm;
    std::optional<EncryptedData> macKey;
    std::vector<Package> packages;
};

// Base64 text as bytes, blanks (line breaks of wrapped text) skipped; false
// for anything else than Base64. The text is wiped: it may be a seed.
bool DecodeBase64(QString& text, ByteString& bytes)
{
    // A character beyond ASCII becomes '?', which is not in the Base64 alphabet, so the decoder
    // fails on it.
    QByteArray compact;
    compact.reserve(text.size());
    for (const QChar c : text)
        if (!c.isSpace())
            compact.append(c.unicode() < 0x80 ? static_cast<char>(c.unicode()) : '?');
    WipeText(text);
    // With AbortOnBase64DecodingErrors any character left outside the alphabet fails the whole
    // text; it is not skipped.
    auto decoded = QByteArray::fromBase64Encoding(
        compact, QByteArray::Base64Encoding | QByteArray::AbortOnBase64DecodingErrors);
    WipeText(compact);
    if (decoded.decodingStatus != QByteArray::Base64DecodingStatus::Ok)
        return false;
    bytes = ByteString(reinterpret_cast<const uint8_t*>(decoded.decoded.constData()),
                       static_cast<size_t>(decoded.decoded.size()));
    WipeText(decoded.decoded);
    return true;
}

// The document's elements into a Container; the first fault stops it as the
// reader's error.
class Parser
{
public:
    explicit Parser(const QByteArray& document) : m_xml(document) {}

    // Nothing, and the reason in problem, when the document cannot be read.
    std::optional<Container> parse(QString& problem)
    {
        Container container;
        // The first start element is the root. A document with none never reaches readContainer,
        // so m_sawRoot stays false.
        if (m_xml.readNextStartElement()) {
            if (m_xml.name() != QLatin1String("KeyContainer") ||
                m_xml.namespaceUri() != QLatin1String(kPskcNamespace)) {
                problem = QStringLiteral("The file is XML, but not a PSKC document: it holds <%1> "
                                         "where a PSKC document holds <KeyContainer>.")
                              .arg(m_xml.qualifiedName().toString());
                return std::nullopt;
            }
            readContainer(container);
        }
        // readContainer stops at the root's end tag. Reading on to the end of the document reports
        // content after the root. When the reader already has an error, the loop does not run.
        if (m_xml.hasError() || !m_xml.atEnd()) {
            // The end of the document is read only once it is asked for.
            while (!m_xml.atEnd() && !m_xml.hasError())
                m_xml.readNext();
        }
        // A file cut off mid-element gives PrematureEndOfDocumentError and its own message; any
        // other fault, including one raised by fail(), is quoted with its line.
        if (m_xml.hasError()) {
            problem =
                m_xml.error() == QXmlStreamReader::PrematureEndOfDocumentError
                    ? QStringLiteral("The PSKC document is cut short: it ends at line %1 before "
                                     "its last element is closed.")
                          .arg(m_xml.lineNumber())
                    : QStringLiteral("The PSKC document cannot be read at line %1: %2")
                          .arg(m_xml.lineNumber())
                          .arg(m_xml.errorString());
            return std::nullopt;
        }
        if (!m_sawRoot) {
            problem = QStringLiteral("The file is not a PSKC document: it holds no XML element.");
            return std::nullopt;
        }
        // A root with no KeyPackage parses without fault but is still refused.
        if (container.packages.empty()) {
            problem = QStringLiteral("The PSKC document holds no KeyPackage.");
            return std::nullopt;
        }
        return container;
    }

private:
    // Compares the local name only, so each child is matched whatever namespace prefix its writer
    // used.
    bool is(const char* name) const { return m_xml.name() == QLatin1String(name); }

    // Once the reader has an error, readNextStartElement returns false, so every nested loop
    // unwinds and parse() reports this text with the line where it was raised.
    void fail(const QString& why) { m_xml.raiseError(why); }

    // The element's text; an element inside it is a fault.
    QString text() { return m_xml.readElementText(QXmlStreamReader::ErrorOnUnexpectedElement); }

    // After a fault the result is empty bytes. The text is decoded only when reading it raised no
    // error, so the first fault is the one reported.
    ByteString base64(const char* what)
    {
        QString value = text();
        ByteString bytes;
        if (!m_xml.hasError() && !DecodeBase64(value, bytes))
            fail(QStringLiteral("%1 is not Base64 text").arg(QLatin1String(what)));
        return bytes;
    }

    // Unknown children are skipped, and each KeyPackage adds one Package in document order.
    void readContainer(Container& container)
    {
        m_sawRoot = true;
        while (m_xml.readNextStartElement()) {
            if (is("EncryptionKey"))
                readEncryptionKey(container);
            else if (is("MACMethod"))
                readMacMethod(container);
            else if (is("KeyPackage"))
                readKeyPackage(container);
            else
                m_xml.skipCurrentElement();
        }
    }

    void readEncryptionKey(Container& container)
    {
        while (m_xml.readNextStartElement()) {
            // KeyName is only noted; its text is not read.
            if (is("KeyName")) {
                container.hasKeyName = true;
                m_xml.skipCurrentElement();
            } else if (is("DerivedKey")) {
                // emplace() starts a fresh Derivation for each DerivedKey, so the last one wins.
                container.derivation.emplace();
                readDerivedKey(*container.derivation);
            } else {
                m_xml.skipCurrentElement();
            }
        }
    }

    void readDerivedKey(Derivation& derivation)
    {
        while (m_xml.readNextStartElement()) {
            if (is("KeyDerivationMethod")) {
                // The attribute is read before readDerivationMethod moves the reader into the
                // children.
                derivation.algorithm = m_xml.attributes().value("Algorithm").toString();
                readDerivationMethod(derivation);
            } else {
                m_xml.skipCurrentElement();
            }
        }
    }

    // PBKDF2-params, whichever namespace its writer gave its children.
    void readDerivationMethod(Derivation& derivation)
    {
        while (m_xml.readNextStartElement()) {
            if (!is("PBKDF2-params")) {
                m_xml.skipCurrentElement();
                continue;
            }
            while (m_xml.readNextStartElement()) {
                if (is("Salt")) {
                    // Only the Specified form of Salt is read; any other leaves hasSalt false, and
                    // DeriveKey then refuses.
                    while (m_xml.readNextStartElement()) {
                        if (is("Specified")) {
                            derivation.salt = base64("The PBKDF2 salt");
                            derivation.hasSalt = true;
                        } else {
                            m_xml.skipCurrentElement();
                        }
                    }
                } else if (is("IterationCount")) {
                    derivation.iterationCount = text().trimmed();
                } else if (is("KeyLength")) {
                    derivation.keyLength = text().trimmed();
                } else if (is("PRF")) {
                    // The Algorithm attribute wins, and the element's text is used only without
                    // it. text() is called either way, to move the reader past the element.
                    derivation.prf = m_xml.attributes().value("Algorithm").toString();
                    const QString value = text().trimmed();
                    if (derivation.prf.isEmpty())
                        derivation.prf = value;
                } else {
                    m_xml.skipCurrentElement();
                }
            }
        }
    }

    void readMacMethod(Container& container)
    {
        container.hasMacMethod = true;
        // Attributes belong to the current start element, so they are read before the loop moves
        // the reader on.
        container.macAlgorithm = m_xml.attributes().value("Algorithm").toString();
        while (m_xml.readNextStartElement()) {
            if (is("MACKey"))
                container.macKey = readEncryptedData("The MAC key");
            else
                m_xml.skipCurrentElement();
        }
    }

    // An xenc:EncryptedDataType body: EncryptionMethod and CipherData.
    EncryptedData readEncryptedData(const char* what)
    {
        EncryptedData data;
        bool hasValue = false;
        while (m_xml.readNextStartElement()) {
            if (is("EncryptionMethod")) {
                data.algorithm = m_xml.attributes().value("Algorithm").toString();
                // The method's children are skipped; only its Algorithm counts.
                m_xml.skipCurrentElement();
            } else if (is("CipherData")) {
                while (m_xml.readNextStartElement()) {
                    if (is("CipherValue")) {
                        data.ivAndCipherText = base64(what);
                        hasValue = true;
                    } else {
                        m_xml.skipCurrentElement();
                    }
                }
            } else {
                m_xml.skipCurrentElement();
            }
        }
        // A missing CipherValue is a fault, raised only when no earlier error exists, so the first
        // cause is the one reported.
        if (!hasValue && !m_xml.hasError())
            fail(QStringLiteral("%1 has no CipherValue").arg(QLatin1String(what)));
        return data;
    }

    void readKeyPackage(Container& container)
    {
        Package package;
        package.line = m_xml.lineNumber();
        while (m_xml.readNextStartElement()) {
            if (is("DeviceInfo")) {
                while (m_xml.readNextStartElement()) {
                    if (is("SerialNo"))
                        package.serial = text();
                    else
                        m_xml.skipCurrentElement();
                }
            } else if (is("Key")) {
                package.hasKey = true;
                package.keyId = m_xml.attributes().value("Id").toString();
                package.keyAlgorithm = m_xml.attributes().value("Algorithm").toString();
                readKey(package);
            } else {
                m_xml.skipCurrentElement();
            }
        }
        // Kept even when incomplete; PackageProblem decides, so that the operator hears which
        // token and why.
        container.packages.push_back(std::move(package));
    }

    void readKey(Package& package)
    {
        while (m_xml.readNextStartElement()) {
            if (is("AlgorithmParameters")) {
                while (m_xml.readNextStartElement()) {
                    if (is("Suite")) {
                        package.suite = text().trimmed();
                    } else if (is("ResponseFormat")) {
                        package.responseLength = m_xml.attributes().value("Length").toString();
                        package.responseEncoding = m_xml.attributes().value("Encoding").toString();
                        // ResponseFormat is read only for its attributes.
                        m_xml.skipCurrentElement();
                    } else {
                        m_xml.skipCurrentElement();
                    }
                }
            } else if (is("Data")) {
                readData(package);
            } else if (is("UserId")) {
                package.userId = text();
            } else {
                m_xml.skipCurrentElement();
            }
        }
    }

    void readData(Package& package)
    {
        while (m_xml.readNextStartElement()) {
            if (is("Secret"))
                readSecret(package.secret);
            else if (is("TimeInterval"))
                package.timeInterval = readInteger();
            else if (is("Time"))
                package.time = readInteger();
            else
                m_xml.skipCurrentElement();
        }
    }

    void readSecret(Secret& secret)
    {
        secret.present = true;
        while (m_xml.readNextStartElement()) {
            if (is("PlainValue"))
                secret.plain = base64("A secret");
            else if (is("EncryptedValue"))
                secret.encrypted = readEncryptedData("A secret");
            else if (is("ValueMAC"))
                secret.mac = base64("A ValueMAC");
            else
                m_xml.skipCurrentElement();
        }
    }

    DataInteger readInteger()
    {
        DataInteger value;
        value.present = true;
        // readable is false until a PlainValue reads as a number. "30" gives 30; "thirty", an
        // EncryptedValue or no PlainValue at all leave the value unreadable. With several
        // PlainValues, the last one counts.
        value.readable = false;
        while (m_xml.readNextStartElement()) {
            if (is("PlainValue")) {
                bool ok = false;
                value.value = text().trimmed().toLongLong(&ok);
                value.readable = ok;
            } else {
                m_xml.skipCurrentElement();
            }
        }
        return value;
    }

    QXmlStreamReader m_xml;
    bool m_sawRoot = false;
};

// "SHA1" or "SHA256" for a TOTP suite as files write it ("SHA1", "HMAC-SHA1",
// "SHA-256"...); the text itself for any other.
QString SuiteHash(const QString& suite)
{
    // "HMAC-SHA-256" becomes "SHA256" and "sha1" becomes "SHA1", while an empty suite gives
    // "SHA1". "SHA512" comes back as it is, and PackageProblem refuses it.
    QString hash = suite.toUpper();
    if (hash.startsWith(QLatin1String("HMAC-")))
        hash.remove(0, 5);
    hash.remove(QLatin1Char('-'));
    return hash.isEmpty() ? QStringLiteral("SHA1") : hash;
}

bool IsTotp(const QString& algorithm)
{
    // Two URIs name TOTP; any other text is not TOTP.
    return algorithm == QLatin1String("urn:ietf:params:xml:ns:keyprov:pskc:totp") ||
           algorithm == QLatin1String("http://www.ietf.org/keyprov/pskc#totp");
}

// Why the station cannot program this KeyPackage's token for the server to
// read it as the file says; empty when it can. A missing time step, code
// length or suite is RFC 6238's default: 30 s, 6 digits, SHA1.
QString PackageProblem(const Package& package, const SeedFileTiming& timing)
{
    // The checks run in a fixed order and the first that fails is the one reported, so a package
    // with several faults shows only one.
    const QString name = package.name();
    if (!package.hasKey)
        return QStringLiteral("%1 holds no Key.").arg(name);
    if (!IsTotp(package.keyAlgorithm)) {
        // HOTP is named on its own; any other algorithm is quoted as given.
        if (package.keyAlgorithm.endsWith(QLatin1String("hotp")))
            return QStringLiteral("%1: an HOTP key (counter-based); the tokens are TOTP tokens.")
                .arg(name);
        return QStringLiteral("%1: its algorithm \"%2\" is not TOTP.")
            .arg(name, package.keyAlgorithm);
    }
    if (package.serial.isEmpty())
        return QStringLiteral("%1 names no serial number (DeviceInfo/SerialNo).").arg(name);
    if (!IsAcceptedSerial(package.serial.toUtf8()))
        return QStringLiteral("%1: no token may have that serial number (printable ASCII without "
                              "spaces, not starting with \"=\", \"+\", \"-\" or \"@\", without "
                              "\",\" or '\"').")
            .arg(name);
    if (!package.userId.isEmpty())
        if (const QString problem = UserNameProblem(package.userId); !problem.isEmpty())
            return QStringLiteral("%1: the user it names cannot be a token's user. %2")
                .arg(name, problem);
    // An unreadable TimeInterval has value 0, but the readable check right after refuses it before
    // step is compared.
    const qint64 step = package.timeInterval.present ? package.timeInterval.value : 30;
    if (!package.timeInterval.readable)
        return QStringLiteral("%1: its time step is not a plain number.").arg(name);
    if (step != timing.timeStep)
        return QStringLiteral("%1: time step %2 s, the tokens are set to %3 s.")
            .arg(name)
            .arg(step)
            .arg(timing.timeStep);
    // A missing Time passes; a present one must read as exactly 0.
    if (!package.time.readable || (package.time.present && package.time.value != 0))
        return QStringLiteral("%1: its clock does not count from 0 (the Unix epoch), as the "
                              "tokens' does.")
            .arg(name);
    const QString hash = SuiteHash(package.suite);
    if (hash != timing.algorithm)
        return QStringLiteral("%1: algorithm %2, the tokens are set to %3.")
            .arg(name, package.suite, timing.algorithm);
    bool lengthRead = true;
    // An empty length means 6, "8" gives 8, and "eight" leaves lengthRead false, so the package is
    // refused.
    const int digits =
        package.responseLength.isEmpty() ? 6 : package.responseLength.toInt(&lengthRead);
    if (!lengthRead || digits != timing.digits)
        return QStringLiteral("%1: codes of %2 digits, the tokens show %3.")
            .arg(name, package.responseLength)
            .arg(timing.digits);
    // Only "DECIMAL" passes, compared case-sensitively; a missing encoding passes.
    if (!package.responseEncoding.isEmpty() && package.responseEncoding != QLatin1String("DECIMAL"))
        return QStringLiteral("%1: codes in %2, the tokens show decimal digits.")
            .arg(name, package.responseEncoding);
    if (!package.secret.present)
        return QStringLiteral("%1 gives no secret.").arg(name);
    // A plain secret passes here, and its size is judged later by SeedText. An encrypted one must
    // name a cipher the station reads and carry a ValueMAC, which OpenSecrets relies on when it
    // dereferences mac.
    if (package.secret.encrypted) {
        if (!AesKeyBytes(package.secret.encrypted->algorithm))
            return QStringLiteral("%1: its secret is encrypted with %2; the station reads "
                                  "aes128-cbc and aes256-cbc.")
                .arg(name, package.secret.encrypted->algorithm);
        if (!package.secret.mac)
            return QStringLiteral("%1: its encrypted secret has no ValueMAC.").arg(name);
    }
    return {};
}

// The first token refused, and how many others are.
QString TimingAndNamesProblem(const Container& container, const SeedFileTiming& timing)
{
    // Every package is judged, so the message can count all the refused ones.
    QString first;
    int others = 0;
    QSet<QString> serials;
    for (const Package& package : container.packages) {
        QString problem = PackageProblem(package, timing);
        // Only a package that passed everything else can be reported as repeated. The serial is
        // recorded even for a refused package, so a later accepted package with the same serial is
        // reported as repeated too.
        if (problem.isEmpty() && serials.contains(package.serial))
            problem = QStringLiteral("%1 is in the file twice.").arg(package.name());
        serials.insert(package.serial);
        if (problem.isEmpty())
            continue;
        if (first.isEmpty())
            first = problem;
        else
            ++others;
    }
    // With three refusals, the text is the first refusal followed by " 2 more token(s) are refused
    // as well.".
    if (first.isEmpty() || others == 0)
        return first;
    return first + QStringLiteral(" %1 more token(s) are refused as well.").arg(others);
}

bool AnyEncrypted(const Container& container)
{
    for (const Package& package : container.packages)
        if (package.secret.encrypted)
            return true;
    return false;
}

PskcLoadResult Refused(const QString& problem)
{
    // A refusal loads no tokens, so its count is 0.
    return {PskcLoadResult::Status::Refused, problem, 0};
}

// The document's key from the passphrase, as its DerivedKey says.
std::optional<ByteString> DeriveKey(const Derivation& derivation, const QString& passphrase,
                                    QString& problem)
{
    // Only the end of the URI is compared, so any namespace ending in "#pbkdf2" passes.
    if (!derivation.algorithm.endsWith(QLatin1String("#pbkdf2"))) {
        problem = QStringLiteral("The PSKC document derives its key with \"%1\"; the station "
                                 "reads PBKDF2.")
                      .arg(derivation.algorithm);
        return std::nullopt;
    }
    bool iterationsRead = false, lengthRead = true;
    // An empty or non-numeric count leaves iterationsRead false and is refused below.
    const int iterations = derivation.iterationCount.toInt(&iterationsRead);
    // 0 stands for no KeyLength; DocumentKey may already have filled it in from the MAC key's
    // cipher.
    const int length = derivation.keyLength.isEmpty() ? 0 : derivation.keyLength.toInt(&lengthRead);
    // RFC 8018's default PRF is HMAC-SHA1.
    const char* digest = derivation.prf.isEmpty() ? "SHA1" : HmacDigest(derivation.prf);
    Pbkdf2Prf prf = Pbkdf2Prf::HmacSha1;
    // digest is null for an unknown PRF URI, and that case lands in the refusal.
    if (digest && std::string_view(digest) == "SHA1") {
        prf = Pbkdf2Prf::HmacSha1;
    } else if (digest && std::string_view(digest) == "SHA256") {
        prf = Pbkdf2Prf::HmacSha256;
    } else {
        problem = QStringLiteral("The PSKC document's PBKDF2 uses \"%1\"; the station reads "
                                 "hmac-sha1 and hmac-sha256.")
                      .arg(derivation.prf);
        return std::nullopt;
    }
    // A salt that is present but empty is refused as well as a missing one. "8" for KeyLength
    // fails because only 16 and 32 bytes are taken.
    if (!derivation.hasSalt || derivation.salt.empty() || !iterationsRead || iterations < 1 ||
        !lengthRead || (length != 0 && length != 16 && length != 32)) {
        problem = QStringLiteral("The PSKC document's PBKDF2 parameters are incomplete or out of "
                                 "range (a salt, an iteration count, a key of 16 or 32 bytes).");
        return std::nullopt;
    }
    // Checked apart from the other limits, so the message can quote the count asked for.
    if (iterations > kMaxIterations) {
        problem = QStringLiteral("The PSKC document asks for %1 PBKDF2 iterations; the station "
                                 "takes at most %2.")
                      .arg(iterations)
                      .arg(kMaxIterations);
        return std::nullopt;
    }
    // A missing KeyLength is the cipher's: the MAC key's encryption names it.
    return DerivePbkdf2(passphrase, derivation.salt, iterations, length == 0 ? 16 : size_t(length),
                        prf, &problem);
}

// The key that opens the document, from what the caller gave; nothing and a
// status when it gave nothing fitting.
std::optional<ByteString> DocumentKey(const Container& container, const PskcUnlock* unlock,
                                      PskcLoadResult& refusal)
{
    // A document with a DerivedKey is opened only by a passphrase; a pre-shared key given with it
    // is not used.
    if (container.derivation) {
        if (!unlock || !unlock->hasPassphrase) {
            refusal = {PskcLoadResult::Status::NeedsPassphrase,
                       QStringLiteral("The PSKC document's seeds are encrypted under a "
                                      "passphrase."),
                       0};
            return std::nullopt;
        }
        // A copy, so the Container's Derivation stays as it was read.
        Derivation derivation = *container.derivation;
        // Without a KeyLength the key is as long as the MAC key's cipher takes.
        if (derivation.keyLength.isEmpty() && container.macKey)
            if (const size_t bytes = AesKeyBytes(container.macKey->algorithm))
                derivation.keyLength = QString::number(bytes);
        QString problem;
        std::optional<ByteString> key = DeriveKey(derivation, unlock->passphrase, problem);
        if (!key)
            refusal = Refused(problem);
        return key;
    }
    // An empty key counts as none given.
    if (!unlock || unlock->key.empty()) {
        refusal = {PskcLoadResult::Status::NeedsKey,
                   QStringLiteral("The PSKC document's seeds are encrypted under a pre-shared "
                                  "key."),
                   0};
        return std::nullopt;
    }
    return unlock->key;
}

// Every encrypted secret's MAC checked, then every secret decrypted into
// package.secret.plain. A problem when any fails.
QString OpenSecrets(Container& container, const ByteString& key, bool fromPassphrase)
{
    // The wording names whichever secret the operator supplied, passphrase or key.
    const QString wrong =
        fromPassphrase
            ? QStringLiteral("The passphrase does not open this PSKC document (or the document "
                             "was altered).")
            : QStringLiteral("The key does not open this PSKC document (or the document was "
                             "altered).");
    // An encrypted document without a MAC key is refused outright; its secrets are not decrypted
    // unchecked.
    if (!container.hasMacMethod || !container.macKey)
        return QStringLiteral("The PSKC document's seeds are encrypted, but it gives no MAC key "
                              "(MACMethod/MACKey): their integrity cannot be checked.");
    const char* digest = HmacDigest(container.macAlgorithm);
    if (!digest)
        return QStringLiteral("The PSKC document's MAC is \"%1\"; the station reads hmac-sha1 "
                              "and hmac-sha256.")
            .arg(container.macAlgorithm);
    // The MAC key's cipher fixes the key length. A 16-byte key against an aes256-cbc MACKey gives
    // "The key has 16 bytes; this PSKC document's cipher takes 32.".
    const size_t keyBytes = AesKeyBytes(container.macKey->algorithm);
    if (keyBytes == 0)
        return QStringLiteral("The PSKC document's MAC key is encrypted with \"%1\"; the station "
                              "reads aes128-cbc and aes256-cbc.")
            .arg(container.macKey->algorithm);
    if (key.size() != keyBytes)
        return fromPassphrase ? QStringLiteral("The PSKC document's derived key does not fit "
                                               "its cipher.")
                              : QStringLiteral("The key has %1 bytes; this PSKC document's "
                                               "cipher takes %2.")
                                    .arg(key.size())
                                    .arg(keyBytes);
    // A decryption that fails or yields nothing is taken as the wrong key.
    const std::optional<ByteString> macKey =
        PskcDecryptAesCbc(key, container.macKey->ivAndCipherText, nullptr);
    if (!macKey || macKey->empty())
        return wrong;
    // The MACs first: a secret is decrypted only once every MAC holds. A
    // wrong key fails every MAC; a file altered in places fails some.
    const Package* firstBad = nullptr;
    size_t bad = 0, encrypted = 0;
    for (const Package& package : container.packages) {
        if (!package.secret.encrypted)
            continue;
        ++encrypted;
        const std::optional<ByteString> mac =
            PskcHmac(digest, *macKey, package.secret.encrypted->ivAndCipherText, nullptr);
        // mac is always set here, because the checks in TimingAndNamesProblem refused any
        // encrypted secret without a ValueMAC before this point.
        if (!mac || !PskcMacsEqual(*mac, *package.secret.mac)) {
            ++bad;
            if (!firstBad)
                firstBad = &package;
        }
    }
    // With 10 encrypted secrets, 10 bad MACs mean the wrong key, while 3 bad ones name the first
    // of them as altered.
    if (bad == encrypted && encrypted > 0)
        return wrong;
    if (firstBad)
        return QStringLiteral("%1: the MAC of its seed does not match; the PSKC document was "
                              "altered or damaged.")
            .arg(firstBad->name());
    for (Package& package : container.packages) {
        if (!package.secret.encrypted)
            continue;
        // Each secret's cipher must take the same key length. A failure here can leave earlier
        // packages already decrypted, but the caller then drops the Container.
        if (key.size() != AesKeyBytes(package.secret.encrypted->algorithm))
            return QStringLiteral("%1: its secret is encrypted with another cipher than the "
                                  "document's key takes.")
                .arg(package.name());
        std::optional<ByteString> plain =
            PskcDecryptAesCbc(key, package.secret.encrypted->ivAndCipherText, nullptr);
        if (!plain)
            return QStringLiteral("%1: its seed does not decrypt.").arg(package.name());
        package.secret.plain = std::move(*plain);
    }
    return {};
}

// The seed text of a secret, or empty when no token could take it.
QString SeedText(const ByteString& secret)
{
    // A secret that is empty or longer than 159 bytes gives empty text, which the caller refuses.
    if (secret.empty() || secret.size() > kMaxSecretBytes)
        return {};
    std::string text = EncodeBase32(secret.data(), secret.size());
    // ScopedWipe clears the scratch bytes when the function returns.
    uint8_t scratch[kMaxSecretBytes] = {};
    ScopedWipe wipeScratch(scratch, sizeof scratch);
    // The station's decoder must give these very bytes back (it refuses a
    // seed of zero bits only).
    const bool decodes = Base32ToBytes(text.data(), text.size(), scratch, sizeof scratch) ==
                         static_cast<int32_t>(secret.size());
    // Base32 text is ASCII, so reading it as Latin-1 keeps every character.
    QString seed = decodes ? QString::fromLatin1(text.data(), qsizetype(text.size())) : QString();
    WipeMemory(text.data(), text.size());
    return seed;
}

} // namespace

// "  <KeyContainer" and "<?xml" pass; "<1", a lone "<" and text without a leading '<' do not. Only
// the BOM and blanks are skipped before the '<'.
bool LooksLikeXml(std::string_view start)
{
    if (start.starts_with(kUtf8ByteOrderMark))
        start.remove_prefix(kUtf8ByteOrderMark.size());
    while (!start.empty() && (start.front() == ' ' || start.front() == '\t' ||
                              start.front() == '\r' || start.front() == '\n'))
        start.remove_prefix(1);
    if (start.size() < 2 || start[0] != '<')
        return false;
    const char next = start[1];
    return next == '?' || next == '!' || (next >= 'A' && next <= 'Z') ||
           (next >= 'a' && next <= 'z') || next == '_';
}

PskcLoadResult LoadPskcDocument(const QByteArray& document, const SeedFileTiming& timing,
                                const PskcUnlock* unlock, SeedTable& table)
{
    QString problem;
    // A document that does not parse is refused before any token is checked.
    std::optional<Container> container = Parser(document).parse(problem);
    if (!container)
        return Refused(problem);
    // Every package is checked before any key is asked for, so the operator is not prompted for a
    // key for a file that would be refused anyway.
    if (const QString refused = TimingAndNamesProblem(*container, timing); !refused.isEmpty())
        return Refused(QStringLiteral("The PSKC document cannot be loaded. ") + refused);
    // A document with only plain secrets never uses unlock.
    if (AnyEncrypted(*container)) {
        PskcLoadResult refusal;
        const std::optional<ByteString> key = DocumentKey(*container, unlock, refusal);
        if (!key)
            return refusal;
        // Whether a derivation is present decides which "does not open" message OpenSecrets gives.
        if (const QString failed = OpenSecrets(*container, *key, container->derivation.has_value());
            !failed.isEmpty())
            return Refused(failed);
    }
    SeedTable loaded;
    for (const Package& package : container->packages) {
        // Every package now holds plain bytes, from its PlainValue or from OpenSecrets.
        QString seed = SeedText(package.secret.plain);
        if (seed.isEmpty())
            return Refused(QStringLiteral("%1: its secret cannot be a token's seed (1 to %2 "
                                          "bytes, not all zero).")
                               .arg(package.name())
                               .arg(kMaxSecretBytes));
        loaded.set(package.serial, seed, package.userId);
        // The seed's text is wiped once it has been passed to loaded.set().
        WipeText(seed);
    }
    // The caller's table receives the new one only here; any earlier return leaves it unchanged.
    table.swap(loaded);
    // The count is taken from the table after the swap.
    return {PskcLoadResult::Status::Loaded, {}, static_cast<int64_t>(table.size())};
}
