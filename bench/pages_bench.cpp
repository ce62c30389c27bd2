// The dashboard's pages against the stand-in household: a tab to its page drawn with the household's data
// (made on the first visit, kept after), Family with 300 devices, the UI thread's cost of one publication
// for the page on screen, the cost of each "Load older" page in the Activity window, and Family with 300
// members until every member's photo is in place. Where the build has the X damage watcher the windows are
// on a private X server, and a page counts as drawn when the server reports the frame into the window;
// elsewhere they are offscreen and painted by hand.
#include "app/core/bridge/refresh.h"
#include "app/core/bridge/routes.h"
#include "app/pages/family_page.h"
#include "app/pages/member_photo.h"
#include "app/pages/nooks_page.h"
#include "app/pages/page_parts.h"
#include "app/pages/settings_page.h"
#include "app/shell/controls/press.h"
#include "app/windows/activity_row.h"
#include "app/windows/activity_view.h"
#include "app/windows/panel_view.h"
#include "bench/loop_timing.h"
#include "core/bridge_rig.h"
#include "engine/timings.h"
#include "support/fake_clock.h"

#include <QApplication>
#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QPixmap>
#include <QPointer>
#include <QVBoxLayout>
#include <QWindow>
#include <functional>
#include <optional>
#ifdef ORU_BENCH_X_DAMAGE
#include "bench/x_frames.h"

#include <QGuiApplication>
#include <QSocketNotifier>
#include <QTimer>
#include <QtGui/qguiapplication_platform.h>
#include <xcb/xcb.h>
#endif
#include <benchmark/benchmark.h>
#include <ctime>

namespace {

using namespace oru;

double msSince(const QElapsedTimer& timer)
{
    return double(timer.nsecsElapsed()) / 1e6;
}

// The UI thread's own time in ms: on a shared, busy machine the wall time mostly counts other processes.
double threadMs()
{
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return double(now.tv_sec) * 1e3 + double(now.tv_nsec) / 1e6;
}

// Lets events in until `ready` holds (at most 10 s); false when it never did.
bool until(const std::function<bool()>& ready)
{
    QDeadlineTimer deadline(10000);
    while (!ready()) {
        if (deadline.hasExpired())
            return false;
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 20);
    }
    return true;
}

// Where the windows are drawn. On the private X server a frame is what the server reports drawn into the
// window; offscreen, every widget of the window painted by hand stands in for it.
class Screen {
public:
#ifdef ORU_BENCH_X_DAMAGE
    bench::PrivateDisplay display;
#endif
    bool onX = false;

    // Before the application: its windows go to the private display when there is one.
    void choose()
    {
#ifdef ORU_BENCH_X_DAMAGE
        if (display.problem().isEmpty()) {
            QProcessEnvironment env;
            display.addTo(env);
            for (const QString& name : env.keys())
                qputenv(name.toLocal8Bit().constData(), env.value(name).toLocal8Bit());
            onX = true;
            return;
        }
        std::fprintf(stderr, "offscreen: %s\n", qPrintable(display.problem()));
#endif
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }

    // After the application: reports are read as they come in, on the application's own loop.
    void watch()
    {
#ifdef ORU_BENCH_X_DAMAGE
        if (!onX)
            return;
        m_clock.start();
        m_notifier = std::make_unique<QSocketNotifier>(display.descriptor(), QSocketNotifier::Read);
        QObject::connect(m_notifier.get(), &QSocketNotifier::activated, [this] { collect(); });
#endif
    }

    // What is due is painted: on X the window's own update does it (and sends it to the server).
    void paintDue(QWidget* window)
    {
        QCoreApplication::sendPostedEvents();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
        if (!onX) {
            const QPixmap frame = window->grab();
            benchmark::DoNotOptimize(frame.cacheKey());
        }
    }

    // Does `action`, then gives the time from `start` (a QElapsedTimer running) to the first frame of
    // `window` painted once `ready` held; nullopt when none came within 10 s.
    std::optional<double> frameAfter(
        QWidget* window, const QElapsedTimer& start, const std::function<void()>& action,
        const std::function<bool()>& ready = [] { return true; })
    {
#ifdef ORU_BENCH_X_DAMAGE
        if (onX)
            return framedOnX(window, start, action, ready);
#endif
        action();
        if (!until(ready))
            return std::nullopt;
        paintDue(window);
        m_lastRead = double(start.nsecsElapsed()) / 1e6;
        return m_lastRead;
    }

