#include "platform_hooks.h"

#include "app/core/shell_bridge.h"

#include <QObject>

namespace oru {

namespace {

// The hooks live on the bridge as a child object, so they end with it and need no static.
class HooksHolder : public QObject {
public:
    explicit HooksHolder(QObject* parent) : QObject(parent) { setObjectName(QStringLiteral("oruPlatformHooks")); }
    std::unique_ptr<PlatformHooks> hooks = std::make_unique<PlatformHooks>();
};

HooksHolder& holder(ShellBridge& bridge)
{
    auto* found = dynamic_cast<HooksHolder*>(
        bridge.findChild<QObject*>(QStringLiteral("oruPlatformHooks"), Qt::FindDirectChildrenOnly));
    return found ? *found : *new HooksHolder(&bridge);
}

} // namespace

PlatformHooks::~PlatformHooks() = default;

QCoro::Task<std::optional<QString>> PlatformHooks::chooseFolder(QWidget*, QString)
{
    co_return std::nullopt;
}

QCoro::Task<std::optional<QString>> PlatformHooks::chooseSaveLocation(QWidget*, QString, QString, QString)
{
    co_return std::nullopt;
}

bool PlatformHooks::openUrl(const QUrl&)
{
    return false;
}

bool PlatformHooks::showFolder(const QString&)
{
    return false;
}

void PlatformHooks::copyText(const QString&) {}

PlatformHooks& platformHooks(ShellBridge& bridge)
{
    return *holder(bridge).hooks;
}

void setPlatformHooks(ShellBridge& bridge, std::unique_ptr<PlatformHooks> hooks)
{
    if (hooks)
        holder(bridge).hooks = std::move(hooks);
}

} // namespace oru
