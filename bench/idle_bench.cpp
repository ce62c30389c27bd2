// The host at rest, measured from outside on a private X display with a session bus and a tray on it: the
// processor time its process takes (all its threads; the server it starts is a process of its own), how often
// its threads wake, and how many new connections it opens to the session bus meanwhile. Hidden: started as
// at login, the tray there, no window. Shown: the main window brought up by a second start, as a person does.
// Locked hidden: signed in by keyboard through the X server, then the window closed as the window manager
// closes it, which locks the app. Locked shown: a start again brings up the locked window.
#include "bench/bench_main.h"
#include "bench/fresh_home.h"
#include "bench/x_frames.h"
#ifdef ORU_BENCH_XTEST
#include "bench/x_keys.h"
#endif

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>
#include <atomic>
#include <benchmark/benchmark.h>
#include <csignal>
#include <functional>
#include <map>
#include <unistd.h>

namespace {

// Past the caret's blinking after the last input (Timings::caretBlinkFor) and the start's own reads.
constexpr int kSettleMs = 12000;
constexpr int kMeasureMs = 30000;
constexpr int kWindowWaitMs = 20000;

// The desktop's tray as the bus shows it: the watcher's name, with a panel registered.
class TrayWatcher : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.kde.StatusNotifierWatcher")
    Q_PROPERTY(bool IsStatusNotifierHostRegistered READ hostRegistered)
    Q_PROPERTY(int ProtocolVersion READ protocolVersion)
    Q_PROPERTY(QStringList RegisteredStatusNotifierItems READ items)

public:
    bool hostRegistered() const { return true; }
    int protocolVersion() const { return 0; }
    QStringList items() const { return m_items; }

public slots:
    Q_SCRIPTABLE void RegisterStatusNotifierItem(const QString& service) { m_items << service; }
    Q_SCRIPTABLE void RegisterStatusNotifierHost(const QString&) {}

private:
    QStringList m_items;
};

// Counts the connections made to the bus (new unique names) while it runs.
class ConnectionCounter : public QObject {
    Q_OBJECT
public:
    std::atomic<int> made{0};

public slots:
    void ownerChanged(const QString& name, const QString& oldOwner, const QString& newOwner)
    {
        if (name.startsWith(QLatin1Char(':')) && oldOwner.isEmpty() && !newOwner.isEmpty())
            ++made;
    }
};

// The tray and the counter live on a thread of their own, so they answer while the benchmark waits.
struct BusSide {
    QThread thread;
    QObject* anchor = new QObject; // lives on the thread: what is asked of the thread runs there
    TrayWatcher* watcher = nullptr;
    ConnectionCounter* counter = nullptr;
    bool ok = false;

    explicit BusSide(const QString& address)
    {
        anchor->moveToThread(&thread);
        thread.start();
        QMetaObject::invokeMethod(
            anchor,
            [this, address] {
                QDBusConnection bus = QDBusConnection::connectToBus(address, QStringLiteral("benchTray"));
                watcher = new TrayWatcher;
                counter = new ConnectionCounter;
                ok = bus.isConnected() &&
                     bus.registerObject(QStringLiteral("/StatusNotifierWatcher"), watcher,
                                        QDBusConnection::ExportAllContents) &&
                     bus.registerService(QStringLiteral("org.kde.StatusNotifierWatcher")) &&
                     bus.connect(QStringLiteral("org.freedesktop.DBus"),
                                 QStringLiteral("/org/freedesktop/DBus"),
                                 QStringLiteral("org.freedesktop.DBus"), QStringLiteral("NameOwnerChanged"),
                                 counter, SLOT(ownerChanged(QString, QString, QString)));
            },
            Qt::BlockingQueuedConnection);
    }
    ~BusSide()
    {
        QMetaObject::invokeMethod(
            anchor,
            [this] {
                delete watcher;
                delete counter;
                QDBusConnection::disconnectFromBus(QStringLiteral("benchTray"));
                anchor->deleteLater();
            },
            Qt::BlockingQueuedConnection);
        thread.quit();
        thread.wait();
    }
};

// Per thread: processor time in ns and context switches (each wake-up from a wait is one).
using Usage = std::map<QString, std::pair<qint64, qint64>>;

