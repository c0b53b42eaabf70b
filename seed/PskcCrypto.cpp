/*
 * Wraps OpenSSL's random generator, AES-CBC and HMAC in functions that take and return ByteString.
 * Failures go through Fail, which turns the first queued OpenSSL error into the problem text.
 * Encryption puts a fresh IV in front of the cipher text, and decryption expects that same layout.
 * Every OpenSSL object is held by a unique_ptr with its free functor, so each early return
 * releases it.
 */
#include "PskcCrypto.h"

#include <memory>
#include <openssl/core_names.h>
#include <openssl/crypto.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/rand.h>
#include <string>

namespace {

constexpr size_t kAesBlock = 16;

// Returns std::nullopt_t so that a caller returning any std::optional can write return Fail(...);
// the error queue is cleared even when problem is null.
std::nullopt_t Fail(QString* problem, const char* what)
{
    if (problem) {
        const unsigned long code = ERR_get_error();
        char text[256] = {};
        if (code != 0)
            ERR_error_string_n(code, text, sizeof text);
        *problem = code != 0 ? QStringLiteral("%1 failed (%2).")
                                   .arg(QString::fromLatin1(what), QString::fromLatin1(text))
                             : QStringLiteral("%1 failed.").arg(QString::fromLatin1(what));
    }
    ERR_clear_error();
    return std::nullopt;
}

struct CipherFree
{
    void operator()(EVP_CIPHER_CTX* ctx) const { EVP_CIPHER_CTX_free(ctx); }
};
struct MacFree
{
    void operator()(EVP_MAC* mac) const { EVP_MAC_free(mac); }
};
struct MacCtxFree
{
    void operator()(EVP_MAC_CTX* ctx) const { EVP_MAC_CTX_free(ctx); }
};

} // namespace

std::optional<ByteString> PskcRandomBytes(size_t count, QString* problem)
{
    ByteString bytes(count);
    if (RAND_bytes(bytes.data(), static_cast<int>(count)) != 1)
        return Fail(problem, "The random generator");
    return bytes;
}

std::optional<ByteString> PskcEncryptAes128Cbc(const ByteString& key, const ByteString& plain,
                                               QString* problem)
{
    if (key.size() != 16) {
        if (problem)
            *problem = QStringLiteral("The encryption key does not have 16 bytes.");
        return std::nullopt;
    }
    // These random bytes are the IV and stay as the first block of the result.
    std::optional<ByteString> out = PskcRandomBytes(kAesBlock, problem);
    if (!out)
        return std::nullopt;
    const std::unique_ptr<EVP_CIPHER_CTX, CipherFree> ctx(EVP_CIPHER_CTX_new());
    // The IV stays in front; the cipher text (at most one block longer than
    // the plain text, with PKCS#7 padding, OpenSSL's default) follows it.
    out->resize(kAesBlock + plain.size() + kAesBlock);
    int written = 0, last = 0;
    // The pointers into out are taken only after the resize, which may move the buffer. For 20
    // plain bytes the buffer has 52 bytes: Update writes 16, Final writes the padded last 16, and
    // the result is trimmed to 48.
    if (!ctx ||
        EVP_EncryptInit_ex2(ctx.get(), EVP_aes_128_cbc(), key.data(), out->data(), nullptr) != 1 ||
        EVP_EncryptUpdate(ctx.get(), out->data() + kAesBlock, &written, plain.data(),
                          static_cast<int>(plain.size())) != 1 ||
        EVP_EncryptFinal_ex(ctx.get(), out->data() + kAesBlock + written, &last) != 1)
        return Fail(problem, "AES-128-CBC encryption");
    out->resize(kAesBlock + static_cast<size_t>(written + last));
    return out;
}

std::optional<ByteString> PskcHmacSha256(const ByteString& key, const ByteString& message,
                                         QString* problem)
{
    return PskcHmac("SHA256", key, message, problem);
}

std::optional<ByteString> PskcHmac(const char* digestName, const ByteString& key,
                                   const ByteString& message, QString* problem)
{
    const std::unique_ptr<EVP_MAC, MacFree> mac(EVP_MAC_fetch(nullptr, "HMAC", nullptr));
    const std::unique_ptr<EVP_MAC_CTX, MacCtxFree> ctx(mac ? EVP_MAC_CTX_new(mac.get()) : nullptr);
    // Copied because OSSL_PARAM_construct_utf8_string takes a non-const char*; the size 0 makes
    // OpenSSL use the string's own length.
    std::string digest = digestName;
    const OSSL_PARAM params[] = {
        OSSL_PARAM_construct_utf8_string(OSSL_MAC_PARAM_DIGEST, digest.data(), 0), OSSL_PARAM_END};
    // Sized for the longest digest OpenSSL knows, then trimmed to what final wrote: 32 bytes for
    // SHA256, 20 for SHA1.
    ByteString out(EVP_MAX_MD_SIZE);
    size_t length = 0;
    // A failed fetch leaves ctx null, so this one test covers both allocations.
    if (!ctx || EVP_MAC_init(ctx.get(), key.data(), key.size(), params) != 1 ||
        EVP_MAC_update(ctx.get(), message.data(), message.size()) != 1 ||
        EVP_MAC_final(ctx.get(), out.data(), &length, out.size()) != 1)
        return Fail(problem, "HMAC");
    out.resize(length);
    return out;
}

std::optional<ByteString> PskcDecryptAesCbc(const ByteString& key,
                                            const ByteString& ivAndCipherText, QString* problem)
{
    const EVP_CIPHER* cipher = key.size() == 16   ? EVP_aes_128_cbc()
                               : key.size() == 32 ? EVP_aes_256_cbc()
                                                  : nullptr;
    if (!cipher) {
        if (problem)
            *problem = QStringLiteral("The decryption key has neither 16 nor 32 bytes.");
        return std::nullopt;
    }
    // At least the IV and one block, whole blocks only.
    if (ivAndCipherText.size() < 2 * kAesBlock || ivAndCipherText.size() % kAesBlock != 0) {
        if (problem)
            *problem = QStringLiteral("The cipher text is not whole AES blocks after its IV.");
        return std::nullopt;
    }
    const std::unique_ptr<EVP_CIPHER_CTX, CipherFree> ctx(EVP_CIPHER_CTX_new());
    const size_t cipherBytes = ivAndCipherText.size() - kAesBlock;
    // DecryptUpdate may write up to one block beyond its input, hence the extra block of room.
    // Final's padding check then trims the result: 48 input bytes give 32 cipher bytes and at most
    // 31 plain bytes.
    ByteString plain(cipherBytes + kAesBlock);
    int written = 0, last = 0;
    if (!ctx ||
        EVP_DecryptInit_ex2(ctx.get(), cipher, key.data(), ivAndCipherText.data(), nullptr) != 1 ||
        EVP_DecryptUpdate(ctx.get(), plain.data(), &written, ivAndCipherText.data() + kAesBlock,
                          static_cast<int>(cipherBytes)) != 1 ||
        EVP_DecryptFinal_ex(ctx.get(), plain.data() + written, &last) != 1)
        return Fail(problem, "AES-CBC decryption");
    plain.resize(static_cast<size_t>(written + last));
    return plain;
}

bool PskcMacsEqual(const ByteString& a, const ByteString& b)
{
    // Only the contents are compared in constant time; a difference in length returns at once.
    return a.size() == b.size() && CRYPTO_memcmp(a.data(), b.data(), a.size()) == 0;
}
