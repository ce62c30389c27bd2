// The real windows in one process: the host with App in every engine and the stand-in executable on a free
// port with the household profile, on the offscreen platform. Resident memory over pop-outs opened and
// closed and over every tab shown again and again, sign-in to the dashboard drawn, and the processor time
// the app takes while it waits on the locked view and on the dashboard. Run it from a Release tree.
#include "app/core/bridge/family_nooks.h"
#include "app/core/bridge/refresh.h"
#include "app/core/bridge/routes.h"
#include "app/core/bridge/shell_bridge.h"
#include "app/core/desktop_state.h"
#include "app/core/host_facilities.h"
#include "app/core/opener.h"
#include "app/core/preference_store.h"
#include "app/entry.h"
#include "app/shell/look/fonts.h"
#include "app/windows/panel_view.h"
#include "app/windows/popout_window.h"
#include "app/windows/unlock_view.h"
#include "bench/bench_main.h"
#include "engine/clock.h"
#include "engine/engine_context.h"
#include "engine/timings.h"
#include "host/engine_services.h"
#include "host/host_defaults.h"
#include "host/hub.h"
#include "host/main_window.h"
#include "host/notifier.h"
#include "host/quit_protocol.h"
#include "host/shell_host.h"
#include "support/test_env.h"

#include <QApplication>
#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QLineEdit>
#include <QTest>
#include <QTimer>
#include <algorithm>
#include <benchmark/benchmark.h>
#include <cstdio>
#include <functional>
#include <malloc.h>
#include <map>
#include <memory>
#include <sys/resource.h>
#include <vector>

namespace {

using namespace oru;

const QString kPassword = QStringLiteral("Tide-pool lantern 42");

double residentMb()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray& line : status.readAll().split('\n')) {
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').value(0).toDouble() / 1024.0;
    }
    return -1;
}

// Resident memory once the allocator has handed back what it holds free: what the program really keeps.
double keptMb()
{
    ::malloc_trim(0);
    return residentMb();
}

