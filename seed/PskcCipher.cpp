/*
 * Builds the encryption parts of one PSKC document. Create first makes the 16-byte pre-shared key,
 * from a passphrase if needed. It then draws one 32-byte MAC key and encrypts it under that key.
 * containerElements names the key or its PBKDF2 derivation and carries the encrypted MAC key.
 * secretElements encrypts each seed and MACs the result with that same MAC key. Create must
 * succeed before either of them is used.
 */
#include "PskcCipher.h"

#include "Pbkdf2.h"
#include "PskcCrypto.h"
#include "PskcXml.h"
#include "SecretText.h"

namespace {

constexpr size_t kMacKeyBytes = 32; // as long as the HMAC-SHA256 output
constexpr size_t kSaltBytes = 16;
constexpr size_t kDerivedKeyBytes = 16; // AES-128

QByteArray Base64(const ByteString& bytes)
{
    return QByteArray::fromRawData(reinterpret_cast<const char*>(bytes.data()),
                                   static_cast<qsizetype>(bytes.size()))
        .toBase64();
}

// An xenc:EncryptedDataType body holding AES-128-CBC cipher text.
QByteArray EncryptedData(const ByteString& ivAndCipherText, const QByteArray& indent)
{
    // ivAndCipherText goes into a single CipherValue with the IV first; a 64-byte value becomes 88
    // Base64 characters.
    return indent + "<xenc:EncryptionMethod Algorithm=\"" + kPskcAes128Cbc + "\"/>\n" + indent +
           "<xenc:CipherData>\n" + indent + "  <xenc:CipherValue>" + Base64(ivAndCipherText) +
           "</xenc:CipherValue>\n" + indent + "</xenc:CipherData>\n";
}

// The EncryptionKey's content for a key derived from a passphrase (RFC 6030,
// 6.2): PBKDF2 with its salt, count, key length and PRF.
QByteArray DerivedKey(const ByteString& salt)
{
    // The salt, count, length and PRF written here are the same values Create passes to
    // DerivePbkdf2, so a reader repeating the derivation gets the same key.
    return "    <xenc11:DerivedKey xmlns:xenc11=\"http://www.w3.org/2009/xmlenc11#\">\n"
           "      <xenc11:KeyDerivationMethod Algorithm=\"" +
           QByteArray(kPskcPbkdf2) +
           "\">\n"
           "        <pkcs5:PBKDF2-params xmlns:pkcs5=\"" +
           QByteArray(kPskcPkcs5Namespace) +
           "\">\n"
           "          <Salt>\n"
           "            <Specified>" +
           Base64(salt) +
           "</Specified>\n"
           "          </Salt>\n"
           "          <IterationCount>" +
           QByteArray::number(kPskcPassphraseIterations) +
           "</IterationCount>\n"
           "          <KeyLength>" +
           QByteArray::number(qulonglong(kDerivedKeyBytes)) +
           "</KeyLength>\n"
           "          <PRF Algorithm=\"" +
           kPskcHmacSha256 +
           "\"/>\n"
           "        </pkcs5:PBKDF2-params>\n"
           "      </xenc11:KeyDerivationMethod>\n"
           "    </xenc11:DerivedKey>\n";
}

} // namespace

std::optional<PskcCipher> PskcCipher::Create(PskcKey key, QString* problem)
{
    ByteString salt;
    // The passphrase becomes the key here, once per document, with a fresh 16-byte salt; it is
    // then wiped and reset so m_key never keeps it.
    if (key.passphrase) {
        std::optional<ByteString> fresh = PskcRandomBytes(kSaltBytes, problem);
        if (!fresh)
            return std::nullopt;
        salt = std::move(*fresh);
        std::optional<ByteString> derived =
            DerivePbkdf2(*key.passphrase, salt, kPskcPassphraseIterations, kDerivedKeyBytes,
                         Pbkdf2Prf::HmacSha256, problem);
        if (!derived)
            return std::nullopt;
        key.key = std::move(*derived);
        WipeText(*key.passphrase);
        key.passphrase.reset();
    }
    // Checked after derivation, so a key given directly and a derived one must both be AES-128
    // keys.
    if (key.key.size() != 16) {
        if (problem)
            *problem = QStringLiteral("The PSKC key does not have 16 bytes.");
        return std::nullopt;
    }
    if (!IsXmlText(key.name)) {
        if (problem)
            *problem = QStringLiteral("The PSKC key's name holds characters an XML file cannot "
                                      "carry.");
        return std::nullopt;
    }
    std::optional<ByteString> macKey = PskcRandomBytes(kMacKeyBytes, problem);
    if (!macKey)
        return std::nullopt;
    // The 32-byte MAC key pads to 48 bytes, because a multiple of 16 gets a whole padding block;
    // with the IV in front the result is 64 bytes.
    std::optional<ByteString> encrypted = PskcEncryptAes128Cbc(key.key, *macKey, problem);
    if (!encrypted)
        return std::nullopt;
    PskcCipher cipher;
    cipher.m_key = std::move(key);
    cipher.m_salt = std::move(salt);
    cipher.m_macKey = std::move(*macKey);
    cipher.m_encryptedMacKey = std::move(*encrypted);
    return cipher;
}

QByteArray PskcCipher::containerElements() const
{
    // An empty salt marks a key that was given directly and is only named; a derived key is
    // described by its derivation instead.
    const QByteArray keyElements =
        m_salt.empty() ? "    <ds:KeyName>" + XmlEscaped(m_key.name) + "</ds:KeyName>\n"
                       : DerivedKey(m_salt);
    return "  <EncryptionKey>\n" + keyElements + "  </EncryptionKey>\n  <MACMethod Algorithm=\"" +
           kPskcHmacSha256 + "\">\n    <MACKey>\n" + EncryptedData(m_encryptedMacKey, "      ") +
           "    </MACKey>\n  </MACMethod>\n";
}

std::optional<QByteArray> PskcCipher::secretElements(const ByteString& seed, QString* problem) const
{
    // Each seed gets its own random IV; a 20-byte seed becomes 16 + 32 = 48 bytes, and its MAC is
    // 32 bytes.
    const std::optional<ByteString> encrypted = PskcEncryptAes128Cbc(m_key.key, seed, problem);
    if (!encrypted)
        return std::nullopt;
    // The MAC covers what the reader decrypts, IV included (RFC 6030, 6.1.1).
    const std::optional<ByteString> mac = PskcHmacSha256(m_macKey, *encrypted, problem);
    if (!mac)
        return std::nullopt;
    const QByteArray indent = "            ";
    return "          <EncryptedValue>\n" + EncryptedData(*encrypted, indent) +
           "          </EncryptedValue>\n          <ValueMAC>" + Base64(*mac) + "</ValueMAC>\n";
}
