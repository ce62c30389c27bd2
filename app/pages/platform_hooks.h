#pragma once

#include "app/core/opener.h"

#include <QPointer>
#include <QString>
#include <QUrl>
#include <functional>
#include <memory>
#include <optional>
#include <qcoro/qcorotask.h>

class QWidget;

namespace oru {

class ShellBridge;

// What the pages ask of the desktop: file dialogs, opening addresses and folders, the plain clipboard. One
// object per bridge, replaceable by tests; the defaults use Qt's dialogs, the bridge's opener and the system
// clipboard.
class PlatformHooks {
public:
    using Open = std::function<QCoro::Task<bool>(QUrl)>;
    // Opens addresses and folders through `open`; without one, nothing opens.
    explicit PlatformHooks(Open open = {});
    virtual ~PlatformHooks();

    // A folder the user picked, or nothing when the dialog was cancelled.
    virtual QCoro::Task<std::optional<QString>> chooseFolder(QWidget* parent, QString title);
    // Where to save a file, or nothing when cancelled. `filterName` labels the `suffix` ("obx") filter.
    virtual QCoro::Task<std::optional<QString>> chooseSaveLocation(QWidget* parent, QString suggestedName,
                                                                   QString filterName, QString suffix);
    // Opens a web, mail or file address in the desktop's application for it; false when the desktop could
    // not.
    virtual QCoro::Task<bool> openUrl(QUrl url);
    // Shows a folder in the file manager: only an existing absolute directory, opened as a file address;
    // false for any other path or when the desktop could not.
    virtual QCoro::Task<bool> showFolder(QString path);
    // Whether showFolder would open `path`: an absolute path to a directory that exists.
    static bool isShowableFolder(const QString& path);
    // The plain system clipboard (not the secure one).
    virtual void copyText(const QString& text);

private:
    Open m_open;
};

// The bridge's hooks (the desktop's until a test replaces them).
PlatformHooks& platformHooks(ShellBridge& bridge);
// The desktop's hooks for `bridge`: they open through the bridge's opener.
std::unique_ptr<PlatformHooks> desktopHooks(ShellBridge& bridge);
void setPlatformHooks(ShellBridge& bridge, std::unique_ptr<PlatformHooks> hooks);

// An opener for the legal dialogs and the update agreement that goes through the bridge's hooks, like every
// other desktop reach of a page. Opens nothing once the bridge is gone.
class HooksOpener final : public Opener {
public:
    explicit HooksOpener(ShellBridge& bridge);
    QCoro::Task<bool> openUrl(QUrl url) override;

private:
    QPointer<ShellBridge> m_bridge;
};

} // namespace oru
