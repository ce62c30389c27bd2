#pragma once

#include <QObject>

class QSocketNotifier;

namespace oru::host {

// Turns SIGTERM, SIGINT and SIGHUP into a Qt signal on the main thread (self-pipe), so they take the same
// road as every other quit request. One per process.
class UnixSignals : public QObject {
    Q_OBJECT
public:
    explicit UnixSignals(QObject* parent = nullptr);
    ~UnixSignals() override;

signals:
    void terminationRequested(int signalNumber);

private:
    void onReadable();
    QSocketNotifier* m_notifier = nullptr;
};

} // namespace oru::host
