#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <chrono>
#include <deque>
#include <functional>
#include <qcoro/qcorotask.h>
#include <vector>

namespace oru {

class Clock;

// How one run of a helper program ended.
struct CommandResult {
    bool started = false;  // false: the program could not be started at all
    bool timedOut = false; // ran past its limit and was killed
    int exitCode = -1;     // exit status, or the negated signal number
    QByteArray standardOutput;
    QByteArray standardError;
    QString error; // why it did not start or did not finish; empty otherwise

    bool succeeded() const { return started && !timedOut && exitCode == 0; }
};

// Runs helper programs (lsof, kill, ...) with an argument list, never through a shell, so no argument can
// change what runs. Every run is bounded by `limit`.
class CommandRunner {
public:
    virtual ~CommandRunner() = default;
    virtual QCoro::Task<CommandResult> run(QString program, QStringList arguments,
                                           std::chrono::milliseconds limit) = 0;
};

// The real runner: a child process per run, killed when it runs past its limit.
class ProcessCommandRunner final : public CommandRunner {
public:
    explicit ProcessCommandRunner(Clock& clock) : m_clock(clock) {}
    QCoro::Task<CommandResult> run(QString program, QStringList arguments,
                                   std::chrono::milliseconds limit) override;

private:
    Clock& m_clock;
};

// Records every run and answers from a script (first matching program wins, else `fallback`).
class RecordingCommandRunner final : public CommandRunner {
public:
    struct Run {
        QString program;
        QStringList arguments;
    };
    QCoro::Task<CommandResult> run(QString program, QStringList arguments,
                                   std::chrono::milliseconds limit) override;

    // Answers runs of `program` with `result` (or what `answer` computes from the arguments).
    void on(const QString& program, CommandResult result);
    void on(const QString& program, std::function<CommandResult(const QStringList&)> answer);

    std::vector<Run> runs;
    CommandResult fallback = notStarted(QStringLiteral("not scripted"));
    static CommandResult notStarted(QString error)
    {
        CommandResult r;
        r.error = std::move(error);
        return r;
    }

private:
    std::vector<std::pair<QString, std::function<CommandResult(const QStringList&)>>> m_answers;
};

} // namespace oru
