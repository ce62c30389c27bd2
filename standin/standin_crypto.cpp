/*
 * Wraps OpenSSL for random bytes, HMAC, password hashes and authenticated encryption, with hex
 * conversion beside it. hashSecret and secretMatches share one text format, and sealAesGcm and
 * openAesGcm share one byte layout, so each pair has to change together. The functions keep no
 * state between calls. A failing OpenSSL call throws while a value is being produced, whereas
 * malformed hex or a sealed body that doesn't open gives an empty optional.
 */
#include "standin/standin_crypto.h"

#include <memory>
#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <openssl/rand.h>
#include <stdexcept>
#include <vector>

namespace oru::standin {

namespace {

// Written into each new hash, so changing it leaves stored hashes usable. It must stay within the
// limit of 1000000 that secretMatches accepts.
constexpr int kSecretIterations = 20000;
// This and the tag size fix where the parts of a sealed body lie; with other values, bodies sealed
// earlier no longer open.
constexpr std::size_t kIvSize = 12;
constexpr std::size_t kTagSize = 16;

const unsigned char* bytesOf(std::string_view s)
{
    return reinterpret_cast<const unsigned char*>(s.data());
}

using CipherCtx = std::unique_ptr<EVP_CIPHER_CTX, decltype(&EVP_CIPHER_CTX_free)>;

} // namespace

int hexDigit(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

std::string randomBytes(std::size_t count)
{
    std::string out(count, '\0');
    // Anything but 1 means failure, and throwing keeps the zero-filled buffer from being used as a
    // key or salt.
    if (count > 0 && RAND_bytes(reinterpret_cast<unsigned char*>(out.data()), int(count)) != 1)
        throw std::runtime_error("no secure random source");
    return out;
}

std::string toHex(std::string_view bytes)
{
    static constexpr char digits[] = "0123456789abcdef";
    std::string out;
    out.reserve(bytes.size() * 2);
    // Unsigned, so the shift gives an index from 0 to 15: byte 0xaf yields digits 10 and 15, "af".
    for (unsigned char c : bytes) {
        out.push_back(digits[c >> 4]);
        out.push_back(digits[c & 0x0f]);
    }
    return out;
}

std::optional<std::string> fromHex(std::string_view hex)
{
    // An even length also keeps hex[i + 1] in range. Empty input passes and gives an empty string,
    // not nullopt.
    if (hex.size() % 2 != 0)
        return std::nullopt;
    std::string out;
    out.reserve(hex.size() / 2);
    for (std::size_t i = 0; i < hex.size(); i += 2) {
        const int hi = hexDigit(hex[i]);
        const int lo = hexDigit(hex[i + 1]);
        if (hi < 0 || lo < 0)
            return std::nullopt;
        // "4f" gives 4 << 4 | 15 = 79.
        out.push_back(char((hi << 4) | lo));
    }
    return out;
}

std::string hmacSha256(std::string_view key, std::string_view data)
{
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    if (!HMAC(EVP_sha256(), key.data(), int(key.size()), bytesOf(data), data.size(), digest, &length))
        throw std::runtime_error("HMAC failed");
    // Raw digest bytes, 32 for SHA-256, not hex.
    return std::string(reinterpret_cast<const char*>(digest), length);
}

bool equalConstantTime(std::string_view a, std::string_view b)
{
    // Different lengths return at once; only the comparison of contents takes constant time.
    return a.size() == b.size() && CRYPTO_memcmp(a.data(), b.data(), a.size()) == 0;
}

std::string pbkdf2Sha256(std::string_view secret, std::string_view salt, int iterations, std::size_t length)
{
    std::string out(length, '\0');
    if (PKCS5_PBKDF2_HMAC(secret.data(), int(secret.size()), bytesOf(salt), int(salt.size()), iterations,
                          EVP_sha256(), int(length), reinterpret_cast<unsigned char*>(out.data())) != 1)
        throw std::runtime_error("PBKDF2 failed");
    return out;
}

std::string hashSecret(std::string_view secret)
{
    // A new salt each time means the same secret never gives a predictable text, so hashes are
    // compared through secretMatches and not as strings.
    const std::string salt = randomBytes(16);
    return "pbkdf2$" + std::to_string(kSecretIterations) + "$" + toHex(salt) + "$" +
           toHex(pbkdf2Sha256(secret, salt, kSecretIterations, 32));
}

bool secretMatches(std::string_view secret, std::string_view stored)
{
    // pbkdf2$<iterations>$<salt hex>$<hash hex>
    const auto first = stored.find('$');
    // If the search before found nothing, npos + 1 wraps to 0 and this one starts over; the check
    // below still refuses, as it tests all three positions.
    const auto second = stored.find('$', first + 1);
    const auto third = stored.find('$', second + 1);
    if (first == std::string_view::npos || second == std::string_view::npos ||
        third == std::string_view::npos || stored.substr(0, first) != "pbkdf2")
        return false;
    int iterations = 0;
    try {
        // stoi throws on text without a leading number and on values too large for int; both count
        // as no match.
        iterations = std::stoi(std::string(stored.substr(first + 1, second - first - 1)));
    } catch (const std::exception&) {
        return false;
    }
    const auto salt = fromHex(stored.substr(second + 1, third - second - 1));
    const auto hash = fromHex(stored.substr(third + 1));
    // The upper limit bounds the time one check can take, and 32 bytes is the length derived
    // below.
    if (!salt || !hash || iterations < 1 || iterations > 1000000 || hash->size() != 32)
        return false;
    return equalConstantTime(pbkdf2Sha256(secret, *salt, iterations, 32), *hash);
}

std::string sealAesGcm(std::string_view key32, std::string_view plaintext, std::string_view aad)
{
    // OpenSSL gets only a pointer to the key and reads 32 bytes from it.
    if (key32.size() != 32)
        throw std::invalid_argument("AES-256 needs a 32-byte key");
    // GCM loses its protection if an IV repeats under the same key, so each call draws a new one.
    const std::string iv = randomBytes(kIvSize);
    CipherCtx ctx(EVP_CIPHER_CTX_new(), &EVP_CIPHER_CTX_free);
    std::string out = iv;
    // For 100 bytes of plaintext the result has 128: IV at 0, ciphertext at 12, tag at 112.
    out.resize(kIvSize + plaintext.size() + kTagSize);
    auto* cipher = reinterpret_cast<unsigned char*>(out.data()) + kIvSize;
    int length = 0;
    // The order is fixed: cipher, IV length, key and IV, associated data, then plaintext. A null
    // output pointer marks the input as associated data.
    bool ok = ctx && EVP_EncryptInit_ex(ctx.get(), EVP_aes_256_gcm(), nullptr, nullptr, nullptr) == 1 &&
              EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_IVLEN, int(kIvSize), nullptr) == 1 &&
              EVP_EncryptInit_ex(ctx.get(), nullptr, nullptr, bytesOf(key32), bytesOf(iv)) == 1 &&
              EVP_EncryptUpdate(ctx.get(), nullptr, &length, bytesOf(aad), int(aad.size())) == 1 &&
              EVP_EncryptUpdate(ctx.get(), cipher, &length, bytesOf(plaintext), int(plaintext.size())) == 1;
    int tail = 0;
    // The tag can be read only after the final step.
    ok = ok && EVP_EncryptFinal_ex(ctx.get(), cipher + length, &tail) == 1 &&
         EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_GET_TAG, int(kTagSize), cipher + plaintext.size()) == 1;
    if (!ok)
        throw std::runtime_error("AES-GCM encryption failed");
    return out;
}