Usage usageOf(qint64 pid)
{
    Usage usage;
    const QDir tasks(QStringLiteral("/proc/%1/task").arg(pid));
    for (const QString& task : tasks.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        QFile schedstat(tasks.filePath(task + QStringLiteral("/schedstat")));
        QFile status(tasks.filePath(task + QStringLiteral("/status")));
        if (!schedstat.open(QIODevice::ReadOnly) || !status.open(QIODevice::ReadOnly))
            continue;
        const qint64 ns = schedstat.readAll().split(' ').value(0).toLongLong();
        qint64 switches = 0;
        for (const QByteArray& line : status.readAll().split('\n')) {
            if (line.startsWith("voluntary_ctxt_switches:") || line.startsWith("nonvoluntary_ctxt_switches:"))
                switches += line.mid(line.indexOf(':') + 1).trimmed().toLongLong();
        }
        usage[task] = {ns, switches};
    }
    return usage;
}

// What the threads used between two looks; a thread that ended meanwhile is not counted.
std::pair<qint64, qint64> usedBetween(const Usage& before, const Usage& after)
{
    qint64 ns = 0;
    qint64 switches = 0;
    for (const auto& [task, now] : after) {
        const auto it = before.find(task);
        ns += now.first - (it == before.end() ? 0 : it->second.first);
        switches += now.second - (it == before.end() ? 0 : it->second.second);
    }
    return {ns, switches};
}

QProcessEnvironment hostEnvironment(const oru::bench::PrivateDisplay& display, const QString& home)
{
    QProcessEnvironment env = oru::bench::freshHome(home);
    env.insert(QStringLiteral("ORU_STANDIN_PROFILE"), QStringLiteral("household"));
    display.addTo(env);
    return env;
}

// How busy the machine is: the load average over the last minute.
QString machineLoad()
{
    QFile loadavg(QStringLiteral("/proc/loadavg"));
    if (!loadavg.open(QIODevice::ReadOnly))
        return QStringLiteral("?");
    return QString::fromLatin1(loadavg.readAll().split(' ').value(0));
}

#ifdef ORU_BENCH_XTEST
// The stand-in's household admin, chosen first on the sign-in view, and the password it prints.
constexpr const char* kAdminPassword = "oru-household";
constexpr std::uint32_t kReturnKey = 0xff0d;

// Signs in on the sign-in view in `signIn` as a person does (the admin is chosen and the password field has
// the focus: the password, then Return), then closes the window as a window manager does, which locks the
// app. Empty once it is hidden; otherwise what went wrong.
QString signInThenClose(oru::bench::PrivateDisplay& display, const QString& displayName,
                        const oru::bench::TopLevelWindow& signIn)
{
    oru::bench::XKeyboard keyboard(displayName);
    if (!keyboard.problem().isEmpty())
        return keyboard.problem();
    keyboard.focus(signIn.id);
    if (!keyboard.type(QString::fromLatin1(kAdminPassword)) || !keyboard.press(kReturnKey))
        return QStringLiteral("the password could not be typed");
    // Signed in: the window grows from the sign-in view's height to the dashboard's.
    const auto dashboard = display.waitWindow(
        [&](const oru::bench::TopLevelWindow& window) {
            return window.id == signIn.id && window.rect.height() > signIn.rect.height();
        },
        60000);
    if (!dashboard)
        return QStringLiteral("signing in did not bring up the dashboard");
    display.askToClose(signIn.id);
    // Hidden: the locked view's size reaches the display only when the window is shown again.
    const auto hidden = display.waitWindow(
        [&](const oru::bench::TopLevelWindow& window) { return window.id == signIn.id && !window.mapped; },
        kWindowWaitMs);
    if (!hidden)
        return QStringLiteral("closing the window did not hide it");
    return {};
}
#endif