double cpuSeconds()
{
    rusage usage{};
    ::getrusage(RUSAGE_SELF, &usage);
    return double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

// The event loop alone for `ms`: nothing of ours wakes it.
void idle(int ms)
{
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

// Per cent of one core the process took while idling for `ms`.
double idleCpuPercent(int ms)
{
    const double before = cpuSeconds();
    idle(ms);
    return (cpuSeconds() - before) * 100.0 * 1000.0 / ms;
}

double median(std::vector<double> values)
{
    if (values.empty())
        return -1;
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

bool waitFor(const std::function<bool()>& done, int ms = 60000)
{
    return QTest::qWaitFor(done, ms);
}

void settle()
{
    for (int i = 0; i < 4; ++i) {
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QCoreApplication::processEvents();
    }
}

class QuietNotifier final : public host::Notifier {
public:
    using Notifier::Notifier;

protected:
    void deliver(const QString&, const QString&, const QString&) override {}
};

class NoOpener final : public Opener {
public:
    QCoro::Task<bool> openUrl(QUrl) override { co_return true; }
};

class RecordedExit final : public host::ProcessExit {
public:
    void exit(int code) override { codes.push_back(code); }
    std::vector<int> codes;
};

// Pop-outs' first frames over rounds, in ms from the request to open.
struct PopoutFrames {
    std::vector<double> rootPaintedMs; // the engine's root painted for the first time
    std::vector<double> viewDrawnMs;   // the pop-out's own view drawn for the first time
    std::vector<double> reportedMs;    // the engine said its view was drawn
    std::vector<double> shownMs;       // the host made the window visible (it is transparent until then)
};

// Sees the pop-out's view painted for the first time and notes when that paint has been put on the window
// (the paint and its flush are one synchronous pass, so the next turn of the loop is after it).
class PopoutPaintWatch final : public QObject {
public:
    explicit PopoutPaintWatch(const QElapsedTimer& timer) : m_timer(timer) {}
    double viewDrawnMs = -1;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::Paint && !m_seen) {
            const auto* view = qobject_cast<const oru::PopoutWindow*>(watched);
            if (view && view->view() && view->view()->isVisible()) {
                m_seen = true;
                QTimer::singleShot(0, this, [this] { viewDrawnMs = double(m_timer.nsecsElapsed()) / 1e6; });
            }
        }
        return QObject::eventFilter(watched, event);
    }

private:
    const QElapsedTimer& m_timer;
    bool m_seen = false;
};

// The whole program as main() builds it, its server the stand-in with the household profile.
class App {
public:
    App()
    {
        registerBundledFonts();
        quit = std::make_unique<host::QuitProtocol>(clock, timings, exits);
        host::HostConfig config;
        config.home = home.path();
        config.configHome = home.path() + QStringLiteral("/.config");
        config.dataDirs = {home.path() + QStringLiteral("/.local/share")};
        config.executable = QCoreApplication::applicationFilePath();

        host::EngineServices services;
        services.clock = std::shared_ptr<Clock>(&clock, [](Clock*) {});
        services.timings = std::make_shared<Timings>(timings);
        services.preferences =
            std::make_shared<SettingsPreferenceStore>(SettingsPreferenceStore::defaultPath(home.path()));
        services.opener = std::make_shared<NoOpener>();
        services.fileDialogs = std::make_shared<NotImplementedFileDialogs>();
        services.dropTarget = std::make_shared<NotImplementedDropTarget>();
        services.server = std::make_shared<ServerSettings>();
        services.server->port = port;
        services.server->executable = QStringLiteral(ORU_STANDIN_EXE);
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("HOME"), home.path());
        env.insert(QStringLiteral("ORU_STANDIN_PORT"), QString::number(port));
        env.insert(QStringLiteral("ORU_STANDIN_PROFILE"), QStringLiteral("household"));
        env.insert(QStringLiteral("ORU_STANDIN_ADMIN_PASSWORD"), kPassword);
        env.insert(QStringLiteral("ORU_STANDIN_JOIN_MS"), QStringLiteral("0"));
        services.server->environment = env;

        shell = std::make_unique<host::ShellHost>(config, std::move(services), appEntryPoints(), defaults,
                                                  notifier, *quit, hub);
        shell->start(false);
        ready = waitFor([this] {
            EngineContext* main = shell->engine(QStringLiteral("main"));
            ShellBridge* bridge = main ? ShellBridge::of(*main) : nullptr;
            return bridge && bridge->state().phase() == DeskPhase::needsLogin;
        });
    }

    ~App()
    {
        if (shell && exits.codes.empty()) {
            quit->requestTerminateWithoutAsking();
            waitFor([this] { return !exits.codes.empty(); }, 45000);
        }
        shell.reset();
        settle();
    }

    ShellBridge& bridge() const { return *ShellBridge::of(*shell->engine(QStringLiteral("main"))); }
    DesktopState& desktop() const { return bridge().state(); }
    QWidget* mainView() const { return shell->engine(QStringLiteral("main"))->rootView(); }

    PanelView* dashboard() const
    {
        PanelView* frame = mainView()->findChild<PanelView*>();
        return frame && frame->isVisible() ? frame : nullptr;
    }

    // Milliseconds from the sign-in to the dashboard frame on screen with the household's own state in it
    // (the bridge's first dashboard read is in).
    double signIn()
    {
        // The household's admin, as the sign-in view picks her.
        QString admin;
        for (const LoginUser& user : desktop().loginUsers()) {
            if (user.name == QLatin1String("Ada Park")) {
                admin = user.id;
                break;
            }
        }
        QElapsedTimer timer;
        timer.start();
        auto login = desktop().login(admin, kPassword);
        const auto error = test::await(std::move(login), std::chrono::seconds(30));
        if (!error || *error) {
            std::printf("sign-in of \"%s\" failed: %s\n", qPrintable(admin),
                        error ? qPrintable(error->value_or(QString())) : "no answer");
            return -1;
        }
        if (!waitFor([this] { return dashboard() != nullptr && bridge().refresh().health().has_value(); })) {
            std::printf("signed in, but the dashboard never showed\n");
            return -1;
        }
        return double(timer.nsecsElapsed()) / 1e6;
    }

    QLineEdit* focusPassword() const
    {
        QLineEdit* field = mainView()->findChild<QLineEdit*>();
        if (!field)
            return nullptr;
        shell->mainWindow()->activateWindow();
        field->setFocus(Qt::OtherFocusReason);
        return field;
    }

    // Opens the pop-out, waits until it is shown with its view drawn, closes it. With `frames`, when its root
    // was first painted, when its own view was first drawn and when the host made the window visible, in ms
    // from the request.
    bool popoutRound(const QString& kind, PopoutFrames* frames = nullptr)
    {
        QElapsedTimer timer;
        timer.start();
        auto sinceRequest = [&timer] { return double(timer.nsecsElapsed()) / 1e6; };
        PopoutPaintWatch watch(timer);
        qApp->installEventFilter(&watch);
        shell->openPopout(kind);
        host::PopoutWindow* window = shell->popout(kind);
        EngineContext* engine = shell->engine(QStringLiteral("popout:") + kind);
        if (!window || !engine) {
            qApp->removeEventFilter(&watch);
            return false;
        }
        double rootPaintedMs = -1;
        QObject::connect(engine, &EngineContext::firstFrame, &watch, [&] { rootPaintedMs = sinceRequest(); });
        double reportedMs = -1;
        QObject::connect(engine, &EngineContext::viewDrawn, &watch, [&] { reportedMs = sinceRequest(); });
        // The opacity is looked at after every event, so the moment it changes is seen to the event.
        double shownMs = -1;
        QTimer wake; // lets the deadline be seen while nothing happens
        wake.start(50);
        const QDeadlineTimer deadline(10000);
        while ((shownMs < 0 || watch.viewDrawnMs < 0) && !deadline.hasExpired()) {
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
            if (shownMs < 0 && window->windowOpacity() == 1.0)
                shownMs = sinceRequest();
        }
        qApp->removeEventFilter(&watch);
        if (shownMs < 0 || watch.viewDrawnMs < 0)
            return false;
        if (frames) {
            frames->rootPaintedMs.push_back(rootPaintedMs);
            frames->viewDrawnMs.push_back(watch.viewDrawnMs);
            frames->shownMs.push_back(shownMs);
            frames->reportedMs.push_back(reportedMs);
        }
        window->close();
        settle();
        return shell->popout(kind) == nullptr;
    }

    test::TempHome home;
    int port = test::freePort();
    SystemClock clock;
    Timings timings;
    host::HostDefaults defaults{home.path() + QStringLiteral("/.config/Oru/OruServer.ini")};
    QuietNotifier notifier{defaults};
    RecordedExit exits;
    std::unique_ptr<host::QuitProtocol> quit;
    host::Hub hub;
    std::unique_ptr<host::ShellHost> shell;
    bool ready = false;
};