    void stop()
    {
#ifdef ORU_BENCH_X_DAMAGE
        m_notifier.reset();
#endif
    }

    // For the last frame found on the private display: when its report was read, from the same start.
    // The application's loop reads reports between its own tasks, so this can be later than the drawing.
    double lastRead() const
    {
        return m_lastRead;
    }

    // How many drawings the server reported into `area` (screen coordinates) since the last look; offscreen
    // 0.
    int drawingsInto(const QRect& area)
    {
#ifdef ORU_BENCH_X_DAMAGE
        if (onX) {
            syncApplication();
            collect(true);
            int count = 0;
            for (const Seen& seen : m_seen)
                count += seen.area.intersects(area) ? 1 : 0;
            m_seen.clear();
            return count;
        }
#endif
        Q_UNUSED(area);
        return 0;
    }

private:
    double m_lastRead = 0;
#ifdef ORU_BENCH_X_DAMAGE
    QElapsedTimer m_clock;
    std::unique_ptr<QSocketNotifier> m_notifier;
    struct Seen {
        qint64 readNs = 0;         // when the report was read, on m_clock
        std::uint32_t drawnMs = 0; // when the display drew it, on its clock
        QRect area;
    };
    std::vector<Seen> m_seen;

    void collect(bool roundTrip = false)
    {
        for (const bench::PrivateDisplay::Drawing& drawn : display.takeDrawings(roundTrip))
            m_seen.push_back({m_clock.nsecsElapsed(), drawn.atMs, drawn.area});
    }

    // The system's monotonic clock, the display's, in nanoseconds.
    static qint64 monotonicNs()
    {
        timespec now{};
        clock_gettime(CLOCK_MONOTONIC, &now);
        return qint64(now.tv_sec) * 1000000000 + now.tv_nsec;
    }

    // Everything the application has asked of the server so far is done there.
    static void syncApplication()
    {
        auto* x11 = qApp->nativeInterface<QNativeInterface::QX11Application>();
        if (xcb_connection_t* connection = x11 ? x11->connection() : nullptr)
            std::free(xcb_get_input_focus_reply(connection, xcb_get_input_focus(connection), nullptr));
    }

    // Drops every report so far, including those of drawings the application had already sent.
    void forget()
    {
        syncApplication();
        collect(true);
        m_seen.clear();
    }

    std::optional<double> framedOnX(QWidget* window, const QElapsedTimer& start,
                                    const std::function<void()>& action, const std::function<bool()>& ready)
    {
        // A window paints when its update request is handled: the first one handled once `ready` holds
        // paints the frame sought, so what was drawn before it is forgotten there.
        struct Arm : QObject {
            std::function<void()> onUpdate;
            bool eventFilter(QObject*, QEvent* event) override
            {
                if (event->type() == QEvent::UpdateRequest)
                    onUpdate();
                return false;
            }
        } arm;
        bool armed = false;
        const qint64 startedOnClock = m_clock.nsecsElapsed() - start.nsecsElapsed();
        arm.onUpdate = [&] {
            if (!armed && ready()) {
                forget();
                armed = true;
            }
        };
        window->installEventFilter(&arm);
        action();
        QTimer giveUp;
        giveUp.setSingleShot(true);
        giveUp.start(10000);
        const QRect area(window->mapToGlobal(QPoint(0, 0)), window->size());
        // The start on the display's clock; a drawing's time there is a whole millisecond, counted up.
        const qint64 startedNs = monotonicNs() - start.nsecsElapsed();
        std::optional<double> shown;
        while (!shown && giveUp.isActive()) {
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
            collect();
            for (const Seen& seen : m_seen) {
                if (armed && seen.area.intersects(area)) {
                    const auto startedMs = std::uint32_t(startedNs / 1000000);
                    const double drawnAfter = double(std::int32_t(seen.drawnMs - startedMs) + 1) -
                                              double(startedNs % 1000000) / 1e6;
                    m_lastRead = double(seen.readNs - startedOnClock) / 1e6;
                    // A display on another clock would give nonsense: then the report's reading stands.
                    shown = drawnAfter >= 0 && drawnAfter <= m_lastRead + 1 ? drawnAfter : m_lastRead;
                    break;
                }
            }
        }
        window->removeEventFilter(&arm);
        return shown;
    }
#endif
};

Screen screen;