void BM_IdleWithTray(benchmark::State& state)
{
    oru::bench::PrivateDisplay display;
    if (!display.problem().isEmpty()) {
        state.SkipWithError(qPrintable(display.problem()));
        for (auto _ : state) {
        }
        return;
    }
    QProcessEnvironment probe;
    display.addTo(probe);
    BusSide bus(probe.value(QStringLiteral("DBUS_SESSION_BUS_ADDRESS")));
    if (!bus.ok) {
        state.SkipWithError("the tray could not be put on the bus");
        for (auto _ : state) {
        }
        return;
    }
    QTemporaryDir home;
    const QProcessEnvironment env = hostEnvironment(display, home.path());
    QProcess host;
    host.setProcessEnvironment(env);
    host.setStandardOutputFile(QProcess::nullDevice());
    host.setStandardErrorFile(QProcess::nullDevice());
    host.start(QStringLiteral(ORU_SERVER_PATH), {QStringLiteral("--login-item")});
    if (!host.waitForStarted(10000)) {
        state.SkipWithError("the host did not start");
        for (auto _ : state) {
        }
        return;
    }
    auto measure = [&](const char* name) {
        QThread::msleep(kSettleMs);
        const Usage before = usageOf(host.processId());
        const int connections = bus.counter->made;
        QElapsedTimer timer;
        timer.start();
        QThread::msleep(kMeasureMs);
        const Usage after = usageOf(host.processId());
        const double seconds = double(timer.nsecsElapsed()) / 1e9;
        const auto [ns, switches] = usedBetween(before, after);
        // Which threads woke, by name: where to look when the figure is high.
        for (const auto& [task, now] : after) {
            const auto it = before.find(task);
            const qint64 woke = now.second - (it == before.end() ? 0 : it->second.second);
            if (woke <= 0)
                continue;
            QFile comm(QStringLiteral("/proc/%1/task/%2/comm").arg(host.processId()).arg(task));
            comm.open(QIODevice::ReadOnly);
            std::printf("  %s thread %s: %lld wake-ups\n", name, comm.readAll().trimmed().constData(),
                        static_cast<long long>(woke));
        }
        const double percent = double(ns) / 1e9 / seconds * 100.0;
        const double wakeups = double(switches) / seconds;
        const int made = bus.counter->made - connections;
        state.counters[std::string(name) + "_cpu_percent"] = percent;
        state.counters[std::string(name) + "_wakeups_per_s"] = wakeups;
        state.counters[std::string(name) + "_new_bus_connections"] = made;
        std::printf(
            "%s, tray present: %.3f %% of a core, %.2f wake-ups/s, %d new bus connection(s) over %.0f "
            "s (machine load %s)\n",
            name, percent, wakeups, made, seconds, qPrintable(machineLoad()));
    };
    // A second start asks the first to show its window, as a person's does; then the window is on the screen.
    auto startAgain = [&](const std::function<bool(const oru::bench::TopLevelWindow&)>& wanted) {
        QProcess again;
        again.setProcessEnvironment(env);
        again.setStandardOutputFile(QProcess::nullDevice());
        again.setStandardErrorFile(QProcess::nullDevice());
        again.start(QStringLiteral(ORU_SERVER_PATH), {});
        again.waitForFinished(kWindowWaitMs);
        return display.waitWindow(wanted, kWindowWaitMs);
    };
    for (auto _ : state) {
        measure("hidden");
        const auto shown = startAgain([](const oru::bench::TopLevelWindow& window) { return window.mapped; });
        if (!shown) {
            state.SkipWithError("a second start did not show the window");
            break;
        }
        measure("shown");
#ifdef ORU_BENCH_XTEST
        if (const QString problem = signInThenClose(display, env.value(QStringLiteral("DISPLAY")), *shown);
            !problem.isEmpty()) {
            state.SkipWithError(qPrintable(problem));
            break;
        }
        measure("locked_hidden");
        // Locked, it comes back at the sign-in view's height (the locked view's), not the dashboard's.
        const auto locked = startAgain([&](const oru::bench::TopLevelWindow& window) {
            return window.id == shown->id && window.mapped;
        });
        if (!locked || locked->rect.height() != shown->rect.height()) {
            state.SkipWithError(locked
                                    ? "the window came back as the dashboard: closing it did not lock the app"
                                    : "a start again did not show the window");
            break;
        }
        measure("locked_shown");
#else
        std::printf("locked phases skipped: no XTest headers to type with (scripts/setup.sh --bench)\n");
#endif
    }
    ::kill(pid_t(host.processId()), SIGTERM);
    if (!host.waitForFinished(15000)) {
        host.kill();
        host.waitForFinished(5000);
    }
}
BENCHMARK(BM_IdleWithTray)->Unit(benchmark::kSecond)->Iterations(1);

} // namespace

int main(int argc, char** argv)
{
    return oru::bench::runBenchmarks<QCoreApplication>(argc, argv);
}

#include "idle_bench.moc"
