#pragma once

#include "app/core/child_process.h"

#include <QObject>
#include <QProcessEnvironment>
#include <QString>
#include <chrono>
#include <memory>
#include <optional>
#include <qcoro/qcorotask.h>
#include <vector>

namespace oru {

class Clock;
class CommandRunner;
struct Timings;

// Where the local server lives and what it is started with. Tests replace every part; the app uses the
// defaults.
struct ServerSettings {
    int port = 49152;
    // The server executable; none means the one bundled next to the running program.
    std::optional<QString> executable;
    // The app's own environment: the server inherits it, and HOME in it locates the launch key.
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // Listeners of this process are never stopped by port.
    qint64 ownPid = 0; // 0: the running process

    QString home() const { return environment.value(QStringLiteral("HOME")); }
};

// The mechanics of the server child: where the executable is, what environment it gets, holding the one
// child this app started, signalling it and stopping strays on the server's port.
class LocalServer : public QObject {
    Q_OBJECT
public:
    LocalServer(ServerSettings settings, Clock& clock, const Timings& timings, CommandRunner& commands,
                ChildLauncher& launcher, QObject* parent = nullptr);
    ~LocalServer() override;

    int port() const { return m_settings.port; }
    CommandRunner& commands() const { return m_commands; }
    QString home() const { return m_settings.home(); }
    qint64 ownPid() const;

    // <dir of the running program>/../Resources/oru-server/oru-server, or the configured path; given only
    // when a file exists there.
    std::optional<QString> bundledServerBin() const;
    // Where the bundled server sits for a program in `programDir`.
    static QString bundledPathFor(const QString& programDir);

    // The environment of a start: the app's own with ORU_HEADLESS=1, or the own-helpers one.
    QProcessEnvironment startEnvironment(bool useOwnHelpers) const;
    static QProcessEnvironment ownHelpersEnvironment(const QProcessEnvironment& app);

    // Starts `program` as the held child, replacing (not stopping) any earlier one. False when it could not
    // be started; the failure is logged and nothing is held.
    bool startChild(const QString& program, bool useOwnHelpers);

    ChildProcess* heldChild() const { return m_held.get(); }
    // Forgets the held child without signalling it; a stop takes it over this way so that its exit is not
    // reported as unexpected.
    std::shared_ptr<ChildProcess> takeHeldChild();
    void forgetHeldChild() { m_held.reset(); }

    // SIGTERM (unless `terminate` is false), then waits up to `childExit` for the exit; SIGKILL after that.
    QCoro::Task<> stopChild(std::shared_ptr<ChildProcess> child, bool terminate,
                            std::chrono::milliseconds childExit);

    // Signals every listener on the server's port that may be a server (see orphanServerPids); failures are
    // logged and end it quietly.
    QCoro::Task<> killAll(QString signal);

    // The process ids of `lsof -Fpcn` output that listen on loopback (whoever they are) or on every address
    // with the command "oru-server"; never `ownPid`. Sorted, each once.
    static std::vector<qint64> orphanServerPids(const QString& lsofOutput, qint64 ownPid);

signals:
    // The child held at the moment of its exit has exited (it stays held until forgotten). A child that
    // was replaced or taken over before its exit is never reported.
    void heldChildExited(int code);

private:
    ServerSettings m_settings;
    Clock& m_clock;
    const Timings& m_timings;
    CommandRunner& m_commands;
    ChildLauncher& m_launcher;
    std::shared_ptr<ChildProcess> m_held;
};

} // namespace oru
