#pragma once

#include <QString>
#include <QStringList>

namespace oru::host {

// Where the host keeps and finds things. Everything is injectable so tests never touch the real home.
struct HostConfig {
    QString home;         // the user's home folder
    QString configHome;   // XDG config folder (autostart entries live below it)
    QStringList dataDirs; // XDG data folders, most important first (application entries live below them)
    QString runtimeDir;   // where the single-instance socket lives when it is private (may be empty)
    QString executable;   // the host program, as the login item starts it
    // The companion application, by its desktop entry id.
    QString companionDesktopId = QStringLiteral("oru-for-mac.desktop");
    bool launchedAtLogin = false;

    // The host's own user defaults ("Oru*" keys): <home>/.config/Oru/OruServer.ini
    QString defaultsPath() const { return home + QStringLiteral("/.config/Oru/OruServer.ini"); }

    // From the environment: HOME, XDG_CONFIG_HOME, XDG_DATA_HOME, XDG_DATA_DIRS, XDG_RUNTIME_DIR.
    static HostConfig fromEnvironment(const QString& executable);
};

// The argument the login item starts the host with.
inline constexpr const char* kLoginItemArgument = "--login-item";

} // namespace oru::host
