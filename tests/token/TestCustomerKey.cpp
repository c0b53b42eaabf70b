/*
 * Tests the hex and key helpers. HexToBytes turns digit pairs into a bounded buffer, and
 * ReadCustomerKey accepts only exactly 32 hex digits. KeyCheckValue is checked against a fixed
 * value and against the first three bytes that openssl's SM4-ECB gives for a zero block, run
 * through a shell pipeline.
 */
#include "HexBytes.h"
#include "token/CustomerKey.h"
#include "token/TokenResult.h"

#include <cctype>
#include <cstdio>
#include <gtest/gtest.h>

TEST(HexToBytes, ConvertsPairsAndIgnoresALastOddDigit)
{
    struct Case
    {
        const char* text;
        const char* bytes;
    };
    const Case cases[] = {
        {"5A1C9E07B3D24F68A0E7C1D93B2F4A86", "5A 1C 9E 07 B3 D2 4F 68 A0 E7 C1 D9 3B 2F 4A 86"},
        {"5a1c9e07b3d24f68a0e7c1d93b2f4a86", "5A 1C 9E 07 B3 D2 4F 68 A0 E7 C1 D9 3B 2F 4A 86"},
        {"5A1C9E07B3D24F68A0E7C1D93B2F4A86F", "5A 1C 9E 07 B3 D2 4F 68 A0 E7 C1 D9 3B 2F 4A 86"},
        {"0f", "0F"},
        {"", ""},
    };
    for (const auto& c : cases) {
        uint8_t out[16] = {};
        // Only the written bytes are compared, so the 33-digit case must still give the same 16
        // bytes as the 32-digit one.
        const size_t written = HexToBytes(c.text, out, sizeof out);
        EXPECT_EQ(HexText({out, out + written}), c.bytes) << c.text;
    }
}

TEST(HexToBytes, NeverWritesBeyondItsDestination)
{
    uint8_t out[20];
    // The 0xEE fill marks the bytes past the 16-byte limit. 100 'A' digits form 50 pairs, yet only
    // 16 bytes of 0xAA may be written, and bytes 16 to 19 stay 0xEE.
    std::fill(std::begin(out), std::end(out), 0xEE);
    const std::string longText(100, 'A');
    EXPECT_EQ(HexToBytes(longText.c_str(), out, 16), 16u);
    EXPECT_EQ(HexText({out + 16, out + 20}), "EE EE EE EE");
    EXPECT_EQ(out[15], 0xAA);
}

TEST(CustomerKeyText, OnlyThirtyTwoHexDigitsAreAKey)
{
    struct Case
    {
        const char* text;
        int32_t result;
    };
    const Case cases[] = {
        {"5A1C9E07B3D24F68A0E7C1D93B2F4A86", TOKEN_OK},
        {"5a1c9e07b3d24f68a0e7c1d93b2f4a86", TOKEN_OK},
        {nullptr, TOKEN_ERR_NO_KEY},
        {"", TOKEN_ERR_NO_KEY},
        {"5A1C9E07B3D24F68A0E7C1D93B2F4A8", TOKEN_ERR_BAD_KEY},   // 31 digits
        {"5A1C9E07B3D24F68A0E7C1D93B2F4A86F", TOKEN_ERR_BAD_KEY}, // 33 digits
        {"5A1C9E07B3D24F68A0E7C1D93B2F4AG6", TOKEN_ERR_BAD_KEY},  // not a digit
        {"5A1C9E07B3D24F68 0E7C1D93B2F4A86", TOKEN_ERR_BAD_KEY},  // a blank
    };
    for (const auto& c : cases) {
        CustomerKey key;
        // Null and empty text both give TOKEN_ERR_NO_KEY. Any other length, or any character that
        // is not a hex digit, gives TOKEN_ERR_BAD_KEY.
        EXPECT_EQ(ReadCustomerKey(c.text, key), c.result) << (c.text ? c.text : "(null)");
    }
}

TEST(KeyCheckValue, OfTheBuiltInKey)
{
    // head -c 16 /dev/zero | openssl enc -sm4-ecb -K 5A1C...4A86 -nopad
    EXPECT_EQ(KeyCheckValue("5A1C9E07B3D24F68A0E7C1D93B2F4A86"), "906C67");
    EXPECT_EQ(KeyCheckValue("5a1c9e07b3d24f68a0e7c1d93b2f4a86"), "906C67");
}

// The check value as any operator can compute it from the key alone: the
// first three bytes of the openssl command's SM4 of a zero block.
TEST(KeyCheckValue, IsWhatOpensslComputesForTheKey)
{
    for (const char* key : {"5A1C9E07B3D24F68A0E7C1D93B2F4A86", "00000000000000000000000000000000",
                            "0123456789abcdeffedcba9876543210"}) {
        // od prints the first three bytes as spaced lowercase hex pairs. The loop keeps only the
        // hex digits, uppercased, so " ab cd ef" becomes "ABCDEF".
        const std::string command = std::string("head -c 16 /dev/zero | openssl enc -sm4-ecb -K ") +
                                    key + " -nopad | od -An -tx1 -N3";
        FILE* pipe = ::popen(command.c_str(), "r");
        ASSERT_NE(pipe, nullptr) << command;
        std::string digits;
        for (int c; (c = std::fgetc(pipe)) != EOF;)
            if (std::isxdigit(c))
                digits += static_cast<char>(std::toupper(c));
        // A failed pipeline, or output without exactly six digits, ends the test before the
        // comparison.
        ASSERT_EQ(::pclose(pipe), 0) << command;
        ASSERT_EQ(digits.size(), 6u) << command;
        EXPECT_EQ(KeyCheckValue(key), digits) << key;
    }
    // Too few digits or a null key give an empty check value, not an error.
    EXPECT_EQ(KeyCheckValue("5A1C9E07"), "");
    EXPECT_EQ(KeyCheckValue(nullptr), "");
}
