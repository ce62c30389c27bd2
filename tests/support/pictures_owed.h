#pragma once

#include "app/core/picture.h"
#include "app/core/picture_memo.h"

#include <QApplication>
#include <vector>

namespace oru::test {

// Pictures still being decoded off the UI thread for `hosts` (bridges) and for every window, or waiting in a
// memo's queue for the decoder: work whose end resumes its asker, so it is on its way just as an answer is.
inline int picturesOwed(const std::vector<const QObject*>& hosts = {})
{
    int owed = 0;
    const auto add = [&owed](const QObject* host) {
        if (host)
            for (const PictureDecoder* decoder :
                 host->findChildren<PictureDecoder*>(QString(), Qt::FindDirectChildrenOnly))
                owed += decoder->pending();
    };
    // A bridge's memos are its caches' own; a window's is its direct child.
    const auto addMemos = [&owed](const QObject* host, Qt::FindChildOptions depth) {
        if (host)
            for (const PictureMemo* memo : host->findChildren<PictureMemo*>(QString(), depth))
                owed += memo->decoding();
    };
    for (const QObject* host : hosts) {
        add(host);
        addMemos(host, Qt::FindChildrenRecursively);
    }
    for (const QWidget* window : QApplication::topLevelWidgets()) {
        add(window);
        addMemos(window, Qt::FindDirectChildrenOnly);
    }
    return owed;
}

} // namespace oru::test
