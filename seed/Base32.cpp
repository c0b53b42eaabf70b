/*
 * Base32 in the A to Z, 2 to 7 alphabet, in three forms. The first is a lenient decoder into a
 * caller's buffer: it allows unpadded text of at most 255 characters and returns 0 on any failure.
 * The second is a strict decoder: it takes whole 8-character padded chunks and throws on bad
 * input. The third is an encoder that emits full groups and pads the last partial group with "=".
 * The intermediate buffers and accumulators are handed to ScopedWipe or WipeMemory.
 */
#include "seed/Base32.h"

#include <cstring>
#include <stdexcept>

namespace {

constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZ234567";
constexpr size_t kMaxLenientText = 255;
// 255 characters give 1275 bits, which is 159 whole bytes plus a partial one. Rounding up to 160
// leaves room for the extra byte kept below.
constexpr size_t kMaxLenientBytes = (kMaxLenientText * 5 + 7) / 8;

// The character's 5-bit value, or -1 for anything outside the alphabet
// (lower case included: seeds are written in capitals everywhere).
int Base32Value(char c)
{
    if (c >= 'A' && c <= 'Z') {
        return c - 'A';
    }
    if (c >= '2' && c <= '7') {
        return c - '2' + 26;
    }
    return -1;
}

} // namespace

int32_t Base32ToBytes(const char* text, uint8_t* out, size_t capacity)
{
    if (text == nullptr) {
        return 0;
    }
    // Looking one past the limit is enough to refuse longer text without
    // reading all of it.
    return Base32ToBytes(text, strnlen(text, kMaxLenientText + 1), out, capacity);
}

int32_t Base32ToBytes(const char* text, size_t length, uint8_t* out, size_t capacity)
{
    if (text == nullptr || length > kMaxLenientText) {
        return 0;
    }
    // Trailing "=" are ignored, and nothing checks their number. A "=" anywhere else fails as a
    // non-alphabet character.
    while (length > 0 && text[length - 1] == '=') {
        --length;
    }

    uint8_t bits[kMaxLenientBytes] = {};
    ScopedWipe wipeBits(bits, sizeof bits);
    uint32_t accumulator = 0;
    ScopedWipe wipeAccumulator(&accumulator, sizeof accumulator);
    size_t pending = 0;
    size_t written = 0;
    for (size_t i = 0; i < length; ++i) {
        const int value = Base32Value(text[i]);
        if (value < 0) {
            return 0;
        }
        // The accumulator never holds more than 12 bits, because a byte is taken out each time 8
        // are pending.
        accumulator = (accumulator << 5) | static_cast<uint32_t>(value);
        pending += 5;
        if (pending >= 8) {
            pending -= 8;
            bits[written++] = static_cast<uint8_t>(accumulator >> pending);
            accumulator &= (1u << pending) - 1;
        }
    }

    // Leftover bits that do not fill a byte are dropped when they are all
    // zero; a 1 among them keeps them as one more byte, bits at the top.
    size_t count = written;
    // Example: "MY" gives the byte 0x66 and leaves 2 zero bits, giving 1 byte. "MZ" leaves the
    // bits 01, which become a second byte, 0x40.
    if (pending > 0 && accumulator != 0) {
        bits[count++] = static_cast<uint8_t>(accumulator << (8 - pending));
    }
    // Empty text, text that is only padding, or a result that overflows capacity all return 0. In
    // those cases nothing is written to out.
    if (count == 0 || count > capacity || out == nullptr) {
        return 0;
    }
    std::memcpy(out, bits, count);
    return static_cast<int32_t>(count);
}