// 50 rounds of opening and closing both pop-outs; the goal is at most 5 MB more resident memory in all.
void BM_PopoutRounds(benchmark::State& state)
{
    App app;
    if (!app.ready || app.signIn() < 0) {
        state.SkipWithError("the app did not reach the dashboard");
        return;
    }
    // A round of each first: what is loaded once per process (icons, accessibility) is not growth.
    for (const char* kind : {"activity", "troubleshooting"})
        app.popoutRound(QString::fromLatin1(kind));
    const double rawBefore = residentMb();
    const double keptBefore = keptMb();
    int rounds = 0;
    std::map<QString, PopoutFrames> frames;
    for (auto _ : state) {
        for (int i = 0; i < 50; ++i) {
            for (const char* kind : {"activity", "troubleshooting"}) {
                if (!app.popoutRound(QString::fromLatin1(kind), &frames[QString::fromLatin1(kind)])) {
                    state.SkipWithError("a pop-out did not open, draw and close");
                    return;
                }
            }
            ++rounds;
        }
    }
    const double rawAfter = residentMb();
    const double keptAfter = keptMb();
    state.counters["rss_growth_MB"] = rawAfter - rawBefore;
    state.counters["kept_growth_MB"] = keptAfter - keptBefore;
    std::printf("pop-outs: %d rounds of both, resident %.1f -> %.1f MB (growth %.1f MB; %.1f MB once the "
                "allocator hands back what is free)\n",
                rounds, rawBefore, rawAfter, rawAfter - rawBefore, keptAfter - keptBefore);
    for (const auto& [kind, times] : frames) {
        const double drawn = median(times.viewDrawnMs);
        const double shown = median(times.shownMs);
        int shownEmpty = 0;
        for (size_t i = 0; i < times.shownMs.size(); ++i)
            shownEmpty += times.shownMs[i] < times.viewDrawnMs[i] ? 1 : 0;
        state.counters[(kind + QStringLiteral("_view_drawn_ms_median")).toStdString()] = drawn;
        state.counters[(kind + QStringLiteral("_shown_ms_median")).toStdString()] = shown;
        std::printf(
            "pop-out \"%s\", from the request, medians over %zu rounds: root first painted %.1f ms, its "
            "own view first drawn %.1f ms, reported drawn by its engine %.1f ms, window made visible %.1f "
            "ms; "
            "visible before its view was drawn in %d\n",
            qPrintable(kind), times.viewDrawnMs.size(), median(times.rootPaintedMs), drawn,
            median(times.reportedMs), shown, shownEmpty);
        if (shownEmpty)
            state.SkipWithError("a pop-out was made visible before its view was drawn");
    }
}
BENCHMARK(BM_PopoutRounds)->Iterations(1)->Unit(benchmark::kSecond);

