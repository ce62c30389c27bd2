#pragma once

// Names of the channels the host attaches to engines. Both sides read them from here.
namespace oru::channels {

inline constexpr const char* kHub = "oru/hub";         // every engine
inline constexpr const char* kDesktop = "oru/desktop"; // main engine only
// The application's reverse-domain identifier; the main engine's clipboard and storage channels start with
// it.
inline constexpr const char* kAppIdentifier = "org.oru.server";
inline constexpr const char* kSecureClipboard = "org.oru.server/secure_clipboard";
inline constexpr const char* kStorage = "org.oru.server/storage";

} // namespace oru::channels
