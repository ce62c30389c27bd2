#pragma once

#include <QList>
#include <QStringList>

namespace oru {

// Registers the fonts bundled with App (Fraunces and the sans family) with the application's font
// database, once per process: every later call hands back what the first one registered. Returns the
// families now available.
QStringList registerBundledFonts();

// The font database's ids of the bundled fonts (registering them first if need be).
QList<int> bundledFontIds();

// Reads the system's font configuration and the caches of its fonts, which the font database needs before
// its first use. Needs no application and may run on any thread: a start can have it done while the
// application connects to the display.
void readSystemFontConfiguration();

inline constexpr const char* kSerifFamily = "Fraunces";
inline constexpr const char* kSansFamily = "Inter";

} // namespace oru