// 50 rounds of every dashboard tab; the goal is flat resident memory.
void BM_TabRounds(benchmark::State& state)
{
    App app;
    if (!app.ready || app.signIn() < 0) {
        state.SkipWithError("the app did not reach the dashboard");
        return;
    }
    QStringList tabs = {QStringLiteral("Status"), QStringLiteral("Family"), QStringLiteral("Models"),
                        QStringLiteral("Settings")};
    if (app.bridge().family().showNooks())
        tabs.insert(2, QStringLiteral("Vozur"));
    auto round = [&] {
        for (const QString& tab : tabs) {
            app.bridge().routes().setRoute(tab);
            // The page reads what it shows when first shown: let it.
            QTest::qWait(60);
            settle();
        }
    };
    round();
    const double rawBefore = residentMb();
    const double keptBefore = keptMb();
    for (auto _ : state) {
        for (int i = 0; i < 50; ++i)
            round();
    }
    const double rawAfter = residentMb();
    const double keptAfter = keptMb();
    state.counters["rss_growth_MB"] = rawAfter - rawBefore;
    state.counters["kept_growth_MB"] = keptAfter - keptBefore;
    std::printf("tabs: 50 rounds of %lld tabs, resident %.1f -> %.1f MB (growth %.1f MB; %.1f MB kept)\n",
                qlonglong(tabs.size()), rawBefore, rawAfter, rawAfter - rawBefore, keptAfter - keptBefore);
}
BENCHMARK(BM_TabRounds)->Iterations(1)->Unit(benchmark::kSecond);

// Sign-in to the dashboard drawn, then the processor time while the app waits: on the dashboard, and on the
// locked view with its password field focused, first while the caret blinks and then once it has stopped.
void BM_IdleAndSignIn(benchmark::State& state)
{
    constexpr int kWindowMs = 10000;
    for (auto _ : state) {
        App app;
        if (!app.ready) {
            state.SkipWithError("the app did not reach the sign-in view");
            return;
        }
        const double signInMs = app.signIn();
        if (signInMs < 0) {
            state.SkipWithError("the app did not reach the dashboard");
            return;
        }
        idle(2000); // the dashboard's first refresh and the notices settle
        const double dashboard = idleCpuPercent(kWindowMs);

        app.desktop().lockNow();
        if (!waitFor([&] { return app.mainView()->findChild<UnlockView*>() != nullptr; }) ||
            !app.focusPassword()) {
            state.SkipWithError("the locked view did not show its field");
            return;
        }
        // The caret blinks for 10 s after the last input.
        const double blinking = idleCpuPercent(9000);
        idle(1500);
        const double stopped = idleCpuPercent(kWindowMs);

        app.shell->mainWindow()->hide();
        idle(1000);
        const double hidden = idleCpuPercent(kWindowMs);

        state.counters["sign_in_to_dashboard_ms"] = signInMs;
        state.counters["idle_dashboard_pct"] = dashboard;
        state.counters["idle_locked_blinking_pct"] = blinking;
        state.counters["idle_locked_caret_stopped_pct"] = stopped;
        state.counters["idle_hidden_pct"] = hidden;
        std::printf("sign-in to dashboard drawn: %.0f ms\n"
                    "idle, %% of a core: dashboard %.3f, locked with focus while the caret blinks %.3f, "
                    "once it stopped %.3f, hidden %.3f\n",
                    signInMs, dashboard, blinking, stopped, hidden);
    }
}
BENCHMARK(BM_IdleAndSignIn)->Iterations(1)->Unit(benchmark::kSecond);

// Sign-in to the dashboard drawn with the household's state, as a median over fresh starts; the goal is at
// most 300 ms.
void BM_SignInToDashboard(benchmark::State& state)
{
    std::vector<double> times;
    for (auto _ : state) {
        App app;
        const double ms = app.ready ? app.signIn() : -1;
        if (ms < 0) {
            state.SkipWithError("the app did not reach the dashboard");
            return;
        }
        times.push_back(ms);
        state.SetIterationTime(ms / 1000.0);
    }
    std::sort(times.begin(), times.end());
    const double median = times.empty() ? 0 : times[times.size() / 2];
    state.counters["sign_in_to_dashboard_ms_median"] = median;
    std::printf("sign-in to dashboard drawn with its data: median %.0f ms over %zu sign-ins (%.0f to %.0f)\n",
                median, times.size(), times.empty() ? 0 : times.front(), times.empty() ? 0 : times.back());
}
BENCHMARK(BM_SignInToDashboard)->UseManualTime()->Iterations(7)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    return oru::bench::runBenchmarks<QApplication>(argc, argv);
}
