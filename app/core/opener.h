#pragma once

#include <QString>
#include <QUrl>
#include <qcoro/qcorotask.h>
#include <vector>

namespace oru {

// Opens web, mail and system-settings addresses and folders in the user's external application. Every
// engine is given one; views never call the desktop services directly.
class Opener {
public:
    virtual ~Opener() = default;
    // Answers false when the desktop could not open the address (nothing to open it with, or what it ran
    // failed), true once it took it. A view that awaits it checks it is still there (awaitFor).
    virtual QCoro::Task<bool> openUrl(QUrl url) = 0;
};

// An http or https address with a host: the only kind a page offers as a link, a QR code or a copy.
bool isWebAddress(const QUrl& url);

// What the view that asked says when `url` could not be opened (no browser, no file manager): a folder or
// else a page.
QString couldNotOpenText(const QUrl& url);

// Records what would have been opened, and answers at once.
class RecordingOpener final : public Opener {
public:
    QCoro::Task<bool> openUrl(QUrl url) override
    {
        opened.push_back(url);
        const bool said = answer;
        co_return said;
    }
    std::vector<QUrl> opened;
    bool answer = true;
};

} // namespace oru
