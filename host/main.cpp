#include "app/entry.h"
#include "app/shell/look/app_icon.h"
#include "app/shell/look/fonts.h"
#include "app/shell/look/system_appearance.h"
#include "app_delegate.h"
#include "engine/clock.h"
#include "engine/detach.h"
#include "engine/engine_context.h"
#include "engine/timings.h"
#include "engine/work_aside.h"
#include "host_config.h"
#include "log_escaping.h"
#include "quit_protocol.h"
#include "shell_host.h"
#include "single_instance.h"
#include "unix_signals.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QTimer>
#include <QWidget>
#include <algorithm>
#include <cstdio>
#include <thread>
#include <unistd.h>

namespace {

long residentKb()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray& line : status.readAll().split('\n')) {
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').value(0).toLong();
    }
    return -1;
}

// Milliseconds since the kernel started this process (10 ms steps).
long sinceProcessStartMs()
{
    QFile stat(QStringLiteral("/proc/self/stat"));
    QFile uptime(QStringLiteral("/proc/uptime"));
    if (!stat.open(QIODevice::ReadOnly) || !uptime.open(QIODevice::ReadOnly))
        return -1;
    const QByteArray text = stat.readAll();
    const QList<QByteArray> fields = text.mid(text.lastIndexOf(')') + 2).split(' ');
    const double startTicks = fields.value(19).toDouble(); // field 22 of the whole line
    const double upSeconds = uptime.readAll().split(' ').value(0).toDouble();
    return long(upSeconds * 1000.0 - startTicks * 1000.0 / double(sysconf(_SC_CLK_TCK)));
}

QCoro::Task<> run(oru::host::SingleInstance* instance, oru::host::AppDelegate* delegate,
                  QElapsedTimer* sinceMain)
{
    const bool first = co_await instance->claim();
    if (!first) {
        std::fprintf(stderr, "Oru Server is already running; showing its window.\n");
        QTimer::singleShot(0, qApp, [] { QCoreApplication::exit(0); });
        co_return;
    }
    QObject::connect(instance, &oru::host::SingleInstance::showRequested, delegate,
                     &oru::host::AppDelegate::reopen);
    delegate->start();
    // The start-up benchmark: report the main window's first frame (and whether the engine's view was in
    // it) and memory, then, when asked, the memory at a given time from the process start; then leave.
    if (qEnvironmentVariableIsSet("ORU_BENCH_FIRST_FRAME")) {
        if (oru::EngineContext* main = delegate->shell().engine(QStringLiteral("main"))) {
            QObject::connect(
                main, &oru::EngineContext::firstFrame, qApp,
                [sinceMain, delegate, main] {
                    bool withView = false;
                    if (QWidget* root = main->rootView()) {
                        for (QWidget* child : root->findChildren<QWidget*>(Qt::FindDirectChildrenOnly))
                            withView = withView || (child->isVisible() && !child->geometry().isEmpty());
                    }
                    std::printf("first-frame start-ms %ld main-ms %lld view %d rss-kb %ld\n",
                                sinceProcessStartMs(), sinceMain->elapsed(), withView ? 1 : 0, residentKb());
                    std::fflush(stdout);
                    // Leave the way an update does: App stops the server it started without asking, and the
                    // quit protocol's hold bounds the wait. A plain exit would leave the server running.
                    auto leave = [delegate] {
                        delegate->quit().setAllowTerminate(true);
                        delegate->quit().requestTerminate();
                    };
                    const int residentAt = qEnvironmentVariableIntValue("ORU_BENCH_RESIDENT_AT_MS");
                    if (residentAt <= 0) {
                        leave();
                        return;
                    }
                    // The process clock counts in 10 ms steps: a little over, never under.
                    const long wait = std::max(0L, long(residentAt) - sinceProcessStartMs() + 20);
                    QTimer::singleShot(int(wait), qApp, [leave] {
                        std::printf("resident start-ms %ld rss-kb %ld\n", sinceProcessStartMs(),
                                    residentKb());
                        std::fflush(stdout);
                        leave();
                    });
                },
                Qt::SingleShotConnection);
        }
    }
}

int runApp(int argc, char** argv)
{
    QElapsedTimer sinceMain;
    sinceMain.start();
    // Before anything logs: no outside text splits a log line.
    oru::host::installLogEscaping();
    // The system's font set-up is read beside the connection to the display, which is mostly waiting.
    std::jthread fontConfiguration(oru::readSystemFontConfiguration);
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Oru Server"));
    QApplication::setApplicationVersion(QStringLiteral(ORU_VERSION));
    QApplication::setDesktopFileName(QStringLiteral("oru-server"));
    // Closing or hiding every window never ends the process.
    QApplication::setQuitOnLastWindowClosed(false);
    // Reaching the session bus takes a while on a busy desktop. It is reached away from this thread, started
    // here so that it is there before the window asks (Qt's accessibility asks on this thread and waits).
    auto* appearance = new oru::PortalAppearance(&app);
    // The icon every window shows is decoded away from this thread while the windows are made; the first
    // one to draw it takes it from there. Bounded work on our own picture, so quitting may wait for it.
    std::jthread iconAhead([] { oru::bundledAppIconPicture(); });
    fontConfiguration.join();
    oru::registerBundledFonts();

    oru::host::HostConfig config =
        oru::host::HostConfig::fromEnvironment(QCoreApplication::applicationFilePath());
    config.launchedAtLogin = app.arguments().contains(QLatin1String(oru::host::kLoginItemArgument));

    oru::host::QtProcessExit exit;
    oru::host::AppDelegate delegate(config, oru::appEntryPoints(), exit);
    delegate.shell().setSystemAppearance(appearance);
    oru::host::UnixSignals unixSignals;
    QObject::connect(&unixSignals, &oru::host::UnixSignals::terminationRequested, &delegate,
                     [&delegate](int) { delegate.quit().requestTerminateWithoutAsking(); });
    oru::SystemClock clock; // before the instance: its timers end with it
    const QString socketFolder = oru::host::SingleInstance::privateFolder(config.runtimeDir, config.home);
    oru::host::SingleInstance instance(
        socketFolder.isEmpty() ? QString()
                               : oru::host::SingleInstance::socketPathFor(socketFolder, config.home),
        oru::Timings{}.singleInstanceConnect);
    instance.setIdleLimit(clock, oru::Timings{}.singleInstanceIdle);
    oru::detach(run(&instance, &delegate, &sinceMain), "shell");
    return app.exec();
}

} // namespace

int main(int argc, char** argv)
{
    // Everything of ours is gone by now; a large answer's parse or a backup's work may still run aside, and
    // the process ends without waiting for it.
    oru::endProcess(runApp(argc, argv));
}
