/*
 * Decides from a QUrl alone which addresses count as web pages and which failure text fits one
 * that did not open.
 */
#include "opener.h"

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

} // namespace oru
