#pragma once

// Small OpenSSL wrappers for the stand-in: random bytes, hex, HMAC, password hashes and the sealed backup
// body.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace oru::standin {

std::string randomBytes(std::size_t count);
std::string toHex(std::string_view bytes);
// The value of one hex digit, either case; -1 for anything else.
int hexDigit(char c);
// Lower- or upper-case hex of even length; nothing for anything else.
std::optional<std::string> fromHex(std::string_view hex);

std::string hmacSha256(std::string_view key, std::string_view data);
bool equalConstantTime(std::string_view a, std::string_view b);

std::string pbkdf2Sha256(std::string_view secret, std::string_view salt, int iterations, std::size_t length);

// A salted, slow hash of a password or recovery code, safe to keep in the state file.
std::string hashSecret(std::string_view secret);
bool secretMatches(std::string_view secret, std::string_view stored);

// AES-256-GCM: the answer is iv (12 bytes) + ciphertext + tag (16 bytes). `aad` is authenticated, not hidden.
std::string sealAesGcm(std::string_view key32, std::string_view plaintext, std::string_view aad);
std::optional<std::string> openAesGcm(std::string_view key32, std::string_view sealed, std::string_view aad);

} // namespace oru::standin
