/*
 * Runs a real ShellHost and Hub with the engines that appEntryPoints() builds, and checks from
 * outside what happens to the main window, quick panel, pop-outs, tray item, notices and quitting.
 * The desktop's edges are fakes held by the fixture: a tray whose answer and clicks the test
 * drives, a notifier and an exit that record, and a clock moved by hand. A test sets the fixture's
 * knobs, calls start() or begin(), acts through window commands or host calls, then reads window
 * state. Two kinds of time run side by side: the host's waits move with clock->advance(), while
 * hub messages and paints need the Qt event loop, hence the many qWaitFor calls.
 */
#include "app/core/host_channels.h"
#include "app/core/hub_client.h"
#include "app/entry.h"
#include "app/shell/look/fonts.h"
#include "app/shell/look/shell_theme.h"
#include "app/shell/look/system_appearance.h"
#include "app/windows/popout_window.h"
#include "app/windows/quick_menu.h"
#include "engine/engine_context.h"
#include "host/engine_services.h"
#include "host/host_defaults.h"
#include "host/hub.h"
#include "host/main_window.h"
#include "host/shell_host.h"
#include "host/window_geometry.h"
#include "host_fakes.h"
#include "support/fake_clock.h"
#include "support/test_env.h"

#include <QAction>
#include <QApplication>
#include <QCoreApplication>
#include <QFileDialog>
#include <QFontDatabase>
#include <QMenu>
#include <QMessageBox>
#include <QScreen>
#include <QTest>
#include <QVBoxLayout>
#include <algorithm>
#include <functional>
#include <gtest/gtest.h>
#include <optional>

namespace {

using oru::HubClient;
using oru::MethodResult;
using oru::Value;
using oru::host::ShellHost;

// The real hub and shell host running App's real entry points in several engines.
class ShellFixture : public ::testing::Test {
protected:
    // The fatal assertions in here return from start() alone: the test that called it carries on
    // with its next line. A test that changes withTray, trayAnswered, trayRect or entries must do
    // so before this call, since begin() reads them once.
    void start(bool launchedAtLogin = false)
    {
        begin(launchedAtLogin);
        // The main engine has to have met the hub before a test uses client("main") or
        // command("main", ...).
        ASSERT_TRUE(connected(QStringLiteral("main")));
        // The main window shows once the main engine has placed its view.
        if (!launchedAtLogin || !withTray) {
            // The wait is left out only for a login launch with a tray, the one pair where the
            // window is meant to stay hidden. With start(true) and withTray false the window is
            // expected, so the wait does run.
            ASSERT_TRUE(QTest::qWaitFor([&] { return shell->mainWindow()->isVisible(); }));
        }
    }

    // The host started, without waiting for anything.
    void begin(bool launchedAtLogin = false)
    {
        // The config folder lies inside the temporary home, next to the settings file that
        // `defaults` opens, so a test keeps its files there.
        oru::host::HostConfig config;
        config.home = home.path();
        config.configHome = home.path() + QStringLiteral("/.config");
        oru::host::EngineServices services;
        services.clock = clock;
        // This is a separate default-made Timings, not the `timings` member that the quit protocol
        // was given. Tests that advance the clock by timings.mainViewWait or
        // Timings{}.quickReopenGuard rely on all of them holding the same default values; changing
        // the member alone would not change what the engines are handed.
        services.timings = std::make_shared<oru::Timings>();
        services.preferences = std::make_shared<oru::MemoryPreferenceStore>();
        services.opener = std::make_shared<oru::RecordingOpener>();
        services.fileDialogs = std::make_shared<oru::NotImplementedFileDialogs>();
        services.dropTarget = std::make_shared<oru::NotImplementedDropTarget>();
        // The host is built here and not in the fixture's constructor, so that a test can replace
        // `entries` first. The hub, notifier, quit protocol and defaults belong to the fixture and
        // serve again when a test resets the shell and starts another.
        shell = std::make_unique<ShellHost>(config, services, entries, defaults, notifier, quit, hub);
        // While the answer is outstanding the fake is built as having no tray, whatever withTray
        // says; TrayAnswerFixture gives the real answer later through tray->answer().
        auto fake = std::make_unique<oru::host::test::FakeTray>(withTray && trayAnswered, trayRect);
        fake->answered = trayAnswered;
        // The plain pointer has to be taken before the move below, which hands the fake over to
        // the host and leaves `fake` empty.
        tray = fake.get();
        shell->setTrayItem(std::move(fake));
        // The tray item is handed over before start, so the launch already has it when it decides
        // whether the main window shows.
        shell->start(launchedAtLogin);
    }

    // Looks the engine up afresh on each try, because it may not exist yet or may go away during
    // the wait. An engine counts as connected once its own client reports the role asked for.
    // Returns false after qWaitFor's default of five seconds.
    bool connected(const QString& role)
    {
        return QTest::qWaitFor([&] {
            oru::EngineContext* engine = shell->engine(role);
            return engine && HubClient::of(*engine).role() == role;
        });
    }

    // Dereferences the engine without a check, so the role must have a living engine; tests call
    // connected() or start() first. The reference ends with that engine, so a pop-out's client
    // must not be kept past its closing.
    HubClient& client(const QString& role) { return HubClient::of(*shell->engine(role)); }

    // Sends a window command as the given role and runs the event loop until the answer comes. A
    // missing answer is recorded as a test failure here, so callers that ignore the result still
    // fail; they get noHandler back and the test goes on.
    MethodResult command(const QString& role, const QString& cmd, Value args = Value::object())
    {
        auto result = oru::test::await(client(role).window(cmd, std::move(args)));
        EXPECT_TRUE(result.has_value());
        return result.value_or(MethodResult::noHandler());
    }

    // The order of these members matters: they are made from top to bottom, and later ones use
    // earlier ones. `defaults` needs the home's path, `notifier` needs `defaults`, and `quit`
    // needs the clock, the timings and the exit recorder.
    oru::test::TempHome home;
    std::shared_ptr<oru::test::FakeClock> clock = std::make_shared<oru::test::FakeClock>();
    oru::Timings timings;
    oru::host::HostDefaults defaults{home.path() + QStringLiteral("/.config/Oru/OruServer.ini")};
    oru::host::test::RecordingNotifier notifier{defaults};
    oru::host::test::RecordingExit exit;
    oru::host::QuitProtocol quit{*clock, timings, exit};
    oru::host::Hub hub;
    oru::EntryPointTable entries = oru::appEntryPoints();
    // Declared after the clock, notifier, quit protocol and hub, so it is destroyed before them
    // and never outlives what it was given.
    std::unique_ptr<ShellHost> shell;
    // A tray that doesn't say where its item is (the panel goes to the pointer); tests change it before
    // start.
    bool withTray = true;
    // False: the desktop has not said yet whether it has a tray (and says `withTray` when the test answers).
    bool trayAnswered = true;
    QRect trayRect;
    // Borrowed from the shell, which owns the fake. It is good only while that shell lives: after
    // shell.reset() it points to nothing usable until begin() sets it again.
    oru::host::test::FakeTray* tray = nullptr;
};

TEST_F(ShellFixture, StartShowsTheMainWindowWithTheMainEngineAsOwner)
{
    start();
    EXPECT_TRUE(shell->mainWindow()->isVisible());
    // The same size the WindowPhase table expects for the phase "signin".
    EXPECT_EQ(shell->mainWindow()->size(), QSize(440, 580));
    EXPECT_TRUE(client(QStringLiteral("main")).isOwner());
    EXPECT_EQ(shell->mainWindow()->windowTitle(), "Oru Server");
}

// Notes what a widget holds when it is painted for the first time.
class FirstPaint : public QObject {
public:
    // Must be made before the widget is shown, or its first paint goes by unseen.
    explicit FirstPaint(QWidget* watched) : m_watched(watched) { watched->installEventFilter(this); }
    bool seen = false;
    bool withView = false; // a shown child with a size: the view, laid out

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        // The filter runs before the widget handles the event, so the children are judged as they
        // stand when the first frame starts. `seen` shuts out later paints, which could find a
        // view that came too late. Only direct children count, as the view is placed straight into
        // the root.
        if (watched == m_watched && event->type() == QEvent::Paint && !seen) {
            seen = true;
            for (QWidget* child : m_watched->findChildren<QWidget*>(Qt::FindDirectChildrenOnly))
                withView = withView || (child->isVisible() && !child->geometry().isEmpty());
        }
        // The base class answers false, so the paint still reaches the widget; returning true
        // would swallow it.
        return QObject::eventFilter(watched, event);
    }

private:
    QWidget* m_watched;
};