ByteString DecodeBase32Chunk(std::string_view chunk)
{
    if (chunk.size() != 8) {
        throw std::invalid_argument("incorrect length of base32 chunk");
    }
    uint64_t accumulator = 0;
    ScopedWipe wipeAccumulator(&accumulator, sizeof accumulator);
    int pads = 0;
    for (size_t j = 0; j < 8; ++j) {
        const char c = chunk[j];
        int value = 0;
        if (c == '=') {
            ++pads;
        } else if (pads > 0) {
            throw std::invalid_argument("padding character followed by non-padding character");
        } else {
            value = Base32Value(c);
            if (value < 0) {
                throw std::invalid_argument(std::string("not a base32 character: ") + c);
            }
        }
        // Each character lands 5 bits lower, from bit 35 down to bit 0, filling a 40-bit group.
        // Padding characters add zero.
        accumulator |= static_cast<uint64_t>(value) << (35 - 5 * j);
    }

    size_t count = 0;
    // Only the pad counts a real group can end with are accepted: 0, 1, 3, 4 or 6, giving 5, 4, 3,
    // 2 or 1 bytes. For example, "MY======" has 6 pads and gives the single byte 0x66.
    switch (pads) {
    case 0:
        count = 5;
        break;
    case 1:
        count = 4;
        break;
    case 3:
        count = 3;
        break;
    case 4:
        count = 2;
        break;
    case 6:
        count = 1;
        break;
    default:
        throw std::invalid_argument("invalid number of padding characters");
    }
    ByteString bytes(count);
    for (size_t i = 0; i < count; ++i) {
        // Byte i is bits 39 - 8i down to 32 - 8i of the group.
        bytes[i] = static_cast<uint8_t>(accumulator >> (32 - 8 * i));
    }
    return bytes;
}

ByteString DecodeBase32(std::string_view text)
{
    // Empty text passes this check and decodes to an empty ByteString.
    if (text.size() % 8 != 0) {
        throw std::invalid_argument("base32 string length not divisible by 8");
    }
    ByteString bytes;
    for (size_t start = 0; start < text.size(); start += 8) {
        bytes.append(DecodeBase32Chunk(text.substr(start, 8)));
    }
    return bytes;
}

std::string EncodeBase32Groups(const uint8_t* bytes, size_t length)
{
    // Only whole 5-byte groups are encoded, and any other length gives an empty string. Zero bytes
    // also give an empty string.
    if (length % 5 != 0) {
        return {};
    }
    std::string text;
    text.reserve(length / 5 * 8);
    for (size_t start = 0; start < length; start += 5) {
        uint64_t group = 0;
        for (size_t i = 0; i < 5; ++i) {
            group = (group << 8) | bytes[start + i];
        }
        // Five bytes make 40 bits, read as eight 5-bit indices from the top.
        for (int shift = 35; shift >= 0; shift -= 5) {
            text.push_back(kAlphabet[(group >> shift) & 0x1F]);
        }
        WipeMemory(&group, sizeof group);
    }
    return text;
}

std::string EncodeBase32(const uint8_t* bytes, size_t length)
{
    const size_t whole = length - length % 5;
    const size_t rest = length - whole;
    if (rest == 0)
        return EncodeBase32Groups(bytes, whole);
    // Reserved whole, so that no shorter copy of the seed is left unwiped.
    std::string text;
    text.reserve(whole / 5 * 8 + 8);
    std::string groups = EncodeBase32Groups(bytes, whole);
    text += groups;
    WipeMemory(groups.data(), groups.size());
    // The partial group is zero-filled to five bytes and encoded whole, then its tail characters
    // are overwritten.
    uint8_t last[5] = {};
    ScopedWipe wipeLast(last, sizeof last);
    for (size_t i = 0; i < rest; ++i)
        last[i] = bytes[whole + i];
    std::string group = EncodeBase32Groups(last, sizeof last);
    // 1 to 4 bytes fill 2, 4, 5 or 7 characters; "=" stands for the others.
    static constexpr size_t kCharacters[] = {0, 2, 4, 5, 7};
    // For a single byte 0x66 the group encodes as "MY" followed by zero characters. From index 2
    // on these become "=", giving "MY======".
    for (size_t i = kCharacters[rest]; i < group.size(); ++i)
        group[i] = '=';
    text += group;
    WipeMemory(group.data(), group.size());
    return text;
}
