// The host at rest, measured from outside on a private X display with a session bus and a tray on it: the
// processor time its process takes (all its threads; the server it starts is a process of its own), how often
// its threads wake, and how many new connections it opens to the session bus meanwhile. Hidden: started as
// at login, the tray there, no window. Shown: the main window brought up by a second start, as a person does.
#include "bench/bench_main.h"
#include "bench/fresh_home.h"
#include "bench/x_frames.h"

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
#include <map>
#include <unistd.h>

namespace {

// Past the caret's blinking after the last input (Timings::caretBlinkFor) and the start's own reads.
constexpr int kSettleMs = 12000;
constexpr int kMeasureMs = 30000;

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
            "%s, tray present: %.3f %% of a core, %.2f wake-ups/s, %d new bus connection(s) over %.0f s\n",
            name, percent, wakeups, made, seconds);
    };
    for (auto _ : state) {
        measure("hidden");
        // A second start asks the first to show its window, as a person's does.
        QProcess again;
        again.setProcessEnvironment(env);
        again.setStandardOutputFile(QProcess::nullDevice());
        again.setStandardErrorFile(QProcess::nullDevice());
        again.start(QStringLiteral(ORU_SERVER_PATH), {});
        again.waitForFinished(20000);
        measure("shown");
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
