#pragma once

#include <QString>
#include <QUrl>
#include <memory>
#include <optional>
#include <qcoro/qcorotask.h>

class QWidget;

namespace oru {

class ShellBridge;

// What the pages ask of the desktop: file dialogs, opening addresses and folders, the plain clipboard. One
// object per bridge, replaceable by tests; the defaults use Qt's dialogs and desktop services.
class PlatformHooks {
public:
    virtual ~PlatformHooks();

    // A folder the user picked, or nothing when the dialog was cancelled.
    virtual QCoro::Task<std::optional<QString>> chooseFolder(QWidget* parent, QString title);
    // Where to save a file, or nothing when cancelled. `filterName` labels the `suffix` ("obx") filter.
    virtual QCoro::Task<std::optional<QString>> chooseSaveLocation(QWidget* parent, QString suggestedName,
                                                                   QString filterName, QString suffix);
    // Opens a web or file address in the desktop's application for it.
    virtual bool openUrl(const QUrl& url);
    // Shows a folder in the file manager: only an existing absolute directory, opened as a file address.
    virtual bool showFolder(const QString& path);
    // Whether showFolder would open `path`: an absolute path to a directory that exists.
    static bool isShowableFolder(const QString& path);
    // The plain system clipboard (not the secure one).
    virtual void copyText(const QString& text);
};

// The bridge's hooks (the defaults until a test replaces them).
PlatformHooks& platformHooks(ShellBridge& bridge);
void setPlatformHooks(ShellBridge& bridge, std::unique_ptr<PlatformHooks> hooks);

} // namespace oru