// The window's first frame is the main engine's view, drawn whole: never the empty root that App fills once
// the engine has met the hub.
TEST_F(ShellFixture, TheMainWindowFirstShowsWithTheMainEnginesViewInPlace)
{
    // begin() and not start(): start() returns with the window already visible, too late to
    // install the paint filter.
    begin();
    oru::EngineContext* main = shell->engine(QStringLiteral("main"));
    ASSERT_NE(main, nullptr);
    EXPECT_FALSE(shell->mainWindow()->isVisible()) << "nothing to show yet";
    FirstPaint paint(main->rootView());
    ASSERT_TRUE(QTest::qWaitFor([&] { return shell->mainWindow()->isVisible(); }));
    EXPECT_TRUE(main->isViewPlaced());
    // Becoming visible and being painted are separate steps of the event loop, so the paint gets a
    // wait of its own before withView is read.
    ASSERT_TRUE(QTest::qWaitFor([&] { return paint.seen; }));
    EXPECT_TRUE(paint.withView);
}

// An entry point that never places a view still leaves a window to reach the app by; a person asking for the
// window meanwhile gets it at once, and a view placed after they closed it does not bring it back.
TEST_F(ShellFixture, TheMainWindowWaitsForItsViewOnlySoLong)
{
    // Sets a root with a layout but never marks the view as placed, so the time limit is the one
    // thing left that can show the window.
    const auto hollow = [](oru::EngineContext& engine) {
        auto* root = new QWidget;
        new QVBoxLayout(root);
        engine.setRootView(root);
    };
    // The table must be replaced before begin(), which hands it to the new host. It holds "main"
    // alone, since this test opens no panel or pop-out.
    entries = oru::EntryPointTable();
    entries.add(QStringLiteral("main"), hollow);

    begin();
    // Lets queued events run first, so that the window is hidden because the host waits and not
    // because nothing has had a chance to happen.
    QCoreApplication::processEvents();
    EXPECT_FALSE(shell->mainWindow()->isVisible());
    // Tests both sides of the limit: one millisecond short of mainViewWait the window is still
    // hidden, and with the last millisecond, at exactly mainViewWait, it shows.
    clock->advance(timings.mainViewWait - std::chrono::milliseconds(1));
    EXPECT_FALSE(shell->mainWindow()->isVisible());
    clock->advance(std::chrono::milliseconds(1));
    EXPECT_TRUE(shell->mainWindow()->isVisible()) << "shown without its view after the wait";
}

TEST_F(ShellFixture, APersonAskingForTheMainWindowGetsItBeforeItsView)
{
    const auto hollow = [](oru::EngineContext& engine) {
        auto* root = new QWidget;
        new QVBoxLayout(root);
        engine.setRootView(root);
    };
    entries = oru::EntryPointTable();
    entries.add(QStringLiteral("main"), hollow);

    begin();
    // No event loop turn and no clock step comes between this call and the check, so the window
    // has to be shown within the call itself.
    shell->showMain();
    EXPECT_TRUE(shell->mainWindow()->isVisible());
    shell->mainWindow()->close();
    EXPECT_FALSE(shell->mainWindow()->isVisible());
    // Placing the view by hand, and then letting the whole wait run out, sets off both events that
    // could show the window on their own. Neither may undo the closing.
    shell->engine(QStringLiteral("main"))->markViewPlaced();
    QCoreApplication::processEvents();
    clock->advance(timings.mainViewWait);
    EXPECT_FALSE(shell->mainWindow()->isVisible()) << "closed by the person, it stays closed";
}

TEST_F(ShellFixture, ALoginLaunchShowsTheMainWindowOnlyWhenThereIsNoTray)
{
    start(true);
    EXPECT_FALSE(shell->mainWindow()->isVisible()) << "the tray item is the way in";
}

// The desktop may be slow to say whether it has a tray (a hung panel takes the whole time-out): a login
// launch waits for the answer before it shows the window, and only then when there is no tray; any other
// launch never waits for it.
struct TrayAnswerCase {
    // Whether the launch comes from the login, passed on to begin().
    bool atLogin;
    // What the desktop says in the end: true when it has a tray.
    bool there;
};

class TrayAnswerFixture : public ShellFixture, public ::testing::WithParamInterface<TrayAnswerCase> {};

TEST_P(TrayAnswerFixture, TheMainWindowWaitsForTheTraysAnswerOnlyAtLogin)
{
    const TrayAnswerCase c = GetParam();
    // Set before begin(), so the host starts with the question open; withTray alone would have the
    // fake answer at once.
    trayAnswered = false;
    withTray = c.there;
    begin(c.atLogin);
    ASSERT_TRUE(connected(QStringLiteral("main")));
    oru::EngineContext* main = shell->engine(QStringLiteral("main"));
    // The view is in place and the view wait is used up before the first check. That leaves the
    // tray's answer as the only reason the window can still be hidden.
    ASSERT_TRUE(QTest::qWaitFor([&] { return main->isViewPlaced(); }));
    QCoreApplication::processEvents();
    clock->advance(timings.mainViewWait);
    // In both login cases the window is still hidden, in both other cases it is already up,
    // whatever the desktop will say later. hasTray() stays false until the answer, even where it
    // will be yes.
    EXPECT_EQ(shell->mainWindow()->isVisible(), !c.atLogin) << "before the tray's answer";
    EXPECT_FALSE(shell->hasTray());

    tray->answer(c.there);
    EXPECT_EQ(shell->hasTray(), c.there);
    EXPECT_EQ(tray->installed, c.there);
    // Only one of the four cases changes here. At login with no tray, !atLogin is false and !there
    // is true, so the window appears. At login with a tray both are false and it stays hidden; the
    // other two were visible before.
    EXPECT_EQ(shell->mainWindow()->isVisible(), !c.atLogin || !c.there) << "after the tray's answer";
}

INSTANTIATE_TEST_SUITE_P(Launches, TrayAnswerFixture,
                         ::testing::Values(TrayAnswerCase{true, true}, TrayAnswerCase{true, false},
                                           TrayAnswerCase{false, true}, TrayAnswerCase{false, false}));

// Where the desktop has no tray the app must stay reachable: the main window stands in for the panel.
TEST_F(ShellFixture, WithoutATrayTheMainWindowStandsInForThePanel)
{
    withTray = false;
    start(true);
    EXPECT_FALSE(shell->hasTray());
    EXPECT_FALSE(tray->installed);
    EXPECT_TRUE(shell->mainWindow()->isVisible()) << "a login launch never stays invisible";

    // A login launch without a tray has already shown the window; it is hidden here so that the
    // next check can only pass through toggleQuick().
    shell->mainWindow()->hide();
    shell->toggleQuick();
    EXPECT_TRUE(shell->mainWindow()->isVisible());
    EXPECT_FALSE(shell->quickPanel()->isVisible());
    EXPECT_EQ(shell->engine(QStringLiteral("quick")), nullptr) << "no quick engine is made for nothing";
}

