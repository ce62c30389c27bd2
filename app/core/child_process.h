#pragma once

#include <QObject>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>
#include <memory>
#include <optional>

namespace oru {

// A long-lived child program (the local server). Unlike QProcess, dropping the object never ends the
// program: a server outlives whatever started it, and only an explicit signal stops it.
class ChildProcess : public QObject {
    Q_OBJECT
public:
    virtual qint64 pid() const = 0;
    // The exit code once the exit has been observed: the exit status, or the negated signal number.
    virtual std::optional<int> exitCode() const = 0;
    bool hasExited() const { return exitCode().has_value(); }

    // Does nothing once the exit has been observed, so a reused process id is never signalled.
    virtual void sendSignal(int signal) = 0;
    void terminate();
    void kill();

signals:
    // Emitted once, on a later turn of the event loop than the exit itself.
    void exited(int code);
};

struct ChildStart {
    std::shared_ptr<ChildProcess> child; // none when the program could not be started
    QString error;
};

// Starts child programs with an argument list and an exact environment; standard input, output and error
// are the app's own.
class ChildLauncher {
public:
    virtual ~ChildLauncher() = default;
    virtual ChildStart start(const QString& program, const QStringList& arguments,
                             const QProcessEnvironment& environment) = 0;
};

// The real launcher (posix_spawn; exits observed through a process file descriptor).
class SpawnChildLauncher final : public ChildLauncher {
public:
    ChildStart start(const QString& program, const QStringList& arguments,
                     const QProcessEnvironment& environment) override;
};

// A child program spoken to over one socket that is its standard input and output; its standard error is
// the app's own, and it holds no other descriptor of the app's, whatever the app left open to children. It
// gets exactly `environment`. `channel` is the app's end (non-blocking, closed on exec), -1 when it could not
// start.
struct PipedChildStart {
    std::shared_ptr<ChildProcess> child;
    int channel = -1;
    QString error;
};
PipedChildStart startPipedChild(const QString& program, const QStringList& arguments,
                                const QProcessEnvironment& environment);

} // namespace oru
