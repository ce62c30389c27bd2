#include "system_appearance.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusVariant>
#include <QFutureWatcher>
#include <QGuiApplication>
#include <QPalette>
#include <QPointer>
#include <QPromise>
#include <QThreadPool>
#include <memory>

namespace oru {

namespace {
const QString kService = QStringLiteral("org.freedesktop.portal.Desktop");
const QString kPath = QStringLiteral("/org/freedesktop/portal/desktop");
const QString kInterface = QStringLiteral("org.freedesktop.portal.Settings");
const QString kGroup = QStringLiteral("org.freedesktop.appearance");
const QString kKey = QStringLiteral("color-scheme");

// Read answers a variant that may hold the value inside one more variant.
std::optional<uint> schemeValue(QVariant v)
{
    while (v.canConvert<QDBusVariant>())
        v = v.value<QDBusVariant>().variant();
    bool ok = false;
    const uint value = v.toUInt(&ok);
    return ok ? std::optional<uint>(value) : std::nullopt;
}
} // namespace

PortalAppearance::PortalAppearance(QObject* parent) : SystemAppearance(parent)
{
    m_dark = paletteDark();
    // Reaching the session bus connects and says hello, which takes a while on a busy desktop and stalls a
    // start: it is done on a pooled thread, and the portal asked once the bus is there. Until its answer the
    // palette decides. Going before the bus is reached only drops the follow-up.
    auto reached = std::make_shared<QPromise<void>>();
    auto* watcher = new QFutureWatcher<void>(this);
    connect(watcher, &QFutureWatcherBase::finished, this, [this, watcher] {
        watcher->deleteLater();
        askPortal();
    });
    watcher->setFuture(reached->future());
    QThreadPool::globalInstance()->start([reached] {
        reached->start();
        QDBusConnection::sessionBus();
        reached->finish();
    });
}

void PortalAppearance::askPortal()
{
    // The connection is made (or failed) by now: this returns at once.
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected())
        return;
    bus.connect(kService, kPath, kInterface, QStringLiteral("SettingChanged"), this,
                SLOT(onSettingChanged(QString, QString, QDBusVariant)));
    QDBusMessage read = QDBusMessage::createMethodCall(kService, kPath, kInterface, QStringLiteral("Read"));
    read << kGroup << kKey;
    auto* watcher = new QDBusPendingCallWatcher(bus.asyncCall(read), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this](QDBusPendingCallWatcher* call) {
        QDBusPendingReply<QVariant> reply = *call;
        call->deleteLater();
        if (reply.isError())
            return;
        if (const auto value = schemeValue(reply.value()))
            take(fromColorScheme(*value));
    });
}

bool PortalAppearance::isDark() const
{
    return m_dark;
}

std::optional<bool> PortalAppearance::fromColorScheme(uint value)
{
    if (value == 1)
        return true;
    if (value == 2)
        return false;
    return std::nullopt;
}

void PortalAppearance::onSettingChanged(const QString& group, const QString& key, const QDBusVariant& value)
{
    if (group != kGroup || key != kKey)
        return;
    if (const auto scheme = schemeValue(value.variant()))
        take(fromColorScheme(*scheme));
}

void PortalAppearance::take(std::optional<bool> portal)
{
    m_portal = portal;
    const bool dark = m_portal.value_or(paletteDark());
    if (dark == m_dark)
        return;
    m_dark = dark;
    emit darkChanged(dark);
}

bool PortalAppearance::paletteDark() const
{
    // Light text on the window means a dark scheme.
    return QGuiApplication::palette().color(QPalette::WindowText).lightnessF() >
           QGuiApplication::palette().color(QPalette::Window).lightnessF();
}

} // namespace oru