// A tray that comes after the start (a panel slow to start, a tray extension switched on) and goes again.
TEST_F(ShellFixture, TheTrayIsFollowedAsItComesAndGoes)
{
    withTray = false;
    start(true);
    ASSERT_FALSE(shell->hasTray());
    tray->setAvailable(true);
    EXPECT_TRUE(shell->hasTray());
    EXPECT_TRUE(tray->installed);
    EXPECT_EQ(tray->menu, shell->trayMenu());
    // The window came up because there was no tray at the start. It has to be hidden now, or the
    // check after the click could not tell whether the click opened the panel or the window.
    shell->mainWindow()->hide();
    tray->click();
    ASSERT_TRUE(QTest::qWaitFor([&] { return shell->quickPanel()->isVisible(); }));
    EXPECT_FALSE(shell->mainWindow()->isVisible()) << "the panel hangs from the item now";

    // The tray goes while the panel hangs open from its item. The panel must go with it and the
    // main window must take over in the same call, since nothing here turns the event loop in
    // between.
    tray->setAvailable(false);
    EXPECT_FALSE(shell->hasTray());
    EXPECT_FALSE(tray->installed);
    EXPECT_FALSE(shell->quickPanel()->isVisible());
    EXPECT_TRUE(shell->mainWindow()->isVisible()) << "the main window stands in at once";
    shell->mainWindow()->hide();
    shell->toggleQuick();
    EXPECT_TRUE(shell->mainWindow()->isVisible());
    EXPECT_FALSE(shell->quickPanel()->isVisible());

    tray->setAvailable(true);
    EXPECT_TRUE(tray->installed) << "shown again when the tray is back";
}

TEST_F(ShellFixture, MainEngineGetsTheMainSetAndOthersOnlyTheThinSet)
{
    start();
    oru::EngineContext* main = shell->engine(QStringLiteral("main"));
    EXPECT_NE(main->service<oru::FileDialogs>(), nullptr);
    EXPECT_NE(main->service<oru::DropTarget>(), nullptr);
    for (const char* name :
         {oru::channels::kDesktop, oru::channels::kSecureClipboard, oru::channels::kStorage})
        EXPECT_NE(main->channel(QString::fromLatin1(name)), nullptr) << name;

    // The engine is there as soon as the call returns, and what it was given can be read before it
    // has met the hub, so this test has no connected() wait for the pop-out.
    shell->openPopout(QStringLiteral("activity"));
    oru::EngineContext* popout = shell->engine(QStringLiteral("popout:activity"));
    ASSERT_NE(popout, nullptr);
    for (oru::EngineContext* engine : {main, popout}) {
        EXPECT_NE(engine->service<oru::Clock>(), nullptr);
        EXPECT_NE(engine->service<oru::Timings>(), nullptr);
        EXPECT_NE(engine->service<oru::PreferenceStore>(), nullptr);
        EXPECT_NE(engine->service<oru::Opener>(), nullptr);
        EXPECT_NE(engine->channel(QStringLiteral("oru/hub")), nullptr);
    }
    // An engine answers null for a service or channel it was not given. These are the very ones
    // checked as present on the main engine above, so the pair of checks shows that they are held
    // back from pop-outs.
    EXPECT_EQ(popout->service<oru::FileDialogs>(), nullptr);
    EXPECT_EQ(popout->service<oru::DropTarget>(), nullptr);
    for (const char* name :
         {oru::channels::kDesktop, oru::channels::kSecureClipboard, oru::channels::kStorage})
        EXPECT_EQ(popout->channel(QString::fromLatin1(name)), nullptr) << name;
}

struct PhaseCase {
    // Sent whole as the arguments of the "phase" command.
    Value args;
    // The window height expected afterwards; the width is 440 in every case.
    int height;
};

class WindowPhase : public ShellFixture, public ::testing::WithParamInterface<PhaseCase> {};

TEST_P(WindowPhase, SizesTheMainWindowKeepingItsTopAndCentre)
{
    start();
    // Taken before the command, as the later centre is compared with it. With an unchanged width
    // of 440, an equal centre means that the window has not moved sideways.
    const QRect before = shell->mainWindow()->geometry();
    EXPECT_TRUE(command(QStringLiteral("main"), QStringLiteral("phase"), GetParam().args).isSuccess());
    const QRect after = shell->mainWindow()->geometry();
    EXPECT_EQ(after.size(), QSize(440, GetParam().height)) << GetParam().args.dump();
    EXPECT_EQ(after.center().x(), before.center().x());
    // Equal minimum and maximum sizes are what stops resizing. Both must move with each phase, or
    // the new height would be clamped to the old one.
    EXPECT_EQ(shell->mainWindow()->minimumSize(), shell->mainWindow()->maximumSize())
        << "never user-resizable";
}

// The last three rows hold the fallback: an unknown text, a number in place of a text and no phase
// at all each succeed and give the 580 height of "signin", not an error.
INSTANTIATE_TEST_SUITE_P(
    Phases, WindowPhase,
    ::testing::Values(PhaseCase{Value{{"phase", "panel"}}, 760}, PhaseCase{Value{{"phase", "setup"}}, 720},
                      PhaseCase{Value{{"phase", "signin"}}, 580}, PhaseCase{Value{{"phase", "other"}}, 580},
                      PhaseCase{Value{{"phase", 3}}, 580}, PhaseCase{Value::object(), 580}));

TEST_F(ShellFixture, ClosingOrMinimisingTheMainWindowHidesItAndTellsTheMainEngine)
{
    start();
    int closed = 0;
    // The handler runs in the main engine when the host's notice arrives through the hub. That is
    // some event loop turns after close() returns, so the count is waited for.
    client(QStringLiteral("main")).onMainClosed = [&closed] { ++closed; };
    shell->mainWindow()->close();
    ASSERT_TRUE(QTest::qWaitFor([&] { return closed == 1; }));
    EXPECT_FALSE(shell->mainWindow()->isVisible());
    // The root view still sits in the hidden window, so the main engine keeps running and showMain
    // can bring the same view back.
    EXPECT_EQ(shell->engine(QStringLiteral("main"))->rootView()->window(), shell->mainWindow())
        << "never torn down";

    EXPECT_TRUE(command(QStringLiteral("main"), QStringLiteral("showMain")).isSuccess());
    EXPECT_TRUE(shell->mainWindow()->isVisible());
    // Minimising counts as closing: the count goes from 1 to 2 although close() was not called a
    // second time.
    shell->mainWindow()->showMinimized();
    EXPECT_TRUE(QTest::qWaitFor([&] { return closed == 2; }));
}

TEST_F(ShellFixture, PopoutsOpenOncePerKindStayTransparentUntilTheirFirstFrameAndCloseWithTheirEngine)
{
    start();
    command(QStringLiteral("main"), QStringLiteral("openPopout"), Value::object());
    // The command went out with no "kind" at all, and the host picks "activity".
    auto* window = shell->popout(QStringLiteral("activity"));
    ASSERT_NE(window, nullptr) << "no kind means activity";
    EXPECT_EQ(window->windowTitle(), "Activity");
    EXPECT_EQ(window->size(), QSize(440, 760));
    // A QPointer turns null when the engine is destroyed. That makes it possible to compare the
    // engine after the second open, and to prove at the end that it is really gone and not just
    // out of the host's table.
    QPointer<oru::EngineContext> engine = shell->engine(QStringLiteral("popout:activity"));
    ASSERT_TRUE(connected(QStringLiteral("popout:activity")));
    ASSERT_TRUE(QTest::qWaitFor([&] { return window->windowOpacity() == 1.0; }))
        << "shown after its first frame";

    command(QStringLiteral("main"), QStringLiteral("openPopout"), Value{{"kind", "activity"}});
    EXPECT_EQ(shell->engine(QStringLiteral("popout:activity")), engine.data()) << "one engine per kind";

    command(QStringLiteral("main"), QStringLiteral("openPopout"), Value{{"kind", "troubleshooting"}});
    EXPECT_EQ(shell->popout(QStringLiteral("troubleshooting"))->windowTitle(), "Troubleshooting");
    // Opacity 0 right after the command: the window exists and has its title, but its view has not
    // been drawn yet.
    EXPECT_EQ(shell->popout(QStringLiteral("troubleshooting"))->windowOpacity(), 0.0);

    // By the time the reply is back, both windows are gone, the engine is destroyed and both roles
    // are detached from the hub. Nothing is left for a later event loop turn.
    command(QStringLiteral("main"), QStringLiteral("closePopouts"));
    EXPECT_EQ(shell->popout(QStringLiteral("activity")), nullptr);
    EXPECT_EQ(shell->popout(QStringLiteral("troubleshooting")), nullptr);
    EXPECT_TRUE(engine.isNull());
    EXPECT_FALSE(hub.isAttached(QStringLiteral("popout:activity")));
    EXPECT_FALSE(hub.isAttached(QStringLiteral("popout:troubleshooting")));
}

