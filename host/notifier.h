#pragma once

#include <QObject>
#include <QString>
#include <map>

namespace oru::host {

class HostDefaults;

// Desktop notices of the main engine as system notifications, honouring the user's "OruNotify" choice.
class Notifier : public QObject {
    Q_OBJECT
public:
    explicit Notifier(HostDefaults& defaults, QObject* parent = nullptr);

    // "OruNotify", true when absent or not a bool.
    bool enabled() const;
    // Nothing when notifications are off; a later notice with the same id takes the earlier one's place.
    void post(const QString& id, const QString& title, const QString& body);

signals:
    // The user clicked a notification.
    void activated();

protected:
    virtual void deliver(const QString& id, const QString& title, const QString& body) = 0;

private:
    HostDefaults& m_defaults;
};

// freedesktop notifications over the session bus. The body is escaped, since servers may render markup.
class FreedesktopNotifier final : public Notifier {
    Q_OBJECT
public:
    explicit FreedesktopNotifier(HostDefaults& defaults, QObject* parent = nullptr);

protected:
    void deliver(const QString& id, const QString& title, const QString& body) override;

private slots:
    void onActionInvoked(uint notificationId, const QString& action);

private:
    std::map<QString, uint> m_shown; // our id -> the server's id, for replacing
    bool m_listening = false;
};

} // namespace oru::host