// Layout requests and pending shows done, then what is due painted.
void drawNow(QWidget* window)
{
    screen.paintDue(window);
}

// The household on the stand-in, signed in and refreshed, and the main window's dashboard frame.
struct Dashboard {
    test::BridgeRig rig;
    std::unique_ptr<QWidget> window;
    PanelView* frame = nullptr;
    bool ok = false;

    explicit Dashboard(const std::optional<Value>& patch = std::nullopt)
    {
        if (!rig.started || !rig.start() || !rig.signIn())
            return;
        if (patch && !rig.patch(*patch))
            return;
        ok = rig.run(rig.bridge->refresh().refreshExtras());
    }
    // A new frame (as after an unlock), on `route`.
    void openFrame(const QString& route = QStringLiteral("Status"))
    {
        window.reset();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        rig.bridge->routes().setRoute(route);
        window = std::make_unique<QWidget>();
        window->resize(440, 760);
        auto* layout = new QVBoxLayout(window.get());
        layout->setContentsMargins(0, 0, 0, 0);
        frame = new PanelView(*rig.bridge);
        layout->addWidget(frame);
        window->show();
        // On screen before the clock starts, as the dashboard is: a window never exposed paints nothing,
        // and a switch would then be timed without its frame.
        until([&] { return window->windowHandle() && window->windowHandle()->isExposed(); });
        drawNow(window.get());
    }
};

// The page's own data is on screen (not its spinner).
bool hasData(QWidget* page)
{
    if (auto* family = qobject_cast<FamilyPage*>(page))
        return family->isLoaded() || family->devicesFailed();
    if (auto* settings = qobject_cast<SettingsPage*>(page))
        return settings->docsLoaded();
    if (auto* nooks = qobject_cast<NooksPage*>(page))
        return !nooks->isLoading();
    return page != nullptr;
}

// From a tab pressed to its page drawn with its data; on a page visited before, the same again.
void BM_TabToPageDrawn(benchmark::State& state, const char* route)
{
    Dashboard dash;
    if (!dash.ok) {
        state.SkipWithError("the stand-in did not reach the dashboard");
        return;
    }
    // From another tab to this one.
    const QString from =
        QLatin1String(route) == QLatin1String("Status") ? QStringLiteral("Models") : QStringLiteral("Status");
    std::vector<double> first;
    std::vector<double> again;
    std::vector<double> againPaint;
    std::vector<double> againRoute;
    std::vector<double> firstCpu;
    std::vector<double> againCpu;
    for (auto _ : state) {
        dash.openFrame(from);
        QElapsedTimer timer;
        timer.start();
        double cpu = threadMs();
        const std::optional<double> firstShown = screen.frameAfter(
            dash.window.get(), timer, [&] { dash.rig.bridge->routes().setRoute(QString::fromLatin1(route)); },
            [&] { return hasData(dash.frame->page()); });
        if (!firstShown) {
            state.SkipWithError("the page never showed its data");
            return;
        }
        first.push_back(*firstShown);
        firstCpu.push_back(threadMs() - cpu);
        state.SetIterationTime(first.back() / 1000.0);

        // Away and back: the kept page is shown as it was, its data read again behind it.
        dash.rig.bridge->routes().setRoute(from);
        drawNow(dash.window.get());
        until([&] { return hasData(dash.frame->page()); });
        timer.restart();
        cpu = threadMs();
        const std::optional<double> againShown = screen.frameAfter(dash.window.get(), timer, [&] {
            dash.rig.bridge->routes().setRoute(QString::fromLatin1(route));
            againRoute.push_back(msSince(timer));
        });
        if (!againShown) {
            state.SkipWithError("the page was never drawn again");
            return;
        }
        // From the switch done to the frame shown: its layout and painting.
        againPaint.push_back(*againShown - againRoute.back());
        again.push_back(*againShown);
        againCpu.push_back(threadMs() - cpu);
    }
    // How many widgets the page holds: each is shown, laid out and walked on every switch and paint.
    if (QWidget* page = dash.frame->page())
        state.counters["page_widgets"] = double(page->findChildren<QWidget*>().size());
    state.counters["first_visit_ms"] = bench::median(first);
    state.counters["visited_ms"] = bench::median(again);
    state.counters["visited_paint_ms"] = bench::median(againPaint);
    state.counters["visited_switch_ms"] = bench::median(againRoute);
    state.counters["first_visit_cpu_ms"] = bench::median(firstCpu);
    state.counters["visited_cpu_ms"] = bench::median(againCpu);
}
BENCHMARK_CAPTURE(BM_TabToPageDrawn, Status, "Status")
    ->UseManualTime()
    ->Iterations(7)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_TabToPageDrawn, Family, "Family")
    ->UseManualTime()
    ->Iterations(7)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_TabToPageDrawn, Models, "Models")
    ->UseManualTime()
    ->Iterations(7)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_TabToPageDrawn, Settings, "Settings")
    ->UseManualTime()
    ->Iterations(7)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_TabToPageDrawn, Vozur, "Vozur")
    ->UseManualTime()
    ->Iterations(7)
    ->Unit(benchmark::kMillisecond);