// Notes, at the first paint of a widget that `isView` picks, the opacity of the window it is in.
class ViewPaintWatch : public QObject {
public:
    // Filters the whole application, because the view to watch for does not exist yet when the
    // watch is made. Every event passes through it, so the watch should live no longer than the
    // case it serves.
    explicit ViewPaintWatch(std::function<bool(QObject*)> isView) : m_isView(std::move(isView))
    {
        qApp->installEventFilter(this);
    }
    ~ViewPaintWatch() override { qApp->removeEventFilter(this); }
    std::optional<double> opacityAtFirstPaint;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        // The cheap type check comes first, so isView runs only for paints and only until the
        // first match. isView must accept nothing but widgets, because the cast below it is not
        // checked. The filter runs before the widget paints, so the opacity read is the one in
        // force as the first frame begins.
        if (event->type() == QEvent::Paint && !opacityAtFirstPaint && m_isView(watched))
            opacityAtFirstPaint = static_cast<QWidget*>(watched)->window()->windowOpacity();
        return QObject::eventFilter(watched, event);
    }

private:
    std::function<bool(QObject*)> m_isView;
};

// The engine's view comes into its root only after the engine has met the hub, a while after the window's
// first paint: the window stays transparent until that view has been drawn, never showing an empty glass.
TEST_F(ShellFixture, QuickPanelAndPopoutsStayTransparentUntilTheirViewIsDrawn)
{
    struct Case {
        // Names the case in failure messages through SCOPED_TRACE.
        const char* label;
        // Opening and finding the window are two functions, as a pop-out's window cannot be looked
        // up until it has been opened.
        std::function<void(ShellHost&)> open;
        std::function<QWidget*(ShellHost&)> window;
        std::function<bool(QObject*)> isView;
    };
    const Case cases[] = {
        {"quick panel", [](ShellHost& s) { s.toggleQuick(); }, [](ShellHost& s) { return s.quickPanel(); },
         [](QObject* o) { return qobject_cast<oru::QuickMenu*>(o) != nullptr; }},
        {"pop-out", [](ShellHost& s) { s.openPopout(QStringLiteral("activity")); },
         [](ShellHost& s) { return s.popout(QStringLiteral("activity")); },
         [](QObject* o) { return qobject_cast<oru::PopoutWindow*>(o) != nullptr; }},
    };
    start();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        // Made before the window opens so that the first paint cannot be missed, and made anew for
        // each case so that the second does not start with the first one's reading.
        ViewPaintWatch watch(c.isView);
        c.open(*shell);
        QWidget* window = c.window(*shell);
        ASSERT_NE(window, nullptr);
        // Once the opacity is 1 the two checks below tell the failures apart: no reading means the
        // window showed before its view was drawn at all, and a reading other than 0 means the
        // view was first drawn on a window already showing.
        ASSERT_TRUE(QTest::qWaitFor([&] { return window->windowOpacity() == 1.0; }));
        ASSERT_TRUE(watch.opacityAtFirstPaint.has_value()) << "shown before its view was drawn";
        EXPECT_EQ(*watch.opacityAtFirstPaint, 0.0) << "its view was first drawn on a window already shown";
    }
}

TEST_F(ShellFixture, PopoutClosesItselfFromItsOwnEngine)
{
    start();
    shell->openPopout(QStringLiteral("activity"));
    shell->openPopout(QStringLiteral("troubleshooting"));
    ASSERT_TRUE(connected(QStringLiteral("popout:activity")));
    // closeSelf names no target: the host takes it from the engine that sent it. command() also
    // expects an answer, so the reply has to arrive even though this command ends the very engine
    // that asked.
    command(QStringLiteral("popout:activity"), QStringLiteral("closeSelf"));
    EXPECT_EQ(shell->popout(QStringLiteral("activity")), nullptr);
    EXPECT_NE(shell->popout(QStringLiteral("troubleshooting")), nullptr);
}

// The hub contract between real engines: main publishes, quick and pop-outs draw and ask.
TEST_F(ShellFixture, EnginesTalkOnlyThroughTheHub)
{
    start();
    shell->toggleQuick();
    shell->openPopout(QStringLiteral("activity"));
    ASSERT_TRUE(connected(QStringLiteral("quick")));
    ASSERT_TRUE(connected(QStringLiteral("popout:activity")));
    EXPECT_FALSE(client(QStringLiteral("quick")).isOwner());

    // The main engine lives through the whole test, so this reference may be kept; the other
    // clients are looked up again at each use.
    HubClient& main = client(QStringLiteral("main"));
    std::vector<std::pair<QString, QString>> intents;
    main.onIntent = [&intents](const QString& from, const QString& name, const Value&) {
        intents.emplace_back(from, name);
    };

    // A request before the main engine answers requests.
    auto early =
        oru::test::await(client(QStringLiteral("popout:activity")).request(QStringLiteral("activity")));
    // A request made too early is answered with the code "no-owner" and does not hang, so the
    // asking engine can tell that it may try again.
    ASSERT_TRUE(early);
    EXPECT_EQ(early->code, "no-owner");

    // The parameters are taken by value because a coroutine keeps its own copies of those;
    // references could outlive what they refer to once it suspends. It echoes the sender, the name
    // and the arguments, so the reply below shows all three made the trip.
    main.onRequest = [](QString from, QString name, Value args) -> QCoro::Task<Value> {
        co_return Value{{"ok", true}, {"from", oru::toStd(from)}, {"name", oru::toStd(name)}, {"args", args}};
    };

    // The publisher sees its own state as soon as the publish is answered. The other engines
    // receive it as messages of their own, so they are waited for.
    ASSERT_TRUE(oru::test::await(main.publish(Value{{"phase", "ready"}})));
    EXPECT_EQ(main.viewModel(), (Value{{"phase", "ready"}}));
    for (const char* role : {"quick", "popout:activity"}) {
        EXPECT_TRUE(QTest::qWaitFor([&] {
            return client(QString::fromLatin1(role)).viewModel() == Value{{"phase", "ready"}};
        })) << role;
    }

    // A reply does come back for an unknown command, with the kind "not implemented", which is
    // different from no reply at all.
    auto refused = oru::test::await(client(QStringLiteral("quick")).window(QStringLiteral("nothing")));
    ASSERT_TRUE(refused);
    EXPECT_TRUE(refused->isNotImplemented());

    // The sender gives only the name "lock"; the role "quick" that the main engine receives with
    // it is added on the way.
    ASSERT_TRUE(oru::test::await(client(QStringLiteral("quick")).intent(QStringLiteral("lock"))));
    ASSERT_TRUE(QTest::qWaitFor([&] { return intents.size() == 1; }));
    EXPECT_EQ(intents[0], std::make_pair(QStringLiteral("quick"), QStringLiteral("lock")));

    auto answer = oru::test::await(
        client(QStringLiteral("popout:activity")).request(QStringLiteral("activity"), Value{{"limit", 60}}));
    ASSERT_TRUE(answer && answer->isSuccess());
    EXPECT_EQ(
        answer->value,
        (Value{{"ok", true}, {"from", "popout:activity"}, {"name", "activity"}, {"args", {{"limit", 60}}}}));

    // A pop-out opened later draws the latest state from its hello answer.
    shell->openPopout(QStringLiteral("troubleshooting"));
    ASSERT_TRUE(connected(QStringLiteral("popout:troubleshooting")));
    // No wait stands between connected() and this check: the role and the latest state have to
    // arrive together.
    EXPECT_EQ(client(QStringLiteral("popout:troubleshooting")).viewModel(), (Value{{"phase", "ready"}}));
}

