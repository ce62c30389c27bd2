/*
 * Starts, stops and tracks one server process, and clears listeners off its port. startChild
 * builds the environment, launches the program and keeps the result in m_held, whose identity
 * decides whether an exit is reported. A stop has two halves: takeHeldChild empties m_held, then
 * stopChild signals the process it is handed and waits. killAll works without m_held: it lists the
 * port's listeners with lsof, lets orphanServerPids pick process ids from the text, and runs kill
 * on them one by one.
 */
#include "local_server.h"

#include "app/core/command_runner.h"
#include "app/core/desktop_log.h"
#include "engine/clock.h"
#include "engine/timings.h"

#include <QCoreApplication>
#include <QDebug>
#include <QDir>
#include <QFileInfo>
#include <algorithm>
#include <csignal>
#include <qcoro/qcorosignal.h>
#include <set>

namespace oru {

namespace {

// Wakes a waiting stop on the child's exit or at its limit, whichever comes first.
class ExitOrLimit : public QObject {
    Q_OBJECT
public:
    // Exit and limit can both call fire(); the flag lets the first one through, so done is emitted
    // once per wait.
    bool fired = false;
    void fire()
    {
        if (!fired) {
            fired = true;
            emit done();
        }
    }
signals:
    void done();
};

} // namespace

LocalServer::LocalServer(ServerSettings settings, Clock& clock, const Timings& timings,
                         CommandRunner& commands, ChildLauncher& launcher, QObject* parent)
    : QObject(parent), m_settings(std::move(settings)), m_clock(clock), m_timings(timings),
      m_commands(commands), m_launcher(launcher)
{}

LocalServer::~LocalServer() = default;

qint64 LocalServer::ownPid() const
{
    return m_settings.ownPid ? m_settings.ownPid : QCoreApplication::applicationPid();
}

std::optional<QString> LocalServer::bundledServerBin() const
{
    // A configured executable replaces the bundled path entirely: if it is missing, the answer is
    // nothing, with no fall back to the bundled one.
    const QString path = m_settings.executable ? *m_settings.executable
                                               : bundledPathFor(QCoreApplication::applicationDirPath());
    if (path.isEmpty() || !QFileInfo(path).isFile())
        return std::nullopt;
    return path;
}

// Works on the text alone and does not look at the disk: /x/build/bin gives
// /x/build/Resources/oru-server/oru-server.
QString LocalServer::bundledPathFor(const QString& programDir)
{
    // The program's folder is …/Contents/MacOS on a Mac and <build>/bin here; the server sits beside it.
    return QDir::cleanPath(programDir + QStringLiteral("/..") + QStringLiteral("/Resources/oru-server") +
                           QStringLiteral("/oru-server"));
}

QProcessEnvironment LocalServer::startEnvironment(bool useOwnHelpers) const
{
    if (useOwnHelpers)
        return ownHelpersEnvironment(m_settings.environment);
    QProcessEnvironment env = m_settings.environment;
    env.insert(QStringLiteral("ORU_HEADLESS"), QStringLiteral("1"));
    return env;
}

// Copies the app's variables one by one. The opt-in names pass only with a yes value, compared
// without case but copied as written: TRUE stays TRUE, while "on" or 0 leaves the variable out.
// The helper paths in `dropped` are left out whatever they hold.
QProcessEnvironment LocalServer::ownHelpersEnvironment(const QProcessEnvironment& app)
{
    static const QStringList optIn{QStringLiteral("ORU_MANAGE_OLLAMA"), QStringLiteral("ORU_MANAGE_SEARXNG")};
    static const QStringList dropped{QStringLiteral("OLLAMA_BIN"), QStringLiteral("SEARXNG_BIN"),
                                     QStringLiteral("FRPC_BIN")};
    static const QStringList yes{QStringLiteral("1"), QStringLiteral("true"), QStringLiteral("yes")};
    QProcessEnvironment env;
    for (const QString& name : app.keys()) {
        const QString value = app.value(name);
        if (optIn.contains(name)) {
            if (yes.contains(value.toLower()))
                env.insert(name, value);
            continue;
        }
        if (dropped.contains(name))
            continue;
        env.insert(name, value);
    }
    // Set after the loop, so it overrides any ORU_HEADLESS copied from the app.
    env.insert(QStringLiteral("ORU_HEADLESS"), QStringLiteral("1"));
    return env;
}

bool LocalServer::startChild(const QString& program, bool useOwnHelpers)
{
    ChildStart started = m_launcher.start(program, {}, startEnvironment(useOwnHelpers));
    if (!started.child) {
        desktopLog(QStringLiteral("failed to start bundled server: ") + started.error);
        m_held.reset();
        return false;
    }
    // The lambda below captures the raw pointer, used just for comparison. A shared_ptr held in
    // the child's own connection would keep the child alive for as long as that connection exists.
    m_held = started.child;
    ChildProcess* child = m_held.get();
    connect(child, &ChildProcess::exited, this, [this, child](int code) {
        // Only the child we still hold counts: a replaced or stopped one exiting later changes nothing.
        if (m_held.get() == child)
            emit heldChildExited(code);
    });
    return true;
}

std::shared_ptr<ChildProcess> LocalServer::takeHeldChild()
{
    // m_held is empty before the caller sends any signal, so the identity check in startChild's
    // exit handler fails for this child.
    return std::exchange(m_held, nullptr);
}

// The child is taken by value: the coroutine holds a share of it through the wait, even when
// m_held has already let go.
QCoro::Task<> LocalServer::stopChild(std::shared_ptr<ChildProcess> child, bool terminate,
                                     std::chrono::milliseconds childExit)
{
    if (!child)
        co_return;
    if (terminate)
        child->terminate();
    // A child that is already gone would not emit exited again, and the wait below would then last
    // the whole limit.
    if (child->hasExited())
        co_return;
    ExitOrLimit wake;
    connect(child.get(), &ChildProcess::exited, &wake, [&wake] { wake.fire(); });
    Timer limit(m_clock);
    limit.setSingleShot(true);
    connect(&limit, &Timer::timeout, &wake, [&wake] { wake.fire(); });
    limit.start(childExit);
    auto woken = qCoro(&wake, &ExitOrLimit::done);
    co_await std::move(woken);
    // The wake-up does not say which event caused it, so the child is asked again. After the kill
    // there is no further wait: the task can finish before the process has gone.
    if (!child->hasExited())
        child->kill();
}

// `signal` goes to kill unchanged as its first argument, so it has to be in the form kill accepts,
// such as -TERM.
QCoro::Task<> LocalServer::killAll(QString signal)
{
    // -nP keeps hosts and ports numeric, which the address prefixes in orphanServerPids rely on;
    // -Fpcn puts each field on its own line behind a one-letter tag.
    const QStringList lsofArgs{QStringLiteral("-nP"), QStringLiteral("-iTCP:%1").arg(m_settings.port),
                               QStringLiteral("-sTCP:LISTEN"), QStringLiteral("-Fpcn")};
    auto listing = m_commands.run(QStringLiteral("lsof"), lsofArgs, m_timings.portCommandLimit);
    const CommandResult listed = co_await std::move(listing);
    // The exit code is not consulted: lsof also exits non-zero when it finds no listener, which
    // here simply gives an empty list.
    if (!listed.started || listed.timedOut) {
        desktopLog(QStringLiteral("port-based stop failed: ") + listed.error);
        co_return;
    }
    const auto pids = orphanServerPids(QString::fromUtf8(listed.standardOutput), ownPid());
    QStringList shown;
    for (qint64 pid : pids)
        shown << QString::number(pid);
    desktopLog(QStringLiteral("stopping server on :%1 by port (%2): [%3]")
                   .arg(m_settings.port)
                   .arg(signal, shown.join(QStringLiteral(", "))));
    for (qint64 pid : pids) {
        const QStringList killArgs{signal, QString::number(pid)};
        auto killing = m_commands.run(QStringLiteral("kill"), killArgs, m_timings.portCommandLimit);
        const CommandResult killed = co_await std::move(killing);
        // A kill that could not run or hung ends the loop, leaving the remaining processes
        // unsignalled. One that ran but reported failure, say because the process had just exited,
        // does not.
        if (!killed.started || killed.timedOut) {
            desktopLog(QStringLiteral("port-based stop failed: ") + killed.error);
            co_return;
        }
    }
}

std::vector<qint64> LocalServer::orphanServerPids(const QString& lsofOutput, qint64 ownPid)
{
    // A process listening on both IPv4 and IPv6 shows up twice; the set keeps it once and in
    // ascending order.
    std::set<qint64> taken;
    std::optional<qint64> pid;
    QString command;
    for (QString line : lsofOutput.split(QLatin1Char('\n'))) {
        while (!line.isEmpty() && line.back().isSpace())
            line.chop(1);
        if (line.isEmpty())
            continue;
        const QChar field = line.front();
        const QString value = line.mid(1);
        if (field == u'p') {
            bool ok = false;
            const qint64 n = value.toLongLong(&ok);
            // An unreadable id clears the previous one, so the addresses that follow are not
            // charged to the wrong process. The command is cleared for the same reason.
            pid = ok ? std::optional<qint64>(n) : std::nullopt;
            command.clear();
        } else if (field == u'c') {
            command = value;
        } else if (field == u'n') {
            // An arrow in the name marks a connection between two ends, not a listening socket.
            if (!pid || *pid == ownPid || value.contains(QStringLiteral("->")))
                continue;
            const bool loopback = value.startsWith(QStringLiteral("127.0.0.1:")) ||
                                  value.startsWith(QStringLiteral("[::1]:")) ||
                                  value.startsWith(QStringLiteral("localhost:"));
            const bool everyAddress = value.startsWith(QStringLiteral("*:")) ||
                                      value.startsWith(QStringLiteral("0.0.0.0:")) ||
                                      value.startsWith(QStringLiteral("[::]:"));
            if (loopback || (everyAddress && command == QStringLiteral("oru-server")))
                taken.insert(*pid);
        }
    }
    return {taken.begin(), taken.end()};
}

} // namespace oru

#include "local_server.moc"
