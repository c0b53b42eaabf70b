/*
 * Runs the token commands of a session over one card channel. open connects and begins a
 * transaction. Every other method first checks that the channel is connected. The key-bearing
 * methods parse the customer key and check their arguments before sending anything. Each then
 * builds a command APDU and sends it through Exchange, turning the PC/SC result or status word
 * into a TokenResult code. authenticate sends two commands in order, and the first answer becomes
 * input to the second command.
 */
#include "TokenSession.h"

#include "CustomerKey.h"
#include "TokenApdus.h"
#include "TokenCommands.h"
#include "TokenTime.h"

#include <array>
#include <cstring>

namespace {

// Size of the receive buffer. Exchange offers all of it to transmit on every call.
constexpr size_t RESPONSE_CAPACITY = 1024;

struct Response
{
    std::array<uint8_t, RESPONSE_CAPACITY> bytes{};
    size_t length = 0;

    uint16_t statusWord() const { return StatusWord(bytes.data(), length); }
};

// Zeroes the buffer and resets length to the full capacity before each transmit, because length
// goes in as a capacity and comes back as the bytes received. Without the reset, a reused Response
// (as in authenticate) would offer only the previous answer's length and keep its old bytes.
PcscResult Exchange(CardChannel& channel, const Apdu& command, Response& response)
{
    response.bytes.fill(0);
    response.length = RESPONSE_CAPACITY;
    return channel.transmit(command.data(), command.size(), response.bytes.data(),
                            &response.length);
}

// Only the exact, case-sensitive names match, giving 1 or 2. A null or any other name gives 0,
// which configure rejects.
int AlgorithmCode(const char* name)
{
    if (name != nullptr && std::strcmp(name, "SHA1") == 0)
        return 1;
    if (name != nullptr && std::strcmp(name, "SHA256") == 0)
        return 2;
    return 0;
}

// Maps seconds to a code from 0 to 3, so 60 gives 2. Any other value gives -1.
int DisplayTimeCode(int displayTime)
{
    switch (displayTime) {
    case 15:
        return 0;
    case 30:
        return 1;
    case 60:
        return 2;
    case 120:
        return 3;
    default:
        return -1;
    }
}

// Accepts -1, 0 or 3..15, so 1, 2 and values of 16 or more are refused.
bool IsValidOption(int option)
{
    return option == -1 || option == 0 || (option >= 3 && option <= 15);
}

} // namespace

int32_t TokenSession::open(const char* reader, PcscContext context)
{
    if (m_channel.connect(reader, context) != TOKEN_OK)
        return TOKEN_ERR_CONNECT;
    // Releases the channel on failure, since otherwise isOpen would still report a connected
    // session with no transaction held.
    if (m_channel.beginTransaction() != PCSC_SUCCESS) {
        m_channel.release();
        return TOKEN_ERR_CONNECT;
    }
    return TOKEN_OK;
}

int32_t TokenSession::readInfo(uint8_t* serial, unsigned* serialLength, uint8_t* clock,
                               unsigned* clockLength)
{
    if (!isOpen())
        return TOKEN_ERR_CONNECT;
    Response response;
    // Transmit failures here return the raw PC/SC result, not a TOKEN code.
    if (PcscResult result = Exchange(m_channel, ReadInfoApdu(), response); result != PCSC_SUCCESS)
        return static_cast<int32_t>(result);
    ReadInfoAnswer info;
    if (!ParseReadInfoAnswer(response.bytes.data(), response.length, info))
        return TOKEN_ERR_STATUS;

    // Buffers are checked only after the exchange, and neither output is written unless both fit.
    if (serial == nullptr || serialLength == nullptr || *serialLength < info.serialLength)
        return TOKEN_ERR_BUFFER;
    // One extra byte for the terminator FormatTokenClockText may write; only the 19 characters are
    // copied out.
    char text[TOKEN_CLOCK_TEXT_LENGTH + 1];
    FormatTokenClockText(info.clock, text);
    if (clock == nullptr || clockLength == nullptr || *clockLength < TOKEN_CLOCK_TEXT_LENGTH)
        return TOKEN_ERR_BUFFER;
    std::memcpy(serial, info.serial, info.serialLength);
    *serialLength = static_cast<unsigned>(info.serialLength);
    std::memcpy(clock, text, TOKEN_CLOCK_TEXT_LENGTH);
    *clockLength = TOKEN_CLOCK_TEXT_LENGTH;
    return TOKEN_OK;
}

