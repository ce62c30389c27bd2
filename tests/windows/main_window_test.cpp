// The main window's choice of view, its phase views and the quit dialogs.
#include "app/core/bridge/refresh.h"
#include "app/core/bridge/routes.h"
#include "app/setup/setup_wizard.h"
#include "app/shell/controls/avatar.h"
#include "app/shell/controls/press.h"
#include "app/shell/focus/focus_ring.h"
#include "app/shell/glass/glass_dialog.h"
#include "app/shell/glass/glass_modal.h"
#include "app/shell/look/oru_text.h"
#include "app/shell/look/shell_theme.h"
#include "app/windows/not_running_view.h"
#include "app/windows/retired_view.h"
#include "app/windows/sign_in_view.h"
#include "app/windows/starting_view.h"
#include "app/windows/unlock_view.h"
#include "support/accessible_walk.h"
#include "support/file_window.h"
#include "support/picture_checks.h"
#include "window_fixture.h"

#include <QApplication>
#include <QKeyEvent>
#include <QLineEdit>

namespace oru::test {
namespace {

using MainWindowPhases = MainWindowTest;

// One step of a walk through the views: the state to set and the view that must come up for it.
struct PhaseCase {
    DeskPhase phase;
    // Counts only in the ready phase, where it decides between the unlock view and the dashboard.
    bool locked;
    const char* view; // the accessible name of the view shown
};

TEST_F(MainWindowPhases, EachPhaseAndLockShowsItsView)
{
    makeState();
    DesktopStateTestAccess::setUsers(*state, {loginUser("u1", "Ada Park", "admin")});
    DesktopStateTestAccess::setUser(*state, Value{{"id", "u1"}, {"name", "Ada Park"}});
    showWindow();
    // The steps run in one window, so each one also replaces the view before it. The last returns
    // to the first phase to show that the way back works too.
    const PhaseCase cases[] = {
        {DeskPhase::probing, false, "Connecting to your Oru server\u2026"},
        {DeskPhase::starting, false, "Starting your Oru server\u2026"},
        {DeskPhase::serverDown, false, "Oru Server isn\u2019t running"},
        {DeskPhase::needsSetup, false, "Setup"},
        {DeskPhase::needsLogin, false, "Sign in"},
        {DeskPhase::ready, true, "Unlock"},
        {DeskPhase::ready, false, "Dashboard"},
        {DeskPhase::retired, false, "Your family\u2019s Oru moved to a new Mac"},
        // Locked means nothing outside ready.
        {DeskPhase::needsLogin, true, "Sign in"},
        {DeskPhase::probing, false, "Connecting to your Oru server\u2026"},
    };
    for (const PhaseCase& c : cases) {
        setPhase(c.phase, c.locked);
        // The replaced view is deleted by the event loop, so the count below is right only after
        // this.
        settle();
        ASSERT_NE(view(), nullptr);
        EXPECT_EQ(view()->accessibleName(), QString::fromUtf8(c.view)) << phaseName(c.phase).toStdString();
        // Counts the five simple view types across the whole app, so an old view left behind shows
        // as 2. Setup and the dashboard are of other types, which is why 0 is expected for them.
        EXPECT_EQ(app->findChildren<SignInView*>().size() + app->findChildren<UnlockView*>().size() +
                      app->findChildren<StartingView*>().size() +
                      app->findChildren<NotRunningView*>().size() + app->findChildren<RetiredView*>().size(),
                  c.phase == DeskPhase::needsSetup || (c.phase == DeskPhase::ready && !c.locked) ? 0 : 1)
            << "the old view is gone once replaced";
    }
}

// Every phase's view, as a keyboard or screen-reader user meets it: it opens with the focus in it (when it
// has a control), and each control is named, focusable and reached by Tab.
TEST_F(MainWindowPhases, EveryViewsControlsAreNamedFocusableAndReachedByTab)
{
    makeState();
    DesktopStateTestAccess::setUsers(
        *state, {loginUser("u1", "Ada Park", "admin"), loginUser("u2", "Ben Park", "adult")});
    DesktopStateTestAccess::setUser(*state, Value{{"id", "u1"}, {"name", "Ada Park"}});
    showWindow();
    // Without an active window no widget has the focus, and the waits below would run out.
    QApplication::setActiveWindow(window.get());
    ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
    // Probing and starting are left out because their views have no control that could take the
    // focus.
    const PhaseCase cases[] = {
        {DeskPhase::serverDown, false, "Oru Server isn’t running"},
        {DeskPhase::needsLogin, false, "Sign in"},
        {DeskPhase::ready, true, "Unlock"},
        {DeskPhase::ready, false, "Dashboard"},
        {DeskPhase::retired, false, "Your family’s Oru moved to a new Mac"},
    };
    for (const PhaseCase& c : cases) {
        SCOPED_TRACE(c.view);
        setPhase(c.phase, c.locked);
        settle();
        ASSERT_EQ(view()->accessibleName(), QString::fromUtf8(c.view));
        if (c.phase == DeskPhase::ready && !c.locked) { // the frame comes with its first data
            ASSERT_TRUE(run(bridge->refresh().refreshExtras()));
        }
        // isAncestorOf is false for a null widget and for the view itself, so the wait ends only
        // when something inside the view has the focus.
        ASSERT_TRUE(QTest::qWaitFor([&] { return view()->isAncestorOf(QApplication::focusWidget()); }, 2000))
            << "the view opens with the focus in it";
        const QStringList problems = accessibilityProblems(view());
        EXPECT_TRUE(problems.isEmpty()) << problems.join("\n").toStdString();
        // A view with no controls would also report no problems, so the check above needs this one
        // to mean anything.
        EXPECT_FALSE(accessibleControls(view()).empty());
    }
}

// A view that opens puts the keys on its first control without a ring; the ring comes with the first key.
TEST_F(MainWindowPhases, AViewOpensWithoutARingAndTabBringsIt)
{
    makeState();
    // Names the widgets that a visible focus ring is drawn around; a ring without a target doesn't
    // count.
    const auto ringed = [&] {
        QStringList out;
        for (FocusRing* ring : window->findChildren<FocusRing*>())
            if (ring->isVisible() && ring->target())
                out << spokenName(ring->target());
        return out;
    };
    const PhaseCase cases[] = {
        {DeskPhase::serverDown, false, "Oru Server isn’t running"},
        {DeskPhase::needsSetup, false, "Setup"},
        {DeskPhase::retired, false, "Your family’s Oru moved to a new Mac"},
    };
    for (const PhaseCase& c : cases) {
        SCOPED_TRACE(c.view);
        // A new window for each case, because the Tab at the end of a pass would otherwise count
        // as the first key for the next view.
        showWindow(); // a window where no key was pressed yet
        QApplication::setActiveWindow(window.get());
        ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
        setPhase(c.phase, c.locked);
        settle();
        ASSERT_EQ(view()->accessibleName(), QString::fromUtf8(c.view));
        ASSERT_TRUE(QTest::qWaitFor([&] { return view()->isAncestorOf(QApplication::focusWidget()); }, 3000))
            << "the view opens with the keys in it";
        // Gives a ring that comes late the chance to show up before its absence is checked.
        settle();
        EXPECT_EQ(ringed(), QStringList())
            << "no ring before a key, on " << spokenName(QApplication::focusWidget()).toStdString();
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        // The focus widget is read again after the key, so the one ring must sit on the control
        // that Tab has moved to.
        EXPECT_EQ(ringed(), QStringList{spokenName(QApplication::focusWidget())});
    }
}

// There is nothing to do while the app waits for the server, so these views offer neither a button
// nor a text field.
TEST_F(MainWindowPhases, StartingLinesHaveNoControls)
{
    makeState();
    showWindow();
    for (DeskPhase phase : {DeskPhase::probing, DeskPhase::starting}) {
        setPhase(phase);
        settle();
        EXPECT_TRUE(view()->findChildren<Press*>().isEmpty());
        EXPECT_TRUE(view()->findChildren<QLineEdit*>().isEmpty());
    }
}

// A view that replaces another is on screen and laid out the moment it is put in, before the event loop
// runs again: the next frame can't show the slot empty or the view half laid out.
TEST_F(MainWindowPhases, ANewViewIsShownLaidOutTheMomentItReplacesTheOld)
{
    makeState();
    DesktopStateTestAccess::setUsers(*state, {loginUser("u1", "Ada Park", "admin")});
    DesktopStateTestAccess::setUser(*state, Value{{"id", "u1"}, {"name", "Ada Park"}});
    showWindow();
    settle();
    // The steps include views with a text field and one that shows a plain message, and each
    // differs from the step before, so a replacement takes place every time.
    const std::pair<DeskPhase, bool> steps[] = {{DeskPhase::needsLogin, false},
                                                {DeskPhase::ready, true},
                                                {DeskPhase::serverDown, false},
                                                {DeskPhase::needsLogin, false}};
    for (const auto& [phase, locked] : steps) {
        SCOPED_TRACE(phaseName(phase).toStdString() + (locked ? " locked" : ""));
        QPointer<QWidget> old = view();
        setPhase(phase, locked);
        // Read straight after setPhase, with no settle() between. Running the event loop first
        // would hide a view that is only shown or laid out later.
        QWidget* now = view();
        ASSERT_NE(now, old.data());
        EXPECT_TRUE(now->isVisible());
        EXPECT_EQ(now->size(), now->parentWidget()->contentsRect().size()) << "it fills its slot";
        // The old view may be gone already or still wait for its deletion; if it is still there it
        // has to be hidden.
        if (old) {
            EXPECT_FALSE(old->isVisible());
        }
        if (auto* field = now->findChild<QLineEdit*>()) {
            EXPECT_TRUE(field->isVisible());
            // A field that was never laid out keeps a small default width, so more than half of
            // the view's width shows that the layout has run.
            EXPECT_GT(field->width(), now->width() / 2) << "its field is laid out to the view's width";
        }
        settle();
    }
}

// A state change that leaves phase and lock as they were must not rebuild the view, or a password
// being typed would be lost.
TEST_F(MainWindowPhases, ViewKeepsTypedTextUntilThePhaseChanges)
{
    makeState();
    DesktopStateTestAccess::setUsers(*state, {loginUser("u1", "Ada Park", "admin")});
    showWindow();
    setPhase(DeskPhase::needsLogin);
    settle();
    QPointer<QWidget> signIn = view();
    ASSERT_TRUE(typeInto(window.get(), "Password", "half-typed"));
    // Three things that make the window look at its state again without a new phase: a plain
    // notice, another route and the same phase set once more.
    state->notifyChanged();
    bridge->routes().setRoute(QStringLiteral("Family"));
    setPhase(DeskPhase::needsLogin);
    settle();
    EXPECT_EQ(view(), signIn.data());
    EXPECT_EQ(shownByName<QLineEdit>(window.get(), "Password")->text(), "half-typed");

    setPhase(DeskPhase::ready, true);
    settle();
    EXPECT_TRUE(signIn.isNull()) << "replaced with deleteLater";
    // The unlock view names its field "Password" too, so the empty text shows that this is a new
    // field and not the old one carried over.
    EXPECT_EQ(shownByName<QLineEdit>(window.get(), "Password")->text(), "") << "a fresh view, a fresh field";
}

TEST_F(MainWindowPhases, NotRunningShowsTheProblemOrTheDefaultAndTriesAgain)
{
    makeState();
    showWindow();
    setPhase(DeskPhase::serverDown);
    settle();
    // No problem has been set yet, so the view falls back on its default sentence.
    EXPECT_TRUE(shownTexts(view()).contains(
        "No Oru server is running on this Mac, and this copy has none to start."));
    png("main-not-running-light");
    DesktopStateTestAccess::setProblem(*state,
                                       QStringLiteral("The Oru server stopped unexpectedly (code 3)."));
    state->notifyChanged();
    // Checked without running the event loop: the open view takes the new text at once, and it
    // replaces the default instead of joining it.
    EXPECT_TRUE(shownTexts(view()).contains("The Oru server stopped unexpectedly (code 3)."));
    EXPECT_FALSE(shownTexts(view()).contains(
        "No Oru server is running on this Mac, and this copy has none to start."));

    silence();
    ASSERT_TRUE(pressNamed(window.get(), "Try again"));
    EXPECT_EQ(state->phase(), DeskPhase::probing) << "initialisation starts at once";
    settle();
    EXPECT_EQ(view()->accessibleName(), "Connecting to your Oru server\u2026");
    // The attempt has to come back to serverDown by itself within two seconds; a phase stuck at
    // probing would leave the user with no button to press.
    EXPECT_TRUE(drive([&] { return state->phase() == DeskPhase::serverDown; }, std::chrono::seconds(2)))
        << "trying again never ended";
}

// The wizard's file window belongs to the wizard: when the server stops while it is open, it goes with the
// wizard, so nothing picked in it can reach a wizard that is gone and "Try again" takes the keys and clicks.
TEST_F(MainWindowPhases, TheRestoreFileWindowGoesWithTheWizard)
{
    makeState();
    showWindow();
    setPhase(DeskPhase::needsSetup);
    settle();
    ASSERT_TRUE(
        until([&] { return shownByName<QWidget>(window.get(), "Moving from another Mac") != nullptr; }));
    ASSERT_TRUE(pressNamed(window.get(), "Moving from another Mac"));
    ASSERT_TRUE(until([&] { return shownByName<QWidget>(window.get(), "Choose a file") != nullptr; }));
    // Weak pointers to the wizard and, further down, to its file window let the test watch both go
    // without keeping them alive.
    QPointer<SetupWizard> wizard = app->findChild<SetupWizard*>();
    ASSERT_FALSE(wizard.isNull());
    ASSERT_TRUE(pressNamed(window.get(), "Choose a file"));
    QPointer<QFileDialog> files = shownFileWindow();
    ASSERT_FALSE(files.isNull());
    // Qt's ownership ties the file window to the main window, which lives on. It therefore doesn't
    // go through its parent when the wizard is deleted and has to be closed with it on purpose.
    EXPECT_EQ(files->window()->parentWidget(), window.get()) << "it sits on the main window";

    setPhase(DeskPhase::serverDown);
    settle();
    ASSERT_TRUE(until([&] { return wizard.isNull(); }));
    // The pointer covers the window seen above, the count any other one that may have been opened.
    EXPECT_TRUE(until([&] { return files.isNull() && fileWindowsLeft() == 0; })) << "the file window stayed";
    // A modal window left behind would keep keys and clicks from the main window, even with "Try
    // again" in plain view.
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
    QWidget* again = shownByName<QWidget>(window.get(), "Try again");
    ASSERT_NE(again, nullptr);
    EXPECT_TRUE(again->isEnabled());
    silence();
    ASSERT_TRUE(pressNamed(window.get(), "Try again"));
    EXPECT_EQ(state->phase(), DeskPhase::probing);
    EXPECT_TRUE(drive([&] { return state->phase() == DeskPhase::serverDown; }, std::chrono::seconds(2)))
        << "trying again never ended";
}

TEST_F(MainWindowPhases, QuitDialogAnswersByItsButtonsAndAClickOutsideCancels)
{
    makeState();
    showWindow();
    // The state asks through a hook that the shell fills in; calling an empty one would throw.
    ASSERT_TRUE(state->confirmQuitHook);

    struct Case {
        const char* how;
        bool expected;
    };
    // "outside" is no button but stands for a click beside the card, which has to count as a
    // cancel.
    for (const Case c : {Case{"Stop server and quit", true}, Case{"Cancel", false}, Case{"outside", false}}) {
        auto answer = std::make_shared<std::optional<bool>>();
        // Starts the question without waiting for it. The coroutine begins to run at once, so the
        // dialog is up when the call returns. The lambda captures nothing and takes its values as
        // parameters, because the lambda itself is gone after this statement while its coroutine
        // still waits. The shared pointer keeps the place for the answer alive as well.
        [](QCoro::Task<bool> t, std::shared_ptr<std::optional<bool>> out) -> QCoro::Task<> {
            *out = co_await std::move(t);
        }(state->confirmQuitHook(), answer);
        GlassModal* modal = GlassModal::topIn(app->shell());
        ASSERT_NE(modal, nullptr);
        EXPECT_TRUE(shownTexts(modal).contains("Quit Oru Server?"));
        if (QString(c.how) == "Stop server and quit")
            png("main-quit-dialog-light");
        if (QString(c.how) == "outside") {
            // The modal covers more than its card, so a point 4 pixels from its corner lies beside
            // the card.
            QTest::mouseClick(modal, Qt::LeftButton, {}, QPoint(4, 4));
        } else {
            ASSERT_TRUE(pressNamed(modal, c.how));
        }
        ASSERT_TRUE(QTest::qWaitFor([&] { return answer->has_value(); }, 2000)) << c.how;
        // The first star follows the shared pointer, the second reads the answer, which the wait
        // above has made sure is there.
        EXPECT_EQ(**answer, c.expected) << c.how;
        // Lets the closed dialog go away, so the next pass doesn't find it as the top one.
        settle();
    }
}

// A question asked by a view belongs to it: the lock replaces the view and takes the question along, so
// nothing sits over the unlock view and what is typed reaches its field. The shell's own question stays.
TEST_F(MainWindowPhases, TheLockTakesAViewsQuestionAlongButNotTheShells)
{
    makeState();
    DesktopStateTestAccess::setUser(*state, Value{{"id", "u1"}, {"name", "Ada Park"}});
    showWindow();
    setPhase(DeskPhase::ready, false);
    settle();
    // Empty while the question is open; the wait further down ends when the coroutine writes into
    // it.
    auto asked = std::make_shared<std::optional<bool>>();
    [](QCoro::Task<bool> t, std::shared_ptr<std::optional<bool>> out) -> QCoro::Task<> {
        *out = co_await std::move(t);
    }(confirmGlass(view(), {.title = "Remove Ben's phone?",
                            .body = "It stops reaching Oru.",
                            .confirmLabel = "Remove"}),
                                                                      asked);
    ASSERT_NE(GlassModal::topIn(app->shell()), nullptr);

    setPhase(DeskPhase::ready, true);
    // The question has to be answered when its view goes, or the code waiting on it would hang for
    // good.
    ASSERT_TRUE(QTest::qWaitFor([&] { return asked->has_value(); }, 2000));
    EXPECT_FALSE(**asked) << "an unanswered question answers no";
    settle();
    EXPECT_EQ(GlassModal::topIn(app->shell()), nullptr);
    EXPECT_EQ(view()->accessibleName(), QStringLiteral("Unlock"));
    auto* field = view()->findChild<QLineEdit*>();
    ASSERT_NE(field, nullptr);
    field->setFocus();
    // The keys go to whatever holds the focus, not to the field directly, so a leftover dialog
    // that took the focus would make the text check fail.
    QTest::keyClicks(QApplication::focusWidget(), "pw");
    EXPECT_EQ(field->text(), QStringLiteral("pw"));

    // The quit question is the shell's: a view replaced under it leaves it open.
    auto quit = std::make_shared<std::optional<bool>>();
    [](QCoro::Task<bool> t, std::shared_ptr<std::optional<bool>> out) -> QCoro::Task<> {
        *out = co_await std::move(t);
    }(state->confirmQuitHook(), quit);
    // Unlocking replaces the view while the quit question is open, the reverse of the step above.
    setPhase(DeskPhase::ready, false);
    settle();
    EXPECT_NE(GlassModal::topIn(app->shell()), nullptr);
    EXPECT_FALSE(quit->has_value());
    // Ends the question, so no coroutine is still waiting when the test and its window are taken
    // down.
    GlassModal::topIn(app->shell())->dismiss();
    ASSERT_TRUE(QTest::qWaitFor([&] { return quit->has_value(); }, 2000));
}

// Once the server is being stopped there is no way back, so the dialog offers none: no button, and
// neither a click beside the card nor Escape closes it.
TEST_F(MainWindowPhases, StoppingDialogCannotBeClosed)
{
    makeState();
    showWindow();
    ASSERT_TRUE(state->showStoppingHook);
    state->showStoppingHook();
    GlassModal* modal = GlassModal::topIn(app->shell());
    ASSERT_NE(modal, nullptr);
    EXPECT_TRUE(shownTexts(modal).contains("Stopping the server\u2026"));
    EXPECT_TRUE(shownTexts(modal).contains("Oru Server will close on its own in a few seconds."));
    EXPECT_TRUE(modal->findChildren<Press*>().isEmpty()) << "no buttons";
    // The same click that cancels the quit dialog.
    QTest::mouseClick(modal, Qt::LeftButton, {}, QPoint(4, 4));
    QTest::keyClick(modal, Qt::Key_Escape);
    settle();
    // Comparing the pointer shows that it is still the same dialog and not one that was closed and
    // opened again.
    EXPECT_EQ(GlassModal::topIn(app->shell()), modal);
    EXPECT_FALSE(modal->isClosed());
    png("main-stopping-dialog-light");
}

// Built by hand without the window fixture, because the state has to outlive the shell here.
TEST(ShellMainAppHooks, QuitGoesAheadWithoutAShellToAskIn)
{
    FakeClock clock;
    Timings timings;
    MemoryPreferenceStore prefs;
    RecordingCommandRunner commands;
    FakeChildLauncher launcher;
    DesktopState state({clock, timings, prefs, commands, launcher, ServerSettings{}});
    HubClient hub(nullptr);
    ShellBridge bridge(state, hub);
    ActivityRelay relay;
    FixedAppearance appearance;
    {
        // The shell sets its hooks on the state and is destroyed at the end of this block, while
        // the hooks stay behind.
        ShellMainApp app(bridge, clock, timings, relay, &appearance);
    }
    ASSERT_TRUE(state.confirmQuitHook);
    // With nobody to ask, the answer is yes; a no or an endless wait would make it impossible to
    // quit. An attempt that runs past two seconds doesn't compare equal to true either.
    EXPECT_EQ(await(state.confirmQuitHook(), std::chrono::seconds(2)), std::optional<bool>(true));
    state.showStoppingHook(); // nothing to show it in, and no crash
}

TEST_F(MainWindowPhases, PhaseViewsInLightAndDark)
{
    makeState();
    // Three users, one of whose names starts with an emoji, so the pictures also show an initial
    // that isn't a plain letter.
    DesktopStateTestAccess::setUsers(*state,
                                     {loginUser("u1", "Ada Park", "admin"), loginUser("u2", "Ben Park"),
                                      loginUser("u3", "\U0001F600 Joy")});
    DesktopStateTestAccess::setUser(*state, Value{{"id", "u1"}, {"name", "  Ada Park  "}});
    DesktopStateTestAccess::setKeyWords(*state, QStringLiteral("maple river lantern"));
    for (bool dark : {false, true}) {
        showWindow(dark);
        const QString mode = dark ? "-dark" : "-light";
        // The views that can be drawn from the state set above; setup and the dashboard are not
        // among them.
        const std::pair<DeskPhase, bool> shots[] = {
            {DeskPhase::probing, false},    {DeskPhase::starting, false}, {DeskPhase::serverDown, false},
            {DeskPhase::needsLogin, false}, {DeskPhase::ready, true},     {DeskPhase::retired, false}};
        for (const auto& [phase, locked] : shots) {
            setPhase(phase, locked);
            expectPictureIn(png("main-" + phaseName(phase) + (locked ? "-locked" : "") + mode), dark);
        }
        EXPECT_EQ(Look::of(view()).dark, dark);
        // The window is dropped at the end of the pass, so the dark one doesn't start next to a
        // light one still open.
        window.reset();
    }
}

// The greeting takes the text up to the first space after trimming, and a name that is empty or
// only spaces gives a greeting without a comma.
TEST_F(MainWindowPhases, GreetingUsesTheFirstWordOfTheTrimmedName)
{
    EXPECT_EQ(UnlockView::greeting("  Duv Lopez  "), "Welcome back, Duv");
    EXPECT_EQ(UnlockView::greeting(""), "Welcome back");
    EXPECT_EQ(UnlockView::greeting("   "), "Welcome back");
    // This emoji takes two UTF-16 units in a QString, so cutting off the first unit would leave
    // half a character.
    EXPECT_EQ(Avatar::initialOf("\U0001F600 Joy"), "\U0001F600");
    // The accent is a code point of its own after the letter; the initial has to keep both and
    // still be put in upper case.
    EXPECT_EQ(Avatar::initialOf("e\u0301mile"), "E\u0301") << "a letter with its accent";
}

} // namespace
} // namespace oru::test
