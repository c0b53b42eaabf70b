/*
 * Turns a customer key written as hexadecimal text into its 16 bytes and derives a check value
 * from it. CheckCustomerKeyText vets the text, ReadCustomerKey converts only vetted text through
 * HexToBytes, and KeyCheckValue encrypts a zero block under the resulting key.
 */
#include "CustomerKey.h"

#include "Sm4.h"
#include "TokenResult.h"

#include <array>
#include <cstdio>

namespace {

int HexDigitValue(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

} // namespace

size_t HexToBytes(const char* text, uint8_t* out, size_t capacity)
{
    if (text == nullptr || out == nullptr)
        return 0;
    size_t written = 0;
    // Stops at capacity, at the end of the text, or before a lone last character: "ABC" gives one
    // byte, 0xAB.
    for (; written < capacity && text[0] != '\0' && text[1] != '\0'; text += 2) {
        const int high = HexDigitValue(text[0]);
        const int low = HexDigitValue(text[1]);
        // A non-digit counts as 0, so "G1" becomes 0x01.
        out[written++] = static_cast<uint8_t>(((high < 0 ? 0 : high) << 4) | (low < 0 ? 0 : low));
    }
    return written;
}

int32_t CheckCustomerKeyText(const char* text)
{
    if (text == nullptr || text[0] == '\0')
        return TOKEN_ERR_NO_KEY;
    size_t length = 0;
    for (; text[length] != '\0'; ++length) {
        // The scan stops as soon as a 33rd character appears, so text that is too long is never
        // read further; 31 digits end the loop and fail the length test below.
        if (length == 2 * CUSTOMER_KEY_SIZE || HexDigitValue(text[length]) < 0)
            return TOKEN_ERR_BAD_KEY;
    }
    return length == 2 * CUSTOMER_KEY_SIZE ? TOKEN_OK : TOKEN_ERR_BAD_KEY;
}

int32_t ReadCustomerKey(const char* text, CustomerKey& key)
{
    const int32_t result = CheckCustomerKeyText(text);
    // On failure the key is left untouched.
    if (result == TOKEN_OK)
        HexToBytes(text, key.data(), key.size());
    return result;
}

std::string KeyCheckValue(const char* customerKeyText)
{
    CustomerKey key;
    if (ReadCustomerKey(customerKeyText, key) != TOKEN_OK)
        return {};
    const std::array<uint8_t, 16> zeros{};
    SecretBuffer<16> block;
    // Capacity goes in as the block size and comes back as the bytes written.
    unsigned capacity = static_cast<unsigned>(block.size());
    if (Sm4Ecb(key.data(), zeros.data(), static_cast<unsigned>(zeros.size()), block.data(),
               &capacity, 0) != 0)
        return {};
    char text[7] = {};
    // Seven bytes hold the six digits and the terminating zero.
    std::snprintf(text, sizeof text, "%02X%02X%02X", block.data()[0], block.data()[1],
                  block.data()[2]);
    return text;
}