int32_t TokenSession::authenticate(const char* customerKeyText)
{
    if (!isOpen())
        return TOKEN_ERR_CONNECT;
    CustomerKey key;
    if (int32_t result = ReadCustomerKey(customerKeyText, key); result != TOKEN_OK)
        return result;

    // The challenge is the first eight bytes of the answer, whatever its
    // length: a short answer leaves zeros, and the token then refuses.
    Response response;
    // Any transmit failure in authenticate becomes TOKEN_ERR_TRANSMIT.
    if (Exchange(m_channel, GetChallengeApdu(), response) != PCSC_SUCCESS)
        return TOKEN_ERR_TRANSMIT;
    Apdu command;
    if (BuildAuthenticateApdu(key.data(), response.bytes.data(), command) != 0)
        return TOKEN_ERR_TRANSMIT;
    if (Exchange(m_channel, command, response) != PCSC_SUCCESS)
        return TOKEN_ERR_TRANSMIT;

    const uint16_t sw = response.statusWord();
    if (sw == 0x6983)
        return TOKEN_ERR_KEY_LOCKED;
    // Adds the whole low byte: 0x63C2 gives 0x1000 + 0xC2 = 0x10C2.
    if ((sw & 0xFFF0) == 0x63C0)
        return 0x1000 + (sw & 0xFF);
    if (sw != SW_OK)
        return TOKEN_ERR_AUTH;
    return TOKEN_OK;
}

int32_t TokenSession::writeSeed(const char* customerKeyText, const uint8_t* seed, int seedLength)
{
    if (!isOpen())
        return TOKEN_ERR_CONNECT;
    // Checked before the key is parsed, so an overlong seed is reported even with a bad key. A
    // negative length passes here and is caught next.
    if (seedLength > static_cast<int>(SEED_MAX))
        return TOKEN_ERR_SEED_TOO_LONG;
    if (seedLength < 0 || (seed == nullptr && seedLength > 0))
        return TOKEN_ERR_BUFFER;
    CustomerKey key;
    if (int32_t result = ReadCustomerKey(customerKeyText, key); result != TOKEN_OK)
        return result;

    Apdu command;
    if (BuildWriteSeedApdu(key.data(), seed, static_cast<size_t>(seedLength), command) != 0)
        return TOKEN_ERR_TRANSMIT; // our own cryptography failed; nothing was sent
    Response response;
    // As in readInfo, a transmit failure returns the raw PC/SC result, while a refusing status
    // becomes TOKEN_ERR_STATUS.
    if (PcscResult result = Exchange(m_channel, command, response); result != PCSC_SUCCESS)
        return static_cast<int32_t>(result);
    if (response.statusWord() != SW_OK)
        return TOKEN_ERR_STATUS;
    return TOKEN_OK;
}

int32_t TokenSession::configure(const char* customerKeyText, const char* algorithmName,
                                int timeStep, int displayTime, const char* timeText, int option)
{
    if (!isOpen())
        return TOKEN_ERR_CONNECT;
    const int algorithmCode = AlgorithmCode(algorithmName);
    const int displayTimeCode = DisplayTimeCode(displayTime);
    // Algorithm, step and display time are checked before the key, but time and option after it,
    // so a bad key hides a bad time or option.
    if (algorithmCode == 0 || (timeStep != 30 && timeStep != 60) || displayTimeCode < 0)
        return TOKEN_ERR_BAD_CONFIG;
    CustomerKey key;
    if (int32_t result = ReadCustomerKey(customerKeyText, key); result != TOKEN_OK)
        return result;
    uint32_t clock = 0;
    if (timeText == nullptr || ParseTokenTimeText(timeText, std::strlen(timeText), &clock) != 0)
        return TOKEN_ERR_BAD_TIME;
    if (!IsValidOption(option))
        return TOKEN_ERR_BAD_CONFIG;

    Apdu command;
    const auto record = BuildConfigRecord(displayTimeCode, algorithmCode, timeStep, clock, option);
    if (BuildConfigureApdu(key.data(), record, command) != 0)
        return TOKEN_ERR_STATUS; // our own cryptography failed; nothing was sent
    Response response;
    // Both a transmit failure and a refusing status word become TOKEN_ERR_STATUS here, unlike
    // writeSeed.
    if (Exchange(m_channel, command, response) != PCSC_SUCCESS || response.statusWord() != SW_OK)
        return TOKEN_ERR_STATUS;
    return TOKEN_OK;
}

int32_t TokenSession::seal(const char* customerKeyText)
{
    if (!isOpen())
        return TOKEN_ERR_CONNECT;
    CustomerKey key;
    if (int32_t result = ReadCustomerKey(customerKeyText, key); result != TOKEN_OK)
        return result;

    Apdu command;
    if (BuildSealApdu(key.data(), command) != 0)
        return TOKEN_ERR_STATUS; // our own cryptography failed; nothing was sent
    Response response;
    // Same mapping as configure: any failure to send or any status other than SW_OK gives
    // TOKEN_ERR_STATUS.
    if (Exchange(m_channel, command, response) != PCSC_SUCCESS || response.statusWord() != SW_OK)
        return TOKEN_ERR_STATUS;
    return TOKEN_OK;
}