// Family with 300 devices: the first rows drawn, all of them laid out, and the longest turn the window
// could not answer in between.
void BM_Family300Devices(benchmark::State& state)
{
    Value devices = Value::array();
    for (int i = 0; i < 300; ++i)
        devices.push_back({{"id", "dev-" + std::to_string(i)},
                           {"device_name", "Phone " + std::to_string(i)},
                           {"status", "active"},
                           {"user_id", "guest-" + std::to_string(i)},
                           {"last_seen_at", "2026-03-02T11:56:00Z"}});
    Dashboard dash(Value{{"devices", devices}});
    if (!dash.ok) {
        state.SkipWithError("the stand-in did not reach the dashboard");
        return;
    }
    std::vector<double> firstDrawn;
    std::vector<double> firstDrawnCpu;
    std::vector<double> allRows;
    std::vector<double> revisit;
    std::vector<double> revisitRead;
    std::vector<double> restBackMs;
    double longestRestTurn = 0;
    int rowsRedrawn = 0;
    int rowFramesAfter = 0;
    double longestTurn = 0;
    double longestTurnWork = 0;
    double longestTurnPaint = 0;
    for (auto _ : state) {
        dash.openFrame(QStringLiteral("Status"));
        QElapsedTimer timer;
        timer.start();
        const double cpu = threadMs();
        const std::optional<double> rowsShown = screen.frameAfter(
            dash.window.get(), timer, [&] { dash.rig.bridge->routes().setRoute(QStringLiteral("Family")); },
            [&] {
                auto* family = qobject_cast<FamilyPage*>(dash.frame->page());
                return family && family->isLoaded();
            });
        auto* page = qobject_cast<FamilyPage*>(dash.frame->page());
        if (!page || !rowsShown) {
            state.SkipWithError("the family page never loaded");
            return;
        }
        firstDrawn.push_back(*rowsShown);
        firstDrawnCpu.push_back(threadMs() - cpu);
        state.SetIterationTime(firstDrawn.back() / 1000.0);
        // The devices' group (the connected families have one too).
        PartGroup* group = nullptr;
        for (PartGroup* candidate : page->findChildren<PartGroup*>()) {
            if (candidate->row(QStringLiteral("dev-0")))
                group = candidate;
        }
        // The rows of the first screen as first drawn: any made again later was drawn twice.
        std::vector<std::pair<QString, QPointer<QWidget>>> firstRows;
        for (int i = 0; group && i < 20; ++i) {
            const QString id = QStringLiteral("dev-%1").arg(i);
            firstRows.emplace_back(id, group->row(id));
        }
        // The first screen's rows as the frame shows them: any frame the server draws there from now on
        // (the other rows coming, photos, reads) draws them again.
        QRect rowsOnScreen;
        for (const auto& [id, row] : firstRows) {
            if (row && row->isVisible())
                rowsOnScreen |=
                    row->visibleRegion().boundingRect().translated(row->mapToGlobal(QPoint(0, 0)));
        }
        screen.drawingsInto(rowsOnScreen);
        while (group && group->rowCount() < 300) {
            const double turn = threadMs();
            QCoreApplication::processEvents();
            QCoreApplication::sendPostedEvents();
            QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
            const double painting = threadMs();
            screen.paintDue(dash.window.get());
            longestTurn = std::max(longestTurn, threadMs() - turn);
            longestTurnPaint = std::max(longestTurnPaint, threadMs() - painting);
            longestTurnWork = std::max(longestTurnWork, painting - turn);
        }
        allRows.push_back(msSince(timer));
        // Whatever else comes in over the next second (photos, the bridge's own reads) lands meanwhile.
        QDeadlineTimer settle(1000);
        while (!settle.hasExpired())
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 20);
        drawNow(dash.window.get());
        rowFramesAfter = std::max(rowFramesAfter, screen.drawingsInto(rowsOnScreen));
        int redrawn = 0;
        for (const auto& [id, row] : firstRows)
            redrawn += (!row || (group && group->row(id) != row.data())) ? 1 : 0;
        rowsRedrawn = std::max(rowsRedrawn, redrawn);

        // Away and back: the kept page shown again at once, with the rows in sight.
        dash.rig.bridge->routes().setRoute(QStringLiteral("Status"));
        drawNow(dash.window.get());
        QElapsedTimer back;
        back.start();
        const std::optional<double> backShown = screen.frameAfter(
            dash.window.get(), back, [&] { dash.rig.bridge->routes().setRoute(QStringLiteral("Family")); });
        if (!backShown) {
            state.SkipWithError("the family page was never drawn again");
            return;
        }
        revisit.push_back(*backShown);
        revisitRead.push_back(screen.lastRead());
        // The rows out of sight come back after that frame, a few a turn, each turn with its frame: one pass
        // of the event loop at a time, as the window's own loop goes.
        QDeadlineTimer restBack(10000);
        while (group && group->resting() && !restBack.hasExpired()) {
            const double turn = threadMs();
            QCoreApplication::processEvents();
            drawNow(dash.window.get());
            longestRestTurn = std::max(longestRestTurn, threadMs() - turn);
        }
        restBackMs.push_back(msSince(back));
    }
    state.counters["first_drawn_ms"] = bench::median(firstDrawn);
    state.counters["first_screen_rows_redrawn"] = rowsRedrawn;
    if (screen.onX)
        state.counters["first_screen_frames_after"] = rowFramesAfter;
    state.counters["revisit_ms"] = bench::median(revisit);
    state.counters["revisit_read_ms"] = bench::median(revisitRead);
    state.counters["revisit_all_rows_back_ms"] = bench::median(restBackMs);
    state.counters["revisit_longest_turn_after_cpu_ms"] = longestRestTurn;
    state.counters["all_300_rows_ms"] = bench::median(allRows);
    state.counters["first_drawn_cpu_ms"] = bench::median(firstDrawnCpu);
    state.counters["longest_turn_cpu_ms"] = longestTurn;
    state.counters["longest_turn_work_cpu_ms"] = longestTurnWork;
    state.counters["longest_turn_paint_cpu_ms"] = longestTurnPaint;
}
BENCHMARK(BM_Family300Devices)->UseManualTime()->Iterations(5)->Unit(benchmark::kMillisecond);

