/*
 * Turns text typed by the operator into the keys that open PSKC files: a pre-shared key of 32
 * hexadecimal digits, a delivery key of 32 or 64 digits, or a passphrase that is kept as typed.
 * Both hexadecimal readers go through ParseHexKey, which differ only in the byte lengths they
 * accept and the text that names those lengths in messages. Every refusal goes through Refuse, so
 * problem is written only when the caller passed one, and on success ParseHexKey clears it first.
 */
#include "PskcKey.h"

#include "SecretText.h"

#include <algorithm>
#include <initializer_list>

namespace {

constexpr int kKeyBytes = 16;

// Gives -1 for anything but 0-9, a-f and A-F, which includes every character beyond ASCII.
int HexValue(QChar c)
{
    const char16_t u = c.unicode();
    if (u >= '0' && u <= '9')
        return u - '0';
    if (u >= 'a' && u <= 'f')
        return u - 'a' + 10;
    if (u >= 'A' && u <= 'F')
        return u - 'A' + 10;
    return -1;
}

// std::nullopt_t converts to any std::optional, so this one helper serves the ByteString and
// PskcKey returns alike.
std::nullopt_t Refuse(QString* problem, const QString& text)
{
    if (problem)
        *problem = text;
    return std::nullopt;
}

// The bytes of a key typed as hexadecimal digits, when it has one of the
// lengths taken (in bytes, the shortest first); nothing and the message else.
std::optional<ByteString> ParseHexKey(const QString& text, std::initializer_list<int> lengths,
                                      const QString& lengthsText, QString* problem)
{
    if (problem)
        problem->clear();
    // The buffer is sized for the longest length taken. Digits past it are still counted but not
    // stored, so a 70-digit entry is reported with its real count.
    const int longest = std::max(lengths);
    // Half bytes land in the key as they come: no copy of the digits is made.
    ByteString key(static_cast<size_t>(longest));
    int digits = 0;
    for (const QChar c : text) {
        if (c == QLatin1Char(' ') || c == QLatin1Char('\t'))
            continue;
        const int value = HexValue(c);
        if (value < 0)
            return Refuse(problem, QStringLiteral("The key holds \"%1\", which is not a "
                                                  "hexadecimal digit (0-9, A-F).")
                                       .arg(c.isPrint() ? QString(c) : QStringLiteral("?")));
        // An even digit fills the high half of its byte and the next odd one the low half: "A5"
        // gives 10 << 4 | 5, that is 165.
        if (digits < 2 * longest)
            key[size_t(digits / 2)] |= static_cast<uint8_t>(digits % 2 ? value : value << 4);
        ++digits;
    }
    if (digits == 0)
        return Refuse(problem, QStringLiteral("The key is empty: type the %1 hexadecimal digits "
                                              "of the key agreed with the server.")
                                   .arg(lengthsText));
    // Lengths are tried in the order given, and a match trims the buffer: 32 digits against {16,
    // 32} keep 16 bytes, while 48 digits match neither and are refused.
    for (const int length : lengths)
        if (digits == 2 * length) {
            key.resize(size_t(length));
            return key;
        }
    // With lengths {16} and 30 digits this gives "The key has 30 hexadecimal digits; an AES-128
    // key has 32.".
    return Refuse(problem, QStringLiteral("The key has %1 hexadecimal digits; an %2 key has %3.")
                               .arg(digits)
                               .arg(lengths.size() > 1 ? QStringLiteral("AES-128 or AES-256")
                                                       : QStringLiteral("AES-128"),
                                    lengthsText));
}

} // namespace

std::optional<PskcKey> ParsePskcKey(const QString& text, QString* problem)
{
    std::optional<ByteString> key = ParseHexKey(text, {kKeyBytes}, QStringLiteral("32"), problem);
    if (!key)
        return std::nullopt;
    PskcKey result;
    result.key = std::move(*key);
    return result;
}

std::optional<ByteString> ParseDeliveryKey(const QString& text, QString* problem)
{
    // Only the length of the result is checked; the cipher named in the file must take that
    // length, and OpenSecrets in PskcSeedFile.cpp checks this.
    return ParseHexKey(text, {16, 32}, QStringLiteral("32 or 64"), problem);
}

PskcKey::~PskcKey()
{
    // A key built from a hexadecimal key leaves passphrase unset, so only the passphrase form has
    // text to wipe here.
    if (passphrase)
        WipeText(*passphrase);
}

std::optional<PskcKey> PskcPassphraseKey(const QString& passphrase, QString* problem)
{
    // Only emptiness is refused; whitespace and length are taken as typed.
    if (passphrase.isEmpty())
        return Refuse(problem, QStringLiteral("The passphrase is empty."));
    PskcKey result;
    result.passphrase = passphrase;
    return result;
}
