#include "notifier.h"

#include "host_defaults.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QVariantMap>

namespace oru::host {

namespace {
const QString kService = QStringLiteral("org.freedesktop.Notifications");
const QString kPath = QStringLiteral("/org/freedesktop/Notifications");
const QString kInterface = QStringLiteral("org.freedesktop.Notifications");
} // namespace

Notifier::Notifier(HostDefaults& defaults, QObject* parent) : QObject(parent), m_defaults(defaults) {}

bool Notifier::enabled() const
{
    return m_defaults.flag(QStringLiteral("OruNotify")).value_or(true);
}

void Notifier::post(const QString& id, const QString& title, const QString& body)
{
    if (!enabled())
        return;
    deliver(id, title, body);
}

FreedesktopNotifier::FreedesktopNotifier(HostDefaults& defaults, QObject* parent) : Notifier(defaults, parent)
{}

void FreedesktopNotifier::deliver(const QString& id, const QString& title, const QString& body)
{
    // The session bus is reached on the first notice, not at start-up: finding it can take a while.
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected())
        return;
    if (!m_listening) {
        m_listening = bus.connect(kService, kPath, kInterface, QStringLiteral("ActionInvoked"), this,
                                  SLOT(onActionInvoked(uint, QString)));
    }
    const auto previous = m_shown.find(id);
    const uint replaces = previous == m_shown.end() ? 0 : previous->second;
    QDBusMessage message =
        QDBusMessage::createMethodCall(kService, kPath, kInterface, QStringLiteral("Notify"));
    QVariantMap hints;
    hints.insert(QStringLiteral("sound-name"), QStringLiteral("message-new-instant"));
    message << QStringLiteral("Oru Server") << replaces << QString() << title << body.toHtmlEscaped()
            << QStringList{QStringLiteral("default"), QStringLiteral("Open")} << hints << qint32(-1);
    auto* watcher = new QDBusPendingCallWatcher(bus.asyncCall(message), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this, id](QDBusPendingCallWatcher* w) {
        w->deleteLater();
        QDBusPendingReply<uint> reply = *w;
        if (!reply.isError())
            m_shown[id] = reply.value();
    });
}

void FreedesktopNotifier::onActionInvoked(uint notificationId, const QString&)
{
    for (const auto& [id, shown] : m_shown) {
        if (shown == notificationId) {
            emit activated();
            return;
        }
    }
}

} // namespace oru::host
