#include "opener.h"

#include <QDesktopServices>

namespace oru {

bool isWebAddress(const QUrl& url)
{
    const QString scheme = url.scheme().toLower();
    return url.isValid() && (scheme == QLatin1String("https") || scheme == QLatin1String("http")) &&
           !url.host().isEmpty();
}

QString couldNotOpenText(const QUrl& url)
{
    if (url.isLocalFile())
        return QStringLiteral("Couldn't open the folder.");
    return QStringLiteral("Couldn't open the page.");
}

bool DesktopOpener::openUrl(const QUrl& url)
{
    // Only addresses that name a scheme; a bare word would be taken as a local file.
    if (!url.isValid() || url.scheme().isEmpty())
        return false;
    return QDesktopServices::openUrl(url);
}

} // namespace oru