// The tray item's clicks, its names and menu, and the panel hung from wherever the item sits.
TEST_F(ShellFixture, TrayItemOpensThePanelAtItsPlaceAndCarriesItsNames)
{
    // QRect::right() and bottom() give the last pixel inside, which is why the cases add 1 to
    // reach the edge and subtract 23 to place a 24-pixel item against it.
    const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
    struct Case {
        const char* what;
        QRect item;
        // Takes an 8-pixel margin at the side and a 6-pixel gap to the item. With an available
        // area of 800 x 600 at 0,0, the top right item covers x 776 to 799, and the panel starts
        // at x 800 - 368 = 432 and y 24 + 6 = 30. For the bottom left the item's top is y 576, so
        // the panel starts at x 8 and y 576 - 306 = 270.
        QRect expected; // the panel, 360 x 300
    };
    const std::vector<Case> cases = {
        {"top right", QRect(screen.right() - 23, screen.top(), 24, 24),
         QRect(screen.right() + 1 - 368, screen.top() + 30, 360, 300)},
        {"bottom left", QRect(screen.left(), screen.bottom() - 23, 24, 24),
         QRect(screen.left() + 8, screen.bottom() - 23 - 306, 360, 300)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The fake tray takes the place when begin() builds it, so each case sets it before
        // start() and runs a host of its own.
        trayRect = c.item;
        // A login launch with a tray keeps the main window hidden, which the checks on the menu's
        // first entry need further down.
        start(true);
        ASSERT_TRUE(tray->installed);
        EXPECT_EQ(tray->name, "Oru Server") << "tooltip and accessible name";
        auto* panel = shell->quickPanel();
        EXPECT_EQ(panel->accessibleName(), "Oru Server menu");

        tray->click();
        ASSERT_TRUE(panel->isVisible());
        EXPECT_EQ(panel->geometry(), c.expected);
        ASSERT_TRUE(QTest::qWaitFor([&] { return panel->windowOpacity() == 1.0; })) << "first frame";
        clock->advance(oru::Timings{}.quickReopenGuard);
        tray->click();
        EXPECT_FALSE(panel->isVisible()) << "a second click closes it";

        ASSERT_NE(tray->menu, nullptr);
        QStringList entries;
        for (QAction* action : tray->menu->actions())
            entries << (action->isSeparator() ? QStringLiteral("-") : action->text());
        EXPECT_EQ(entries, QStringList({"Open Oru Server", "-", "Quit Oru Server…"}));
        clock->advance(oru::Timings{}.quickReopenGuard);
        tray->click();
        ASSERT_TRUE(panel->isVisible());
        // Sends the menu's own signal in place of opening it, which exercises the host's reaction
        // without a pop-up menu on the screen.
        emit tray->menu->aboutToShow();
        EXPECT_FALSE(panel->isVisible()) << "the right-click menu takes the panel's place";
        EXPECT_FALSE(shell->mainWindow()->isVisible());
        tray->menu->actions().front()->trigger();
        EXPECT_TRUE(shell->mainWindow()->isVisible()) << "Open Oru Server brings the main window";
        // Ends this host before the next round. Without it, begin() would build the new ShellHost
        // on the same hub while the old one was still alive, because the old one is released only
        // when the new one is assigned.
        shell.reset();
    }
}

TEST_F(ShellFixture, QuickPanelWaitsForItsFirstFrameAndTogglesWithNotices)
{
    start();
    shell->toggleQuick();
    auto* panel = shell->quickPanel();
    // Visible to Qt from the first moment, though still fully transparent; the opacity wait below
    // is what tells that a person can see it.
    EXPECT_TRUE(panel->isVisible());
    ASSERT_TRUE(connected(QStringLiteral("quick")));
    ASSERT_TRUE(QTest::qWaitFor([&] { return panel->windowOpacity() == 1.0; }));

    int shown = 0;
    // Set after the first show, so the count starts with the next one: the hide adds nothing and
    // the show after it brings it to 1.
    client(QStringLiteral("quick")).onShown = [&shown] { ++shown; };
    shell->toggleQuick();
    EXPECT_FALSE(panel->isVisible());
    shell->toggleQuick();
    EXPECT_TRUE(QTest::qWaitFor([&] { return shown == 1; }));

    // The command comes from the quick engine itself, and the panel it draws in has to give way to
    // the main window.
    command(QStringLiteral("quick"), QStringLiteral("showMain"));
    EXPECT_FALSE(panel->isVisible()) << "the main window in front hides the panel";

    shell->toggleQuick();
    ASSERT_TRUE(panel->isVisible());
    // The panel was opened while the main window was up, so this click lands in a window of the
    // same application and not in another program.
    QTest::mouseClick(shell->mainWindow(), Qt::LeftButton);
    EXPECT_FALSE(panel->isVisible()) << "a click in another of our windows hides the panel";
}

struct CommandCase {
    const char* label;
    // Holds the command's name under "cmd" together with its arguments; the test takes the name
    // out before it sends the rest.
    Value args;
    MethodResult::Kind kind;
    // Compared only when the command succeeds; rows that expect "not implemented" leave it null.
    Value reply;
    const char* key; // host default to check afterwards, or nullptr
    Value stored;    // its stored value (null: absent)
};

class WindowCommand : public ShellFixture, public ::testing::WithParamInterface<CommandCase> {};

TEST_P(WindowCommand, AnswersAndStoresAsTheTableSays)
{
    const CommandCase& c = GetParam();
    start();
    // A row without "cmd" yields an empty name, which the last row expects to be turned down just
    // like an unknown one.
    const QString cmd = oru::textOf(c.args.value("cmd", Value("")));
    Value rest = c.args;
    rest.erase("cmd");
    auto result = oru::test::await(client(QStringLiteral("main")).window(cmd, rest));
    ASSERT_TRUE(result);
    EXPECT_EQ(result->kind, c.kind) << c.label;
    if (c.kind == MethodResult::Kind::Success) {
        EXPECT_EQ(result->value, c.reply) << c.label;
    }
    if (c.key) {
        const auto stored = defaults.value(QString::fromLatin1(c.key));
        // An absent setting becomes null here, so one comparison covers both "stored this value"
        // and "stored nothing".
        EXPECT_EQ(stored.value_or(nullptr), c.stored) << c.label;
    }
}

// A value of the wrong type is treated as a question: "on" as "yes" or 0 answers with the current
// setting and stores nothing. So the "notify with a number" row replies true, the default, and
// leaves OruNotify absent. Appearance is looser and stores any text, as the "sepia" row shows. The
// query rows give the defaults: dock false, notify true, appearance "system".
INSTANTIATE_TEST_SUITE_P(
    Table, WindowCommand,
    ::testing::Values(CommandCase{"dock on", Value{{"cmd", "dock"}, {"on", true}},
                                  MethodResult::Kind::Success, true, "OruShowInDock", true},
                      CommandCase{"dock off", Value{{"cmd", "dock"}, {"on", false}},
                                  MethodResult::Kind::Success, false, "OruShowInDock", false},
                      CommandCase{"dock query", Value{{"cmd", "dock"}}, MethodResult::Kind::Success, false,
                                  "OruShowInDock", nullptr},
                      CommandCase{"dock with a text", Value{{"cmd", "dock"}, {"on", "yes"}},
                                  MethodResult::Kind::Success, false, "OruShowInDock", nullptr},
                      CommandCase{"appearance dark", Value{{"cmd", "appearance"}, {"mode", "dark"}},
                                  MethodResult::Kind::Success, "dark", "OruAppearance", "dark"},
                      CommandCase{"appearance odd mode kept", Value{{"cmd", "appearance"}, {"mode", "sepia"}},
                                  MethodResult::Kind::Success, "sepia", "OruAppearance", "sepia"},
                      CommandCase{"appearance query", Value{{"cmd", "appearance"}},
                                  MethodResult::Kind::Success, "system", "OruAppearance", nullptr},
                      CommandCase{"notify off", Value{{"cmd", "notify"}, {"on", false}},
                                  MethodResult::Kind::Success, false, "OruNotify", false},
                      CommandCase{"notify query", Value{{"cmd", "notify"}}, MethodResult::Kind::Success, true,
                                  "OruNotify", nullptr},
                      CommandCase{"notify with a number", Value{{"cmd", "notify"}, {"on", 0}},
                                  MethodResult::Kind::Success, true, "OruNotify", nullptr},
                      CommandCase{"quickHeight with text", Value{{"cmd", "quickHeight"}, {"height", "400"}},
                                  MethodResult::Kind::Success, nullptr, nullptr, nullptr},
                      CommandCase{"hideQuick while hidden", Value{{"cmd", "hideQuick"}},
                                  MethodResult::Kind::Success, nullptr, nullptr, nullptr},
                      CommandCase{"closeSelf from main", Value{{"cmd", "closeSelf"}},
                                  MethodResult::Kind::Success, nullptr, nullptr, nullptr},
                      CommandCase{"unknown command", Value{{"cmd", "fly"}},
                                  MethodResult::Kind::NotImplemented, nullptr, nullptr, nullptr},
                      CommandCase{"no command", Value::object(), MethodResult::Kind::NotImplemented, nullptr,
                                  nullptr, nullptr}));

// What each command does to the windows, whoever sends it; every one of them replies null.
TEST_F(ShellFixture, WindowCommandsActOnTheWindows)
{
    using Check = std::function<void(ShellHost&)>;
    struct Case {
        const char* what;
        // The role that sends the command; for closeSelf it decides which window goes.
        const char* from;
        std::vector<const char*> open; // pop-out kinds open beforehand
        bool panelShown;               // the panel is up beforehand
        Value args;
        Check check;
    };
    auto panelHidden = [](ShellHost& s) { EXPECT_FALSE(s.quickPanel()->isVisible()); };
    // Filled in during the loop, long after the table is built, so the last case captures it by
    // reference and not by value.
    double heightBefore = 0; // as the quick menu last reported it
    const std::vector<Case> cases = {
        {"showMain hides the panel first",
         "quick",
         {},
         true,
         Value{{"cmd", "showMain"}},
         [](ShellHost& s) {
             EXPECT_FALSE(s.quickPanel()->isVisible());
             EXPECT_TRUE(s.mainWindow()->isVisible());
         }},
        {"hideQuick", "main", {}, true, Value{{"cmd", "hideQuick"}}, panelHidden},
        {"closeSelf from the quick menu", "quick", {}, true, Value{{"cmd", "closeSelf"}}, panelHidden},
        {"closeSelf from main does nothing",
         "main",
         {"activity"},
         true,
         Value{{"cmd", "closeSelf"}},
         [](ShellHost& s) {
             EXPECT_TRUE(s.quickPanel()->isVisible());
             EXPECT_NE(s.popout(QStringLiteral("activity")), nullptr);
         }},
        {"closeSelf from a pop-out closes only its own",
         "popout:troubleshooting",
         {"activity", "troubleshooting"},
         false,
         Value{{"cmd", "closeSelf"}},
         [](ShellHost& s) {
             EXPECT_NE(s.popout(QStringLiteral("activity")), nullptr);
             EXPECT_EQ(s.popout(QStringLiteral("troubleshooting")), nullptr);
         }},
        {"phase panel",
         "main",
         {},
         false,
         Value{{"cmd", "phase"}, {"phase", "panel"}},
         [](ShellHost& s) { EXPECT_EQ(s.mainWindow()->size(), QSize(440, 760)); }},
        {"phase setup",
         "main",
         {},
         false,
         Value{{"cmd", "phase"}, {"phase", "setup"}},
         [](ShellHost& s) { EXPECT_EQ(s.mainWindow()->size(), QSize(440, 720)); }},
        {"phase not a text is signin",
         "main",
         {},
         false,
         Value{{"cmd", "phase"}, {"phase", 3}},
         [](ShellHost& s) {
             EXPECT_EQ(s.phase(), "signin");
             EXPECT_EQ(s.mainWindow()->size(), QSize(440, 580));
         }},
        {"openPopout of another kind",
         "quick",
         {},
         false,
         Value{{"cmd", "openPopout"}, {"kind", "troubleshooting"}},
         [](ShellHost& s) { EXPECT_NE(s.popout(QStringLiteral("troubleshooting")), nullptr); }},
        {"quickHeight while hidden is kept for the next show",
         "quick",
         {},
         false,
         Value{{"cmd", "quickHeight"}, {"height", 420.25}},
         [](ShellHost& s) {
             // The host keeps the fraction, while the window gets whole pixels: 420.25 is stored
             // and the panel comes up 420 high.
             EXPECT_EQ(s.quickHeight(), 420.25);
             EXPECT_FALSE(s.quickPanel()->isVisible());
             s.toggleQuick();
             EXPECT_EQ(s.quickPanel()->height(), 420);
         }},
        {"quickHeight missing",
         "quick",
         {},
         true,
         Value{{"cmd", "quickHeight"}},
         [&heightBefore](ShellHost& s) { EXPECT_EQ(s.quickHeight(), heightBefore); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        start();
        shell->toggleQuick();
        ASSERT_TRUE(connected(QStringLiteral("quick")));
        ASSERT_TRUE(QTest::qWaitFor([&] { return shell->quickPanel()->windowOpacity() == 1.0; }));
        // The host begins with a height of 300, and the quick menu reports its own once it is laid
        // out. Waiting for that keeps a late report from overwriting the height that the
        // quickHeight cases set or compare.
        ASSERT_TRUE(QTest::qWaitFor([&] { return shell->quickHeight() != 300.0; }))
            << "the menu's own height";
        for (const char* kind : c.open) {
            shell->openPopout(QString::fromLatin1(kind));
            ASSERT_TRUE(connected(QStringLiteral("popout:") + QString::fromLatin1(kind)));
        }
        if (!c.panelShown)
            shell->hideQuick();
        // The panel's own pop-up goes away when a pop-out takes the focus; put it back where asked.
        if (c.panelShown && !shell->quickPanel()->isVisible()) {
            // Steps past the time in which a panel that has just lost the focus would not be
            // opened again.
            clock->advance(oru::Timings{}.quickReopenGuard);
            shell->toggleQuick();
        }
        // Hidden so that the showMain case proves the command brought the window up. The phase
        // cases read only its size, which does not need it visible.
        shell->mainWindow()->hide();
        // Read last, after the pop-outs and the second toggle, so that it holds the value in force
        // when the command is sent.
        heightBefore = shell->quickHeight();
        const QString cmd = oru::textOf(c.args.value("cmd", Value("")));
        Value rest = c.args;
        rest.erase("cmd");
        auto result = oru::test::await(client(QString::fromLatin1(c.from)).window(cmd, rest));
        ASSERT_TRUE(result);
        EXPECT_TRUE(result->isSuccess());
        // None of the commands in this table has anything to report, so a success must carry null
        // and not some leftover value.
        EXPECT_TRUE(result->value.is_null());
        c.check(*shell);
        // Closes this host with its engines, so the next case starts with no panel, pop-out or
        // height left from this one.
        shell.reset();
    }
}

// The appearance set on the settings page reaches every engine's views and the glass behind them.
TEST_F(ShellFixture, AppearanceRepaintsEveryEngineAndItsGlass)
{
    auto* desktop = new oru::FixedAppearance(false);
    start();
    shell->setSystemAppearance(desktop); // after start too: the host follows whichever it is given
    shell->toggleQuick();
    shell->openPopout(QStringLiteral("activity"));
    const QStringList roles = {"main", "quick", "popout:activity"};
    for (const QString& role : roles)
        ASSERT_TRUE(connected(role)) << role.toStdString();
    // A root without a theme of its own counts as not dark, so the wait below keeps trying until
    // the engine has both put its theme in place and switched it.
    auto themeDark = [&](const QString& role) {
        const oru::ShellTheme* theme = oru::ShellTheme::of(shell->engine(role)->rootView());
        return theme && theme->isDark();
    };
    std::vector<oru::host::GlassWindow*> glass = {shell->mainWindow(), shell->quickPanel(),
                                                  shell->popout(QStringLiteral("activity"))};

    // What the settings page's bridge does: set it on the host, then publish it to every engine.
    auto setAppearance = [&](const char* mode) {
        // The two steps reach different things: the command sets the host's mode and with it the
        // glass of the windows, and the publish carries the mode to the engines, which colour
        // their own views. With only one of them, glass and view would disagree.
        command(QStringLiteral("main"), QStringLiteral("appearance"), Value{{"mode", mode}});
        ASSERT_TRUE(oru::test::await(client(QStringLiteral("main")).publish(Value{{"appearance", mode}})));
    };
    setAppearance("dark");
    // This fixture's main engine runs no server and shows a bare placeholder: the other two draw App.
    for (const QString& role : {QStringLiteral("quick"), QStringLiteral("popout:activity")})
        EXPECT_TRUE(QTest::qWaitFor([&] { return themeDark(role); })) << role.toStdString();
    // Checked without a wait, as the host changes the glass before it answers the command; the
    // views above need time for the hub's message.
    for (auto* window : glass)
        EXPECT_TRUE(window->isDark()) << window->accessibleName().toStdString();

    // "system" follows the desktop, now and when it changes.
    setAppearance("system");
    for (auto* window : glass)
        EXPECT_FALSE(window->isDark()) << window->accessibleName().toStdString();
    // The mode is still "system" and no command is sent: the change in the desktop's setting alone
    // must turn the three windows from light to dark.
    desktop->setDark(true);
    for (auto* window : glass)
        EXPECT_TRUE(window->isDark()) << window->accessibleName().toStdString();
    delete desktop;
}

// Qt's own windows over the app (a file window, a message box) take the appearance as they open, and
// follow a change while they are open; they are windows of their own, so their parent's palette never
// reaches them.
TEST_F(ShellFixture, QtsOwnWindowsTakeTheAppearance)
{
    auto* desktop = new oru::FixedAppearance(false);
    start();
    shell->setSystemAppearance(desktop);
    // Judges by the window colour of the widget's own palette: a lightness under 0.5 counts as
    // dark.
    auto drawnDark = [](QWidget* w) { return w->palette().color(QPalette::Window).lightnessF() < 0.5; };
    // Each round opens its windows in one mode and then switches to the other, so both directions
    // are covered, at opening and while open.
    for (const char* mode : {"dark", "light"}) {
        SCOPED_TRACE(mode);
        const bool dark = QLatin1String(mode) == QLatin1String("dark");
        command(QStringLiteral("main"), QStringLiteral("appearance"), Value{{"mode", mode}});
        auto* files = new QFileDialog(shell->mainWindow());
        // Qt's own dialog is asked for because one drawn by the platform would not use the Qt
        // palette that drawnDark reads.
        files->setOption(QFileDialog::DontUseNativeDialog);
        files->setAcceptMode(QFileDialog::AcceptSave);
        files->show();
        auto* box = new QMessageBox(QMessageBox::Information, QStringLiteral("Oru Server"),
                                    QStringLiteral("Saved."), QMessageBox::Ok, shell->mainWindow());
        box->show();
        EXPECT_EQ(drawnDark(files), dark);
        EXPECT_EQ(drawnDark(box), dark);
        oru::test::saveWidgetPng(files, QStringLiteral("save-window-") + mode);
        oru::test::saveWidgetPng(box, QStringLiteral("message-box-") + mode);
        // The other way while they are open.
        command(QStringLiteral("main"), QStringLiteral("appearance"),
                Value{{"mode", dark ? "light" : "dark"}});
        EXPECT_EQ(drawnDark(files), !dark);
        EXPECT_EQ(drawnDark(box), !dark);
        // Deleted at the end of the round, so the next one opens new windows that have to pick up
        // the appearance from the start.
        delete files;
        delete box;
    }
    delete desktop;
}

TEST_F(ShellFixture, QuickHeightChangesOnlyBeyondHalfAPoint)
{
    start();
    // Nothing has opened the panel yet, so no quick menu has reported a height and the value is
    // still 300. A change of 0.4 is dropped, and the next one, 0.6 away from 300, is taken over
    // exactly as 300.6.
    command(QStringLiteral("main"), QStringLiteral("quickHeight"), Value{{"height", 300.4}});
    EXPECT_EQ(shell->quickHeight(), 300.0);
    command(QStringLiteral("main"), QStringLiteral("quickHeight"), Value{{"height", 300.6}});
    EXPECT_EQ(shell->quickHeight(), 300.6);
    shell->toggleQuick();
    command(QStringLiteral("main"), QStringLiteral("quickHeight"), Value{{"height", 412.0}});
    EXPECT_EQ(shell->quickPanel()->height(), 412) << "a visible panel is placed again at once";
}

TEST_F(ShellFixture, PostHonoursTheAlertSettingAndFillsDefaults)
{
    start();
    // Sent without arguments, so title, body and id all have to be filled in by the host.
    command(QStringLiteral("main"), QStringLiteral("post"));
    ASSERT_EQ(notifier.posted.size(), 1u);
    EXPECT_EQ(notifier.posted[0].title, "Oru Server");
    EXPECT_EQ(notifier.posted[0].body, "");
    EXPECT_FALSE(QUuid::fromString(notifier.posted[0].id).isNull()) << "a fresh UUID";

    command(QStringLiteral("main"), QStringLiteral("post"),
            Value{{"id", "update-7"}, {"title", "Update"}, {"body", "<b>x</b>"}});
    EXPECT_EQ(notifier.posted.back().id, "update-7");
    EXPECT_EQ(notifier.posted.back().body, "<b>x</b>");

    command(QStringLiteral("main"), QStringLiteral("notify"), Value{{"on", false}});
    command(QStringLiteral("main"), QStringLiteral("post"), Value{{"id", "x"}});
    // Still 2: with the setting off, the post with the id "x" is dropped before it reaches the
    // notifier.
    EXPECT_EQ(notifier.posted.size(), 2u);
}

// A click on a notice, or on the tray balloon that stands in for one, brings the main window forward.
TEST_F(ShellFixture, ANoticeClickOpensTheMainWindowAndTheTrayTakesNoticesNoServiceShows)
{
    start(true);
    // Has the notifier say that no service could show this notice; the host must then pass the
    // title and body on to the tray item.
    notifier.noServiceFor(QStringLiteral("Server stopped"), QStringLiteral("Start it again"));
    ASSERT_EQ(tray->messages.size(), 1u);
    EXPECT_EQ(tray->messages[0].title, "Server stopped");
    EXPECT_EQ(tray->messages[0].body, "Start it again");

    struct Case {
        const char* what;
        std::function<void()> click;
    };
    const std::vector<Case> cases = {
        {"notification", [this] { emit notifier.activated(); }},
        {"tray balloon", [this] { tray->clickMessage(); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        clock->advance(oru::Timings{}.quickReopenGuard);
        shell->toggleQuick();
        // Both starting points are set for each round, panel up and window hidden, so the click
        // alone accounts for the swap.
        shell->mainWindow()->hide();
        ASSERT_TRUE(shell->quickPanel()->isVisible());
        c.click();
        EXPECT_TRUE(shell->mainWindow()->isVisible());
        EXPECT_FALSE(shell->quickPanel()->isVisible()) << "the panel gives way";
    }
}

TEST_F(ShellFixture, QuitCommandRunsTheProtocolThroughTheMainEngine)
{
    start();
    // The quick menu asks; the host cancels, tells the main engine, and App (which has no server to stop
    // yet) answers with performQuit, which ends the process.
    shell->toggleQuick();
    ASSERT_TRUE(connected(QStringLiteral("quick")));
    EXPECT_TRUE(command(QStringLiteral("quick"), QStringLiteral("quit")).isSuccess());
    // The command's reply only says that quitting has begun. The end comes later, after the main
    // engine's answer, and shows as a code in the recorder, which lets the test process live on.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !exit.codes.empty(); }));
    EXPECT_TRUE(quit.serverStopped());
}

// A pop-out's engine and everything it made go with its window: twenty rounds leave nothing behind.
TEST_F(ShellFixture, PopoutsOpenedAndClosedTwentyTimesLeaveNothingBehind)
{
    start();
    // Each pointer turns null when its object is destroyed, so the list can be read at the end
    // without touching anything already deleted.
    std::vector<QPointer<QObject>> made;
    auto round = [&](const QString& kind) {
        shell->openPopout(kind);
        oru::host::PopoutWindow* window = shell->popout(kind);
        ASSERT_NE(window, nullptr);
        oru::EngineContext* engine = shell->engine(QStringLiteral("popout:") + kind);
        // Waits for the view to be built and then drawn, so that each round closes a pop-out in
        // full use and not one whose view had never been made.
        ASSERT_TRUE(QTest::qWaitFor([&] {
            return engine->rootView()->findChild<oru::PopoutWindow*>() != nullptr;
        })) << "its view was built";
        ASSERT_TRUE(QTest::qWaitFor([&] { return window->windowOpacity() == 1.0; })) << "and drawn";
        made.emplace_back(engine);
        made.emplace_back(engine->rootView());
        made.emplace_back(window);
        window->close();
        // Objects released with deleteLater() are destroyed only when their event is delivered,
        // and processEvents() called from here does not deliver it, so it is sent by type. Several
        // turns are taken because destroying one object can queue the release of another.
        for (int i = 0; i < 4; ++i) {
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
            QCoreApplication::processEvents();
        }
    };
    // One round of each first: fonts, icons and accessibility are loaded once per process.
    round(QStringLiteral("activity"));
    round(QStringLiteral("troubleshooting"));
    // Counted after the warm-up rounds. Taken earlier, the things that are loaded once and kept
    // would look like a leak.
    const qsizetype widgets = QApplication::allWidgets().size();
    const size_t timers = clock->armedTimers();
    const QList<int> fonts = oru::bundledFontIds();
    ASSERT_FALSE(fonts.isEmpty());
    for (int i = 0; i < 20; ++i)
        round(i % 2 ? QStringLiteral("activity") : QStringLiteral("troubleshooting"));
    EXPECT_EQ(QApplication::allWidgets().size(), widgets);
    EXPECT_EQ(oru::bundledFontIds(), fonts);
    // Asks for the font id just above the highest known one: with ids 0, 1 and 2 it asks for 3. An
    // empty answer means that no further font was registered while the rounds ran.
    EXPECT_TRUE(
        QFontDatabase::applicationFontFamilies(*std::max_element(fonts.begin(), fonts.end()) + 1).isEmpty())
        << "no window registered the fonts again";
    EXPECT_EQ(clock->armedTimers(), timers) << "the troubleshooting refresh stops with its engine";
    // Covers the warm-up rounds too: 22 rounds with an engine, a root view and a window each, 66
    // objects in all.
    for (const QPointer<QObject>& object : made)
        EXPECT_TRUE(object.isNull());
    for (const char* role : {"popout:activity", "popout:troubleshooting"}) {
        EXPECT_EQ(shell->engine(QString::fromLatin1(role)), nullptr) << role;
        EXPECT_FALSE(hub.isAttached(QString::fromLatin1(role))) << role;
    }
}

TEST_F(ShellFixture, PopoutsSitBesideTheMainWindowLevelWithItsTopAfterAPhaseChange)
{
    start();
    // Opened in the opposite order to the one expected on the screen, so the check shows that the
    // kinds are sorted and not placed as they were opened.
    shell->openPopout(QStringLiteral("troubleshooting"));
    shell->openPopout(QStringLiteral("activity"));
    oru::host::PopoutWindow* activity = shell->popout(QStringLiteral("activity"));
    oru::host::PopoutWindow* trouble = shell->popout(QStringLiteral("troubleshooting"));
    EXPECT_FALSE(activity->windowFlags() & Qt::WindowMinimizeButtonHint);
    EXPECT_FALSE(activity->windowFlags() & Qt::WindowMaximizeButtonHint);
    EXPECT_EQ(activity->minimumSize(), activity->maximumSize()) << "never user-resizable";

    command(QStringLiteral("main"), QStringLiteral("phase"), Value{{"phase", "panel"}});
    const QRect main = shell->mainWindow()->frameGeometry();
    // The expected places come from the host's own popoutLefts(). The test therefore checks that
    // the result is applied, in sorted order and level with the main window's top, and not the
    // arithmetic itself.
    const auto lefts =
        oru::host::popoutLefts(main, QGuiApplication::primaryScreen()->availableGeometry(),
                               {activity->frameGeometry().width(), trouble->frameGeometry().width()});
    EXPECT_EQ(activity->frameGeometry().topLeft(), QPoint(lefts[0], main.y())) << "activity sorts first";
    EXPECT_EQ(trouble->frameGeometry().topLeft(), QPoint(lefts[1], main.y()));

    // Opening a kind that is open only brings it forward: no new layout.
    activity->move(activity->x() + 50, activity->y() + 30);
    const QPoint dragged = activity->pos();
    shell->openPopout(QStringLiteral("activity"));
    EXPECT_EQ(activity->pos(), dragged);
    command(QStringLiteral("main"), QStringLiteral("phase"), Value{{"phase", "setup"}});
    // Dragging had put the window 30 pixels lower, so an equal top can only come from the layout
    // that the phase change sets off.
    EXPECT_EQ(activity->frameGeometry().y(), shell->mainWindow()->frameGeometry().y()) << "laid out again";
}

} // namespace

// Each way the panel goes away, and the tray click right after a hide that must not bring it back.
TEST_F(ShellFixture, QuickPanelHideRulesAndTheReopenGuard)
{
    struct Case {
        const char* what;
        // Takes the panel away; none of the cases calls hideQuick() or clicks the tray item for
        // it.
        std::function<void(ShellHost&)> hide;
    };
    const std::vector<Case> cases = {
        {"escape", [](ShellHost& s) { QTest::keyClick(s.quickPanel(), Qt::Key_Escape); }},
        {"click in the main window", [](ShellHost& s) { QTest::mouseClick(s.mainWindow(), Qt::LeftButton); }},
        {"app loses the front",
         [](ShellHost&) { emit qGuiApp->applicationStateChanged(Qt::ApplicationInactive); }},
    };
    start();
    auto* panel = shell->quickPanel();
    shell->trayClicked();
    ASSERT_TRUE(connected(QStringLiteral("quick")));
    ASSERT_TRUE(QTest::qWaitFor([&] { return panel->windowOpacity() == 1.0; }));
    const auto guard = oru::Timings{}.quickReopenGuard;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Moves past the guard of the hide before. The first round finds the panel open from the
        // click above, and later rounds find it open from the last click of the round before.
        clock->advance(guard);
        if (!panel->isVisible())
            shell->trayClicked();
        ASSERT_TRUE(panel->isVisible());
        panel->activateWindow();
        // The offscreen platform may never activate it; what follows holds either way.
        static_cast<void>(QTest::qWaitFor([&] { return panel->isActiveWindow(); }, 200));
        // Starts the guard: the panel must be gone when this returns, and the time of the hide is
        // what the next clicks are measured from.
        c.hide(*shell);
        EXPECT_FALSE(panel->isVisible());
        // The tray click that took the focus away arrives just after: the panel stays hidden.
        clock->advance(guard - std::chrono::milliseconds(1));
        // One millisecond short of the guard, so this click is ignored.
        shell->trayClicked();
        EXPECT_FALSE(panel->isVisible());
        clock->advance(std::chrono::milliseconds(1));
        // Now exactly the guard's length after the hide, and the panel opens. It also shows that
        // the ignored click did not start the guard again, or this one would still come too early.
        shell->trayClicked();
        EXPECT_TRUE(panel->isVisible()) << "a later click opens it again";
    }
}
