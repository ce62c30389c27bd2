#include "opener.h"

#include <QDesktopServices>

namespace oru {

bool DesktopOpener::openUrl(const QUrl& url)
{
    // Only addresses that name a scheme; a bare word would be taken as a local file.
    if (!url.isValid() || url.scheme().isEmpty())
        return false;
    return QDesktopServices::openUrl(url);
}

} // namespace oru