std::optional<std::string> openAesGcm(std::string_view key32, std::string_view sealed, std::string_view aad)
{
    // Keeps the size subtraction below from wrapping. Exactly 28 bytes is valid and holds an empty
    // plaintext.
    if (key32.size() != 32 || sealed.size() < kIvSize + kTagSize)
        return std::nullopt;
    const std::string_view iv = sealed.substr(0, kIvSize);
    const std::string_view cipher = sealed.substr(kIvSize, sealed.size() - kIvSize - kTagSize);
    std::string tag(sealed.substr(sealed.size() - kTagSize));
    CipherCtx ctx(EVP_CIPHER_CTX_new(), &EVP_CIPHER_CTX_free);
    std::string plain(cipher.size(), '\0');
    int length = 0;
    // Mirrors the steps of sealAesGcm, with the expected tag set before the final step.
    bool ok = ctx && EVP_DecryptInit_ex(ctx.get(), EVP_aes_256_gcm(), nullptr, nullptr, nullptr) == 1 &&
              EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_IVLEN, int(kIvSize), nullptr) == 1 &&
              EVP_DecryptInit_ex(ctx.get(), nullptr, nullptr, bytesOf(key32), bytesOf(iv)) == 1 &&
              EVP_DecryptUpdate(ctx.get(), nullptr, &length, bytesOf(aad), int(aad.size())) == 1 &&
              EVP_DecryptUpdate(ctx.get(), reinterpret_cast<unsigned char*>(plain.data()), &length,
                                bytesOf(cipher), int(cipher.size())) == 1 &&
              EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_TAG, int(kTagSize), tag.data()) == 1;
    int tail = 0;
    // The final step checks the tag: a wrong key or a changed byte anywhere ends here.
    ok = ok &&
         EVP_DecryptFinal_ex(ctx.get(), reinterpret_cast<unsigned char*>(plain.data()) + length, &tail) == 1;
    // By now `plain` may hold decrypted bytes that failed the tag check, so it is dropped and not
    // returned.
    if (!ok)
        return std::nullopt;
    return plain;
}

} // namespace oru::standin
