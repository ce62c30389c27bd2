#pragma once

#include <QString>
#include <QUrl>
#include <vector>

namespace oru {

// Opens web, mail and system-settings addresses in the user's external application. Every engine is given
// one; views never call the desktop services directly.
class Opener {
public:
    virtual ~Opener() = default;
    // False when nothing could open the address.
    virtual bool openUrl(const QUrl& url) = 0;
};

// An http or https address with a host: the only kind a page offers as a link, a QR code or a copy.
bool isWebAddress(const QUrl& url);

// What the view that asked says when `url` could not be opened (no browser, no file manager): a folder or
// else a page.
QString couldNotOpenText(const QUrl& url);

class DesktopOpener final : public Opener {
public:
    bool openUrl(const QUrl& url) override;
};

// Records what would have been opened.
class RecordingOpener final : public Opener {
public:
    bool openUrl(const QUrl& url) override
    {
        opened.push_back(url);
        return answer;
    }
    std::vector<QUrl> opened;
    bool answer = true;
};

} // namespace oru
