#pragma once

#include "app/core/picture.h"

#include <QApplication>
#include <vector>

namespace oru::test {

// Pictures still being decoded off the UI thread for `hosts` (bridges) and for every window: work whose end
// resumes its asker, so it is on its way just as an answer is.
inline int picturesOwed(const std::vector<const QObject*>& hosts = {})
{
    int owed = 0;
    const auto add = [&owed](const QObject* host) {
        if (host)
            for (const PictureDecoder* decoder :
                 host->findChildren<PictureDecoder*>(QString(), Qt::FindDirectChildrenOnly))
                owed += decoder->pending();
    };
    for (const QObject* host : hosts)
        add(host);
    for (const QWidget* window : QApplication::topLevelWidgets())
        add(window);
    return owed;
}

} // namespace oru::test
