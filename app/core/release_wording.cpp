/*
 * Decides from its arguments alone whether a link belongs to a list of domains, and which sentence
 * describes direct connections. Both are chains of early returns, so the order of the tests
 * matters in the status line.
 */
#include "release_wording.h"

#include "app/core/product_settings.h"

namespace oru {

bool isOurReleaseNotesLink(const std::optional<QUrl>& address)
{
    return isOurReleaseNotesLink(address, settings::kReleaseNotesDomains);
}

bool isOurReleaseNotesLink(const std::optional<QUrl>& address, const QStringList& domains)
{
    if (!address || !address->isValid())
        return false;
    if (address->scheme() != QLatin1String("https"))
        return false;
    const QString host = address->host().toLower();
    if (host.isEmpty())
        return false;
    for (const QString& domain : domains) {
        const QString d = domain.toLower();
        if (host == d || host.endsWith(QLatin1Char('.') + d))
            return true;
    }
    return false;
}

QString directStatusLineDesktop(bool enabled, bool available, bool awayOff, bool offlineMode,
                                qint64 activeSessions)
{
    if (!enabled)
        return QStringLiteral("Off. Phones use the relay when away from home.");
    // An available connection outranks both pauses, so these are read only without one; when
    // offline mode and away-off hold together, offline mode is the reason given.
    if (available) {
        if (activeSessions == 0)
            return QStringLiteral(
                "On. No phone is connected directly right now; phones use the relay until one connects.");
        if (activeSessions == 1)
            return QStringLiteral("Connected directly: 1 phone right now.");
        return QStringLiteral("Connected directly: %1 phones right now.").arg(activeSessions);
    }
    if (offlineMode)
        return QStringLiteral("On. Paused while offline mode is on.");
    if (awayOff)
        return QStringLiteral("On. Paused while away-from-home access is off.");
    return QStringLiteral("On. It works once this Mac connects to the secure relay.");
}

} // namespace oru
