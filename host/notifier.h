#pragma once

#include <QObject>
#include <QString>
#include <QStringList>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>

namespace oru::host {

class HostDefaults;

// Desktop notices of the main engine as system notifications, honouring the user's "OruNotify" choice.
class Notifier : public QObject {
    Q_OBJECT
public:
    // Shows a notice some other way when no notification service takes it (the tray's balloon); false when
    // that can't be done either.
    using Fallback = std::function<bool(const QString& title, const QString& body)>;

    explicit Notifier(HostDefaults& defaults, QObject* parent = nullptr);

    // "OruNotify", true when absent or not a bool.
    bool enabled() const;
    // Nothing when notifications are off; a later notice with the same id takes the earlier one's place.
    void post(const QString& id, const QString& title, const QString& body);
    void setFallback(Fallback fallback) { m_fallback = std::move(fallback); }

signals:
    // The user clicked a notification.
    void activated();

protected:
    virtual void deliver(const QString& id, const QString& title, const QString& body) = 0;
    // The tray's balloon, else the log: a notice is never dropped without a trace.
    void fallBack(const QString& title, const QString& body);

private:
    HostDefaults& m_defaults;
    Fallback m_fallback;
};

// The freedesktop notification service (org.freedesktop.Notifications). A seam: tests drive a fake.
class NotificationBus : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

    // The service's capabilities ("body-markup", "actions", ...); nothing when no service answers.
    virtual void capabilities(std::function<void(std::optional<QStringList>)> done) = 0;
    // Notify: `done` gets the service's id for the notification, or nothing when it was refused.
    virtual void notify(const QString& title, const QString& body, uint replaces,
                        std::function<void(std::optional<uint>)> done) = 0;

signals:
    // The user answered a shown notification (clicked it, or chose one of its actions).
    void actionInvoked(uint id, const QString& action);
};

// The session bus's notification service.
class SessionNotificationBus final : public NotificationBus {
    Q_OBJECT
public:
    explicit SessionNotificationBus(QObject* parent = nullptr);

    void capabilities(std::function<void(std::optional<QStringList>)> done) override;
    void notify(const QString& title, const QString& body, uint replaces,
                std::function<void(std::optional<uint>)> done) override;

private slots:
    void onActionInvoked(uint id, const QString& action);

private:
    bool m_listening = false;
};

class FreedesktopNotifier final : public Notifier {
    Q_OBJECT
public:
    // No bus given: the session bus's service.
    explicit FreedesktopNotifier(HostDefaults& defaults, std::unique_ptr<NotificationBus> bus = nullptr,
                                 QObject* parent = nullptr);
    ~FreedesktopNotifier() override;

protected:
    void deliver(const QString& id, const QString& title, const QString& body) override;

private:
    struct Notice {
        QString id;
        QString title;
        QString body;
    };
    void send(const Notice& notice);

    std::unique_ptr<NotificationBus> m_bus;
    std::optional<QStringList> m_capabilities;
    bool m_asking = false;
    std::deque<Notice> m_waiting;     // posted while the capabilities are being asked
    std::map<QString, uint> m_shown;  // our id -> the service's id, for replacing
    std::set<QString> m_sending;      // ids whose Notify is not answered yet
    std::map<QString, Notice> m_next; // the latest notice for such an id, sent once the answer is in
};

} // namespace oru::host
