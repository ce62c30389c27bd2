#pragma once

#include <QObject>
#include <QString>
#include <chrono>
#include <memory>
#include <qcoro/qcorotask.h>
#include <sys/types.h>

class QLocalServer;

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

signals:
    void showRequested();

private:
    void onConnection();

    QString m_path;
    std::chrono::milliseconds m_connectLimit;
    uid_t m_owner;
    std::unique_ptr<QLocalServer> m_server;
};

} // namespace oru::host
