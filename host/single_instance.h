#pragma once

#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <chrono>
#include <memory>
#include <qcoro/qcorotask.h>
#include <sys/types.h>

class QLocalServer;
class QLocalSocket;

namespace oru {
class Clock;
class SystemClock;
} // namespace oru

namespace oru::host {

// One running host per user and home. A second launch asks the first to show its main window and exits.
class SingleInstance : public QObject {
    Q_OBJECT
public:
    explicit SingleInstance(QString socketPath,
                            std::chrono::milliseconds connectLimit = std::chrono::seconds(2),
                            QObject* parent = nullptr);
    ~SingleInstance() override;

    // True: this process is the one instance and now listens. False: another instance answered and was
    // asked to show its main window.
    QCoro::Task<bool> claim();

    // <folder>/oru-server-<digest of home>.sock
    static QString socketPathFor(const QString& folder, const QString& home);
    // Where the socket may live: the runtime folder when it is a real folder of this user that nobody else
    // may enter (mode 0700), else <home>/.cache/oru-server made so; empty when neither can be had. A
    // shared folder would let another user's listener turn every launch away.
    static QString privateFolder(const QString& runtimeDir, const QString& home);

    // Only a peer of this user counts, on either end of the socket (a test may name another user).
    void setOwner(uid_t uid) { m_owner = uid; }

    // At most this many connections wait for their request; a new one drops the oldest.
    static constexpr int kMaxWaiting = 4;
    // A connection gets `idleLimit` on `clock` to say its request, then it is dropped. The real clock and
    // 5 s unless set.
    void setIdleLimit(Clock& clock, std::chrono::milliseconds idleLimit);
    int waitingConnections() const;

signals:
    void showRequested();

private:
    void onConnection();
    void adopt(QLocalSocket* socket);

    QString m_path;
    std::chrono::milliseconds m_connectLimit;
    uid_t m_owner;
    // The clocks outlive the server: its connections' timers end with it.
    std::unique_ptr<SystemClock> m_ownClock;
    Clock* m_clock;
    std::unique_ptr<QLocalServer> m_server;
    std::chrono::milliseconds m_idleLimit{5000};
    QList<QPointer<QLocalSocket>> m_waiting; // oldest first
};

} // namespace oru::host
