/*
 * Works out the host's folders from the environment, with the usual XDG fallbacks under the home
 * folder or the system's share folders. launchedAtLogin keeps its default here, for the caller to
 * set.
 */
#include "host_config.h"

#include <QDir>
#include <QStandardPaths>

namespace oru::host {

HostConfig HostConfig::fromEnvironment(const QString& executable)
{
    HostConfig config;
    config.home = QDir::homePath();
    const QString xdgConfig = qEnvironmentVariable("XDG_CONFIG_HOME");
    config.configHome = xdgConfig.isEmpty() ? config.home + QStringLiteral("/.config") : xdgConfig;
    const QString xdgData = qEnvironmentVariable("XDG_DATA_HOME");
    // The user's own folder goes in first, since the list runs from most to least important.
    config.dataDirs << (xdgData.isEmpty() ? config.home + QStringLiteral("/.local/share") : xdgData);
    QString systemDirs = qEnvironmentVariable("XDG_DATA_DIRS");
    if (systemDirs.isEmpty())
        systemDirs = QStringLiteral("/usr/local/share:/usr/share");
    // Empty parts are dropped: "/a::/b" adds just "/a" and "/b".
    config.dataDirs << systemDirs.split(QLatin1Char(':'), Qt::SkipEmptyParts);
    // Never the shared temp folder: the single instance picks a private folder of its own instead.
    config.runtimeDir = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
    config.executable = executable;
    return config;
}

} // namespace oru::host
