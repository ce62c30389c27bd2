/*
 * Runs a helper program and gathers how it ended into a CommandResult. The process runner starts
 * the program, then waits on one latch that the program's end, a failed start and the limit timer
 * can all fire; flags set by the handlers tell afterwards which case it was. The recording runner
 * starts nothing: it notes the call and answers from its list.
 */
#include "command_runner.h"

#include "engine/clock.h"

#include <QCoreApplication>
#include <QProcess>
#include <memory>
#include <qcoro/qcorosignal.h>

namespace oru {

namespace {
// Wakes the waiting run when the program ends, fails to start or runs out of time, whichever is first.
class RunLatch : public QObject {
    Q_OBJECT
public:
    bool fired = false;
    void fire()
    {
        if (fired)
            return;
        fired = true;
        emit done();
    }
signals:
    void done();
};
} // namespace

QCoro::Task<CommandResult> ProcessCommandRunner::run(QString program, QStringList arguments,
                                                     std::chrono::milliseconds limit)
{
    CommandResult result;
    auto process = std::make_unique<QProcess>();
    process->setProcessChannelMode(QProcess::SeparateChannels);
    process->setInputChannelMode(QProcess::ManagedInputChannel);

    // Declared after the process, so it is destroyed first and takes the connections with it; the
    // handlers refer to locals of this run.
    RunLatch latch;
    bool finished = false;
    bool failedToStart = false;
    QObject::connect(process.get(), &QProcess::finished, &latch, [&](int code, QProcess::ExitStatus status) {
        finished = true;
        // A crash gives -1 whatever code Qt passes along, so it cannot count as success.
        result.exitCode = status == QProcess::NormalExit ? code : -1;
        latch.fire();
    });
    QObject::connect(process.get(), &QProcess::errorOccurred, &latch, [&](QProcess::ProcessError error) {
        // Other errors do not wake the run; a crash, for instance, is also reported through
        // finished.
        if (error == QProcess::FailedToStart) {
            failedToStart = true;
            latch.fire();
        }
    });
    Timer limitTimer(m_clock);
    limitTimer.setSingleShot(true);
    QObject::connect(&limitTimer, &Timer::timeout, &latch, [&] { latch.fire(); });

    process->start(program, arguments);
    // The program reads end of file on its input instead of waiting for text that never comes.
    process->closeWriteChannel();
    limitTimer.start(limit);
    // A failed start can be reported from within start(); done() has then already been emitted,
    // and waiting for it would never end.
    if (!latch.fired) {
        auto woken = qCoro(&latch, &RunLatch::done);
        co_await std::move(woken);
    }
    limitTimer.stop();

    if (failedToStart) {
        result.error = process->errorString();
        co_return result;
    }
    result.started = true;
    result.standardOutput = process->readAllStandardOutput();
    result.standardError = process->readAllStandardError();
    // A program still running at the limit yields started and timedOut both true, exitCode -1 and
    // whatever output it had written so far.
    if (!finished) {
        result.timedOut = true;
        result.error = QStringLiteral("%1 did not finish in time").arg(program);
        // Killed and left to finish on its own: waiting for it here could block the event loop.
        QProcess* orphan = process.release();
        // Must come before this run returns: the handlers hold references to its locals, and the
        // process lives on.
        QObject::disconnect(orphan, nullptr, &latch, nullptr);
        orphan->setParent(QCoreApplication::instance());
        QObject::connect(orphan, &QProcess::finished, orphan, &QObject::deleteLater);
        orphan->kill();
    }
    co_return result;
}

QCoro::Task<CommandResult> RecordingCommandRunner::run(QString program, QStringList arguments,
                                                       std::chrono::milliseconds)
{
    runs.push_back({program, arguments});
    // The first entry wins, so a second answer registered for the same program is never used.
    for (const auto& [name, answer] : m_answers) {
        if (name == program)
            co_return answer(arguments);
    }
    co_return fallback;
}

void RecordingCommandRunner::on(const QString& program, CommandResult result)
{
    on(program, [result](const QStringList&) { return result; });
}

void RecordingCommandRunner::on(const QString& program,
                                std::function<CommandResult(const QStringList&)> answer)
{
    m_answers.emplace_back(program, std::move(answer));
}

} // namespace oru

#include "command_runner.moc"
