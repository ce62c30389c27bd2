/*
 * Turns notices into desktop notifications, with a fallback when no service takes them. A posted
 * notice passes the user's setting, waits until the service's capabilities are known, and then
 * goes out over D-Bus with the id of the notification it replaces. The answers come back through
 * callbacks that update the shared maps, so at most one Notify per notice id is under way, and a
 * later notice for that id waits for the answer. A failed send forgets the capabilities, which
 * makes the next notice ask again.
 */
#include "notifier.h"

#include "host_defaults.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QPointer>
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

void Notifier::fallBack(const QString& title, const QString& body)
{
    if (m_fallback && m_fallback(title, body))
        return;
    // The two-argument arg() fills both places in one pass, so a "%2" inside the title is printed
    // as it stands.
    qInfo().noquote() << QStringLiteral("notice: %1: %2").arg(title, body);
}

SessionNotificationBus::SessionNotificationBus(QObject* parent) : NotificationBus(parent) {}

void SessionNotificationBus::capabilities(std::function<void(std::optional<QStringList>)> done)
{
    // The session bus is reached on the first notice, not at start-up: finding it can take a while.
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected()) {
        // Here done runs before capabilities() returns, while a real answer comes on a later turn.
        // Callers must be ready for both.
        done(std::nullopt);
        return;
    }
    // Asking also starts a service that the bus can start on demand.
    auto call =
        QDBusMessage::createMethodCall(kService, kPath, kInterface, QStringLiteral("GetCapabilities"));
    // The watcher is a child of this object: if the bus object goes first, the watcher goes with
    // it and done is never called.
    auto* watcher = new QDBusPendingCallWatcher(bus.asyncCall(call), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [done](QDBusPendingCallWatcher* w) {
        w->deleteLater();
        QDBusPendingReply<QStringList> reply = *w;
        done(reply.isError() ? std::nullopt : std::optional<QStringList>(reply.value()));
    });
}

void SessionNotificationBus::notify(const QString& title, const QString& body, uint replaces,
                                    std::function<void(std::optional<uint>)> done)
{
    QDBusConnection bus = QDBusConnection::sessionBus();
    // Subscribes once. A failed connect leaves the flag false, so the next notice tries again.
    if (!m_listening) {
        m_listening = bus.connect(kService, kPath, kInterface, QStringLiteral("ActionInvoked"), this,
                                  SLOT(onActionInvoked(uint, QString)));
    }
    QDBusMessage message =
        QDBusMessage::createMethodCall(kService, kPath, kInterface, QStringLiteral("Notify"));
    QVariantMap hints;
    hints.insert(QStringLiteral("sound-name"), QStringLiteral("message-new-instant"));
    // The argument types must match the D-Bus signature, hence the unsigned replaces and the
    // explicit qint32. The actions are pairs of key and label, and -1 leaves the display time to
    // the service.
    message << QStringLiteral("Oru Server") << replaces << QString() << title << body
            << QStringList{QStringLiteral("default"), QStringLiteral("Open")} << hints << qint32(-1);
    auto* watcher = new QDBusPendingCallWatcher(bus.asyncCall(message), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [done](QDBusPendingCallWatcher* w) {
        w->deleteLater();
        QDBusPendingReply<uint> reply = *w;
        done(reply.isError() ? std::nullopt : std::optional<uint>(reply.value()));
    });
}

void SessionNotificationBus::onActionInvoked(uint id, const QString& action)
{
    emit actionInvoked(id, action);
}

FreedesktopNotifier::FreedesktopNotifier(HostDefaults& defaults, std::unique_ptr<NotificationBus> bus,
                                         QObject* parent)
    : Notifier(defaults, parent), m_bus(bus ? std::move(bus) : std::make_unique<SessionNotificationBus>())
{
    // m_shown is keyed by our own id, so the service's id has to be searched for among the values.
    connect(m_bus.get(), &NotificationBus::actionInvoked, this, [this](uint shownId, const QString&) {
        // Every service on the bus sees the signal: only our own notifications count.
        for (const auto& [id, shown] : m_shown) {
            if (shown == shownId) {
                emit activated();
                return;
            }
        }
    });
}

FreedesktopNotifier::~FreedesktopNotifier() = default;

void FreedesktopNotifier::deliver(const QString& id, const QString& title, const QString& body)
{
    if (m_capabilities) {
        send({id, title, body});
        return;
    }
    // Queued before asking, because the bus may answer inside the call and the callback empties
    // this queue.
    m_waiting.push_back({id, title, body});
    if (m_asking)
        return;
    // Set before the call for the same reason: a callback that has already run would otherwise
    // have its reset overwritten, and later notices would only pile up.
    m_asking = true;
    QPointer<FreedesktopNotifier> self(this);
    m_bus->capabilities([self](std::optional<QStringList> capabilities) {
        if (!self)
            return;
        self->m_asking = false;
        self->m_capabilities = std::move(capabilities);
        while (!self->m_waiting.empty()) {
            const Notice notice = self->m_waiting.front();
            self->m_waiting.pop_front();
            // No service to take them: say so through the fallback rather than pretend they were shown.
            if (self->m_capabilities)
                self->send(notice);
            else
                self->fallBack(notice.title, notice.body);
        }
    });
}

void FreedesktopNotifier::send(const Notice& notice)
{
    // Without the service's id of the earlier notice a second one would stand beside it, not replace it.
    if (m_sending.count(notice.id)) {
        // Keeps just the newest: if A1 is unanswered when A2 and A3 arrive under its id, A3
        // overwrites A2 and goes out after A1's answer, replacing A1.
        m_next[notice.id] = notice;
        return;
    }
    // A service that reads markup would read a server's "<" as a tag; one that doesn't would show "&lt;".
    const bool markup = m_capabilities && m_capabilities->contains(QStringLiteral("body-markup"));
    // With markup, "a < b" is sent as "a &lt; b". The fallback gets the unescaped notice.
    const QString body = markup ? notice.body.toHtmlEscaped() : notice.body;
    const auto previous = m_shown.find(notice.id);
    // Zero asks the service for a new notification.
    const uint replaces = previous == m_shown.end() ? 0 : previous->second;
    m_sending.insert(notice.id);
    QPointer<FreedesktopNotifier> self(this);
    m_bus->notify(notice.title, body, replaces, [self, notice](std::optional<uint> shown) {
        if (!self)
            return;
        self->m_sending.erase(notice.id);
        if (shown) {
            self->m_shown[notice.id] = *shown;
        } else {
            // The service went away or refused: ask afresh next time.
            self->m_capabilities.reset();
            self->fallBack(notice.title, notice.body);
        }
        const auto next = self->m_next.find(notice.id);
        if (next == self->m_next.end())
            return;
        // Copied before the erase, which destroys the stored notice. It goes through deliver()
        // rather than send() because the capabilities may just have been reset and must then be
        // asked for first.
        const Notice later = next->second;
        self->m_next.erase(next);
        self->deliver(later.id, later.title, later.body);
    });
}

} // namespace oru::host