// Family with 300 members, each with a photo: from the tab pressed until every member's photo is in its row,
// each fetched from the stand-in and decoded by the bridge's picture decoder (the bridge's photos forgotten
// before each round, so every one travels again).
void BM_Family300MemberPhotos(benchmark::State& state)
{
    constexpr int kMembers = 300;
    Value users = Value::array();
    // The signed-in admin stays who they are.
    users.push_back({{"id", "u-ada"},
                     {"name", "Ada Park"},
                     {"role", "adult"},
                     {"has_login", true},
                     {"is_admin", true},
                     {"has_photo", true}});
    Value devices = Value::array();
    for (int i = 0; i < kMembers; ++i) {
        const std::string id = "m-" + std::to_string(i);
        users.push_back(
            {{"id", id}, {"name", "Member " + std::to_string(i)}, {"role", "adult"}, {"has_photo", true}});
        devices.push_back({{"id", "dev-" + std::to_string(i)},
                           {"device_name", "Phone " + std::to_string(i)},
                           {"status", "active"},
                           {"user_id", id},
                           {"last_seen_at", "2026-03-02T11:56:00Z"}});
    }
    Dashboard dash(Value{{"users", users}, {"devices", devices}});
    if (!dash.ok) {
        state.SkipWithError("the stand-in did not reach the dashboard");
        return;
    }
    const auto photosIn = [](QWidget* page) {
        int shown = 0;
        for (const MemberPhoto* photo : page->findChildren<MemberPhoto*>())
            shown += photo->hasPhoto() ? 1 : 0;
        return shown;
    };
    std::vector<double> allPhotos;
    std::vector<double> allPhotosCpu;
    for (auto _ : state) {
        dash.openFrame(QStringLiteral("Status"));
        // Every photo travels again: the bridge's photos are forgotten with its cache.
        delete &PhotoCache::of(*dash.rig.bridge);
        QElapsedTimer timer;
        timer.start();
        const double cpu = threadMs();
        dash.rig.bridge->routes().setRoute(QStringLiteral("Family"));
        QDeadlineTimer giveUp(60000);
        QWidget* page = nullptr;
        while (!giveUp.hasExpired()) {
            page = dash.frame->page();
            if (page && photosIn(page) >= kMembers)
                break;
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 20);
        }
        if (!page || photosIn(page) < kMembers) {
            state.SkipWithError("the members' photos never all came");
            return;
        }
        drawNow(dash.window.get());
        allPhotos.push_back(msSince(timer));
        allPhotosCpu.push_back(threadMs() - cpu);
        state.SetIterationTime(allPhotos.back() / 1000.0);
    }
    state.counters["all_photos_ms"] = bench::median(allPhotos);
    state.counters["all_photos_ui_cpu_ms"] = bench::median(allPhotosCpu);
}
BENCHMARK(BM_Family300MemberPhotos)->UseManualTime()->Iterations(5)->Unit(benchmark::kMillisecond);

