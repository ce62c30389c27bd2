#pragma once

// The launch-proof contract between the app and its local server. Both sides must agree on these bytes, so
// this header is the one place they live; it is plain C++ so the server (no Qt) and the app can both include
// it.

#include <string_view>

namespace oru::launch {

// HMAC-SHA-256 over kProofLabel + challenge proves the server knows the launch key.
inline constexpr std::string_view kProofLabel = "oru-launch-proof:";
// HMAC-SHA-256 over kWindowLabel alone is the window pass sent as X-Oru-Window.
inline constexpr std::string_view kWindowLabel = "oru-window-pass";

static_assert(kProofLabel.size() == 17 && kProofLabel.back() == ':');
static_assert(kWindowLabel.size() == 15);

// One known-answer vector that both sides test against.
namespace vector {
inline constexpr std::string_view kKeyHex =
    "000102030405060708090a0b0c0d0e0f101112131415161718191a1b1c1d1e1f";
inline constexpr std::string_view kChallenge =
    "9f86d081884c7d659a2feaa0c55ad015a3bf4f1b2b0b822cd15d6c15b0f00a08";
inline constexpr std::string_view kProofHex =
    "e629b84b409e8818bf56df0499feb7f8293c4a4f41dbce14f3f0b303e7df5add";
inline constexpr std::string_view kWindowPassHex =
    "b4b8737bef9bdafd5af9809e5bfacac568cccbb1cd249bd0ee9abd4c8365cfb4";
} // namespace vector

} // namespace oru::launch
