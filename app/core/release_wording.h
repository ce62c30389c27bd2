#pragma once

#include <QString>
#include <QStringList>
#include <QUrl>
#include <optional>

namespace oru {

// Whether a release-notes address from the server may be opened in the browser: https only, on one of the
// maker's domains (settings::kReleaseNotesDomains, unless `domains` is given) or a subdomain of one.
bool isOurReleaseNotesLink(const std::optional<QUrl>& address);
bool isOurReleaseNotesLink(const std::optional<QUrl>& address, const QStringList& domains);

// The advanced settings page's sentence about direct phone connections.
QString directStatusLineDesktop(bool enabled, bool available, bool awayOff, bool offlineMode,
                                qint64 activeSessions);

} // namespace oru