// Vozur with 100 add-ons in Discover: tab to the page drawn with them, first visit and revisit.
void BM_Vozur100AddOns(benchmark::State& state)
{
    Value catalogue = Value::array();
    for (int i = 0; i < 100; ++i)
        catalogue.push_back({{"id", "nk-" + std::to_string(i)},
                             {"name", "Add-on " + std::to_string(i)},
                             {"version", "1.0." + std::to_string(i)},
                             {"made_by", "Maker " + std::to_string(i)},
                             {"added", true},
                             {"state", "on"},
                             {"people", Value::array()},
                             {"folders", Value::array()}});
    Dashboard dash(Value{{"nooks", {{"catalogue", catalogue}, {"wont_hear", nullptr}}}});
    if (!dash.ok) {
        state.SkipWithError("the stand-in did not reach the dashboard");
        return;
    }
    std::vector<double> first;
    std::vector<double> again;
    std::vector<double> firstRead;
    std::vector<double> againRead;
    for (auto _ : state) {
        dash.openFrame(QStringLiteral("Status"));
        QElapsedTimer timer;
        timer.start();
        const std::optional<double> shown = screen.frameAfter(
            dash.window.get(), timer, [&] { dash.rig.bridge->routes().setRoute(QStringLiteral("Vozur")); },
            [&] { return hasData(dash.frame->page()); });
        if (!shown) {
            state.SkipWithError("Vozur never showed its add-ons");
            return;
        }
        first.push_back(*shown);
        firstRead.push_back(screen.lastRead());
        state.SetIterationTime(first.back() / 1000.0);
        dash.rig.bridge->routes().setRoute(QStringLiteral("Status"));
        drawNow(dash.window.get());
        timer.restart();
        const std::optional<double> shownAgain = screen.frameAfter(
            dash.window.get(), timer, [&] { dash.rig.bridge->routes().setRoute(QStringLiteral("Vozur")); });
        if (!shownAgain) {
            state.SkipWithError("Vozur was never drawn again");
            return;
        }
        again.push_back(*shownAgain);
        againRead.push_back(screen.lastRead());
    }
    state.counters["first_visit_ms"] = bench::median(first);
    state.counters["first_visit_read_ms"] = bench::median(firstRead);
    state.counters["revisit_ms"] = bench::median(again);
    state.counters["revisit_read_ms"] = bench::median(againRead);
}
BENCHMARK(BM_Vozur100AddOns)->UseManualTime()->Iterations(7)->Unit(benchmark::kMillisecond);

