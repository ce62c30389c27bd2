/*
 * Carries a page's requests to the desktop: file dialogs, opening addresses and folders, copying
 * text. Each bridge has one hooks object, made on first use and kept in a child of the bridge, and
 * callers reach it through platformHooks. Opening ends in the function given to PlatformHooks,
 * which for the desktop's hooks is the bridge's own opener; a refused request yields false instead
 * of an error.
 */
#include "platform_hooks.h"

#include "app/core/bridge/server_actions.h"
#include "app/core/bridge/shell_bridge.h"
#include "app/shell/glass/window_dialog.h"

#include <QClipboard>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QGuiApplication>
#include <QObject>

namespace oru {

namespace {

// The hooks live on the bridge as a child object, so they end with it and need no static.
class HooksHolder : public QObject {
public:
    explicit HooksHolder(QObject* parent) : QObject(parent)
    {
        setObjectName(QStringLiteral("oruPlatformHooks"));
    }
    std::unique_ptr<PlatformHooks> hooks;
};

// Finds the holder by object name among the bridge's direct children, or makes one filled with the
// desktop's hooks. HooksHolder has no Q_OBJECT, so the lookup asks for a plain QObject and
// dynamic_cast confirms the type.
HooksHolder& holder(ShellBridge& bridge)
{
    auto* found = dynamic_cast<HooksHolder*>(
        bridge.findChild<QObject*>(QStringLiteral("oruPlatformHooks"), Qt::FindDirectChildrenOnly));
    if (found)
        return *found;
    auto* made = new HooksHolder(&bridge);
    made->hooks = desktopHooks(bridge);
    return *made;
}

// A finished task holding false, so the functions that refuse a request can return it without
// being coroutines themselves.
QCoro::Task<bool> notOpened()
{
    co_return false;
}

} // namespace

PlatformHooks::PlatformHooks(Open open) : m_open(std::move(open)) {}

PlatformHooks::~PlatformHooks() = default;

QCoro::Task<std::optional<QString>> PlatformHooks::chooseFolder(QWidget* parent, QString title)
{
    auto* dialog = new QFileDialog(parent, title);
    dialog->setFileMode(QFileDialog::Directory);
    dialog->setOption(QFileDialog::ShowDirsOnly);
    // The window says what its confirm button does ("Add this folder"), not the toolkit's "Choose".
    dialog->setLabelText(QFileDialog::Accept, title);
    return askFileDialog(dialog);
}

QCoro::Task<std::optional<QString>> PlatformHooks::chooseSaveLocation(QWidget* parent, QString suggestedName,
                                                                      QString filterName, QString suffix)
{
    auto* dialog = new QFileDialog(parent);
    dialog->setAcceptMode(QFileDialog::AcceptSave);
    dialog->setFileMode(QFileDialog::AnyFile);
    dialog->selectFile(suggestedName);
    // With filterName `Backup` and suffix `obx` the filter reads `Backup (*.obx)`, and a name
    // typed without an ending gets `.obx`. An empty suffix leaves both unset.
    if (!suffix.isEmpty()) {
        dialog->setNameFilter(filterName + QStringLiteral(" (*.") + suffix + QLatin1Char(')'));
        dialog->setDefaultSuffix(suffix);
    }
    return askFileDialog(dialog);
}

// Only these four schemes pass; an address without one, such as `example.com`, has an empty scheme
// and yields false.
QCoro::Task<bool> PlatformHooks::openUrl(QUrl url)
{
    const QString scheme = url.scheme().toLower();
    if (!m_open || !url.isValid() ||
        (scheme != QLatin1String("https") && scheme != QLatin1String("http") &&
         scheme != QLatin1String("mailto") && scheme != QLatin1String("file")))
        return notOpened();
    return m_open(std::move(url));
}

QCoro::Task<bool> PlatformHooks::showFolder(QString path)
{
    // A path from the server is only ever a place to show, never a command or an option.
    if (!m_open || !isShowableFolder(path))
        return notOpened();
    // Goes straight to m_open, not through openUrl, so a subclass that overrides openUrl doesn't
    // change this path.
    return m_open(QUrl::fromLocalFile(QDir::cleanPath(path)));
}

bool PlatformHooks::isShowableFolder(const QString& path)
{
    if (path.isEmpty() || !QDir::isAbsolutePath(path) || path.contains(QChar(0)))
        return false;
    const QFileInfo info(path);
    return info.exists() && info.isDir();
}

void PlatformHooks::copyText(const QString& text)
{
    if (QClipboard* clipboard = QGuiApplication::clipboard())
        clipboard->setText(text);
}

PlatformHooks& platformHooks(ShellBridge& bridge)
{
    return *holder(bridge).hooks;
}

std::unique_ptr<PlatformHooks> desktopHooks(ShellBridge& bridge)
{
    // The hooks live on the bridge, so it is there whenever they open something.
    return std::make_unique<PlatformHooks>([&bridge](QUrl url) {
        // The bridge's opener is looked up at each call, so one set after the hooks were made is
        // still used.
        return bridge.actions().openUrl ? bridge.actions().openUrl(std::move(url)) : notOpened();
    });
}

// Null is ignored, which keeps hooks() from ever being empty. A replacement destroys the former
// object, so don't hold on to a reference from platformHooks across this call.
void setPlatformHooks(ShellBridge& bridge, std::unique_ptr<PlatformHooks> hooks)
{
    if (hooks)
        holder(bridge).hooks = std::move(hooks);
}

HooksOpener::HooksOpener(ShellBridge& bridge) : m_bridge(&bridge) {}

QCoro::Task<bool> HooksOpener::openUrl(QUrl url)
{
    return m_bridge ? platformHooks(*m_bridge).openUrl(std::move(url)) : notOpened();
}

} // namespace oru
