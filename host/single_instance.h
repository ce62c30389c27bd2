#pragma once

#include <QObject>
#include <QString>
#include <chrono>
#include <memory>
#include <qcoro/qcorotask.h>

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

    // <runtime dir>/oru-server-<digest of home>.sock
    static QString socketPathFor(const QString& runtimeDir, const QString& home);

signals:
    void showRequested();

private:
    void onConnection();

    QString m_path;
    std::chrono::milliseconds m_connectLimit;
    std::unique_ptr<QLocalServer> m_server;
};

} // namespace oru::host
