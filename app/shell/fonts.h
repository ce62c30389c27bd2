#pragma once

#include <QStringList>

namespace oru {

// Registers the fonts bundled with App (Fraunces and the sans family) with the application's font
// database. Idempotent; returns the families now available.
QStringList registerBundledFonts();

inline constexpr const char* kSerifFamily = "Fraunces";
inline constexpr const char* kSansFamily = "Inter";

} // namespace oru