// One publication (as a running download gives every 1.2 s) with the page on screen: the UI thread's time
// for the change itself and its layout, apart from painting; pages visited before wait parked meanwhile.
void BM_PublicationOnScreen(benchmark::State& state, const char* route)
{
    Dashboard dash;
    if (!dash.ok) {
        state.SkipWithError("the stand-in did not reach the dashboard");
        return;
    }
    dash.openFrame(QStringLiteral("Status"));
    // Every other page visited once, so parked ones listen too.
    for (const char* visit : {"Family", "Models", "Settings", "Status"}) {
        dash.rig.bridge->routes().setRoute(QString::fromLatin1(visit));
        until([&] { return hasData(dash.frame->page()); });
    }
    dash.rig.bridge->routes().setRoute(QString::fromLatin1(route));
    until([&] { return hasData(dash.frame->page()); });
    drawNow(dash.window.get());
    std::vector<double> update;
    std::vector<double> updateCpu;
    std::vector<double> painted;
    for (auto _ : state) {
        dash.rig.clock.advance(std::chrono::milliseconds(1200));
        QElapsedTimer timer;
        timer.start();
        const double cpu = threadMs();
        emit dash.rig.bridge->changed();
        QCoreApplication::sendPostedEvents();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
        update.push_back(msSince(timer));
        updateCpu.push_back(threadMs() - cpu);
        state.SetIterationTime(update.back() / 1000.0);
        timer.restart();
        screen.paintDue(dash.window.get());
        painted.push_back(msSince(timer));
    }
    state.counters["update_ms"] = bench::median(update);
    state.counters["update_cpu_ms"] = bench::median(updateCpu);
    state.counters["paint_ms"] = bench::median(painted);
}
BENCHMARK_CAPTURE(BM_PublicationOnScreen, Status, "Status")
    ->UseManualTime()
    ->Iterations(50)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_PublicationOnScreen, Family, "Family")
    ->UseManualTime()
    ->Iterations(50)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_PublicationOnScreen, Models, "Models")
    ->UseManualTime()
    ->Iterations(50)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_PublicationOnScreen, Settings, "Settings")
    ->UseManualTime()
    ->Iterations(50)
    ->Unit(benchmark::kMillisecond);

// "Load older" in the Activity window, page after page: each costs about the same, however long the list.
void BM_LoadOlder(benchmark::State& state)
{
    test::FakeClock clock;
    Timings timings;
    int served = 0;
    const PopoutRequest answer = [&served](QString, Value) -> QCoro::Task<Value> {
        Value entries = Value::array();
        for (int i = 0; i < 60; ++i)
            entries.push_back({{"timestamp", "2026-03-14T09:00:00Z"},
                               {"request_type", "chat"},
                               {"device_name", "device " + std::to_string(served++)}});
        co_return Value{
            {"ok", true}, {"entries", entries}, {"actors", Value::array()}, {"types", Value::array()}};
    };
    std::vector<std::vector<double>> perPage(6);
    std::vector<std::vector<double>> perPageCpu(6);
    std::vector<std::vector<double>> perPagePaintCpu(6);
    for (auto _ : state) {
        QWidget window;
        window.resize(520, 640);
        auto* layout = new QVBoxLayout(&window);
        auto* view = new ActivityView(answer, clock, timings);
        layout->addWidget(view);
        window.show();
        until([&] { return !view->findChildren<ActivityRow*>().isEmpty(); });
        drawNow(&window);
        double total = 0;
        for (size_t page = 0; page < perPage.size(); ++page) {
            Press* older = nullptr;
            for (Press* p : view->findChildren<Press*>())
                if (p->accessibleName() == QLatin1String("Load older"))
                    older = p;
            if (!older) {
                state.SkipWithError("no Load older");
                return;
            }
            const qsizetype before = view->findChildren<ActivityRow*>().size();
            QElapsedTimer timer;
            timer.start();
            const double cpu = threadMs();
            older->activate();
            until([&] { return view->findChildren<ActivityRow*>().size() > before; });
            QCoreApplication::sendPostedEvents();
            QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
            // Painting apart: what the window's frame draws (offscreen, every widget of it).
            const double painting = threadMs();
            screen.paintDue(&window);
            perPagePaintCpu[page].push_back(threadMs() - painting);
            perPage[page].push_back(msSince(timer));
            perPageCpu[page].push_back(threadMs() - cpu);
            total += perPage[page].back();
        }
        state.SetIterationTime(total / 1000.0);
    }
    for (size_t page = 0; page < perPage.size(); ++page) {
        state.counters["page" + std::to_string(page + 2) + "_ms"] = bench::median(perPage[page]);
        state.counters["page" + std::to_string(page + 2) + "_cpu_ms"] = bench::median(perPageCpu[page]);
        state.counters["page" + std::to_string(page + 2) + "_paint_cpu_ms"] =
            bench::median(perPagePaintCpu[page]);
    }
}
BENCHMARK(BM_LoadOlder)->UseManualTime()->Iterations(5)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv)
{
    screen.choose();
    QApplication app(argc, argv);
    screen.watch();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    screen.stop();
    return 0;
}
