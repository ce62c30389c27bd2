// Sign-in and unlock views over a real desktop state against a scripted server.
#include "app/core/bridge/refresh.h"
#include "app/core/desktop_state.h"
#include "app/shell/cards/account_chip.h"
#include "app/shell/controls/avatar.h"
#include "app/shell/controls/press.h"
#include "app/shell/focus/focus_ring.h"
#include "app/shell/glass/glass_modal.h"
#include "app/shell/look/oru_text.h"
#include "app/windows/main_blocks.h"
#include "app/windows/panel_view.h"
#include "app/windows/sign_in_view.h"
#include "app/windows/unlock_view.h"
#include "support/accessible_walk.h"
#include "support/hostile_pictures.h"
#include "support/picture_checks.h"
#include "window_fixture.h"

#include <QBuffer>
#include <QGraphicsEffect>
#include <new>

namespace oru::test {
namespace {

const Value kAdaSignsIn = {{"id", "u1"}, {"name", "Ada Park"}, {"role", "admin"}, {"has_login", true}};

class SignInTest : public MainWindowTest {
protected:
    // A household server that proved itself, the sign-in view on screen.
    void toSignIn(Value users = Value::array({kAdaSignsIn}))
    {
        onboarding({{"admin_exists", true}, {"onboarded", true}, {"server_build", 0}});
        accounts(std::move(users));
        makeState();
        ASSERT_TRUE(run(state->initialize()));
        ASSERT_EQ(state->phase(), DeskPhase::needsLogin);
        showWindow();
        settle();
    }
    SignInView* signIn() const { return qobject_cast<SignInView*>(view()); }
    WideButton* button(const QString& name) const { return shownByName<WideButton>(window.get(), name); }
    WindowErrorLine* errorLine() const { return view()->findChild<WindowErrorLine*>(); }
    QLineEdit* password() const { return shownByName<QLineEdit>(window.get(), "Password"); }
};

TEST_F(SignInTest, FirstAdminIsChosenElseTheFirstAccount)
{
    makeState();
    showWindow();
    struct Case {
        QList<LoginUser> users;
        QString chosen;
    };
    const Case cases[] = {
        {{loginUser("s", "Sam", "adult"), loginUser("d", "Duv", "admin"), loginUser("b", "Bo", "admin")},
         "d"},
        {{loginUser("s", "Sam", "adult"), loginUser("k", "Kai", "adult")}, "s"},
    };
    for (const Case& c : cases) {
        DesktopStateTestAccess::setUsers(*state, c.users);
        setPhase(DeskPhase::probing);
        setPhase(DeskPhase::needsLogin);
        settle();
        ASSERT_TRUE(signIn());
        ASSERT_TRUE(signIn()->selected());
        EXPECT_EQ(signIn()->selected()->id, c.chosen);
        int selectedChips = 0;
        for (AccountChip* chip : view()->findChildren<AccountChip*>()) {
            QAccessibleInterface* face = QAccessible::queryAccessibleInterface(chip);
            if (face->state().selected) {
                ++selectedChips;
                EXPECT_EQ(chip->user().id, c.chosen);
            }
        }
        EXPECT_EQ(selectedChips, 1);
    }
}

// A proven server may give every account a picture as large as the limits allow: each chip keeps it only at
// the size it is drawn (28 points at three device pixels each).
TEST_F(SignInTest, LoginPicturesAreKeptAtTheSizeTheyAreDrawn)
{
    const std::string url = oru::test::pngDataUrl(
        QSize(Avatar::kMaxLoginPictureSide, Avatar::kMaxLoginPictureSide), QColor(0xB2, 0x54, 0x2A));
    Value users = Value::array();
    for (int i = 0; i < 4; ++i)
        users.push_back({{"id", "u" + std::to_string(i)},
                         {"name", "Person " + std::to_string(i)},
                         {"role", "adult"},
                         {"has_login", true},
                         {"login_avatar", url}});
    toSignIn(users);
    const auto chips = view()->findChildren<AccountChip*>();
    ASSERT_EQ(chips.size(), 4);
    for (AccountChip* chip : chips) {
        auto* avatar = chip->findChild<Avatar*>();
        ASSERT_NE(avatar, nullptr);
        EXPECT_TRUE(QTest::qWaitFor([&] { return avatar->hasImage(); }, 10000)) << "decoded away, then shown";
        EXPECT_EQ(avatar->imageSize(), QSize(84, 84));
    }
}

// Login pictures that cost a great deal when their reader is trusted (a GIF painted on a screen larger than
// its frame, a PNG full of compressed texts, a 16-bit PNG, a run-length BMP, a progressive JPEG) are read
// away from the window, one after another, and never give a chip more than it draws.
TEST_F(SignInTest, HostileLoginPicturesNeverOutgrowTheirChips)
{
    const auto hostile = hostilePictureSet();
    const auto url = [](const QByteArray& bytes) {
        return "data:image/png;base64," + bytes.toBase64().toStdString();
    };
    Value users = Value::array();
    for (int i = 0; i < 31; ++i) {
        // The last one an ordinary picture: once it shows, every picture before it has been read.
        const QByteArray picture = i == 30 ? encodedPicture(filledPicture(QSize(40, 40)), "PNG")
                                           : hostile[i % hostile.size()].second;
        users.push_back({{"id", "u" + std::to_string(i)},
                         {"name", "Person " + std::to_string(i)},
                         {"role", i ? "adult" : "admin"},
                         {"has_login", true},
                         {"login_avatar", url(picture)}});
    }
    toSignIn(users);
    const auto chips = view()->findChildren<AccountChip*>();
    ASSERT_EQ(chips.size(), 31);
    auto* last = chips.last()->findChild<Avatar*>();
    ASSERT_TRUE(QTest::qWaitFor([&] { return last->hasImage(); }, 20000));
    EXPECT_EQ(last->imageSize(), QSize(40, 40));
    for (AccountChip* chip : chips) {
        SCOPED_TRACE(chip->user().name.toStdString());
        const auto* avatar = chip->findChild<Avatar*>();
        const QSize size = avatar->imageSize();
        EXPECT_LE(size.width(), 84);
        EXPECT_LE(size.height(), 84);
    }
    // The GIF whose screen is within the limits is made the size its chip draws, from its whole screen.
    EXPECT_EQ(chips[1]->findChild<Avatar*>()->imageSize(), QSize(84, 84));
    EXPECT_EQ(chips[2]->findChild<Avatar*>()->imageSize(), QSize(64, 64));
}

TEST_F(SignInTest, ManyAccountsScrollInTheirRowsAndLeaveTheFormClear)
{
    for (int count : {13, 62}) {
        for (bool dark : {false, true}) {
            window.reset();
            makeState();
            QList<LoginUser> users;
            for (int i = 0; i < count; ++i)
                users << loginUser(QString::number(i), QStringLiteral("Person %1").arg(i),
                                   i ? "adult" : "admin");
            DesktopStateTestAccess::setUsers(*state, users);
            showWindow(dark);
            setPhase(DeskPhase::needsLogin);
            settle();
            ASSERT_TRUE(signIn());
            const QList<AccountChip*> chips = view()->findChildren<AccountChip*>();
            ASSERT_EQ(chips.size(), count);
            // Every chip ends above the password field where it shows.
            const int fieldTop = password()->mapTo(window.get(), QPoint(0, 0)).y();
            auto* scroll = chips.first()->parentWidget()->parentWidget()->parentWidget();
            EXPECT_LE(scroll->mapTo(window.get(), QPoint(0, scroll->height())).y(), fieldTop);
            // More below shows as a fade over the lower row; to assistive technology the chips out of
            // sight are there but not showing, and claim no place over the password field.
            ASSERT_NE(scroll->graphicsEffect(), nullptr);
            EXPECT_TRUE(scroll->graphicsEffect()->isEnabled()) << "more accounts wait below";
            int showing = 0;
            for (AccountChip* chip : chips) {
                QAccessibleInterface* face = QAccessible::queryAccessibleInterface(chip);
                const bool inSight =
                    QRect(chip->mapTo(scroll, QPoint(0, 0)), chip->size()).intersects(scroll->rect());
                EXPECT_EQ(face->state().offscreen, !inSight) << spokenName(chip).toStdString();
                showing += face->state().offscreen ? 0 : 1;
                const QRect claimed = face->rect();
                EXPECT_TRUE(claimed.isEmpty() ||
                            claimed.bottom() <= password()->mapToGlobal(QPoint(0, 0)).y())
                    << spokenName(chip).toStdString();
            }
            EXPECT_GT(showing, 0);
            EXPECT_LT(showing, count);
            // The last account is reached by keyboard and scrolled into view.
            window->activateWindow();
            ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
            chips.last()->setFocus(Qt::TabFocusReason);
            settle();
            const QRect last(chips.last()->mapTo(scroll, QPoint(0, 0)), chips.last()->size());
            EXPECT_TRUE(scroll->rect().contains(last)) << count;
            EXPECT_FALSE(QAccessible::queryAccessibleInterface(chips.last())->state().offscreen);
            EXPECT_FALSE(scroll->graphicsEffect()->isEnabled()) << "at the end nothing fades";
            chips.first()->setFocus(Qt::TabFocusReason);
            settle();
            png(QStringLiteral("signin-%1-accounts-%2").arg(count).arg(dark ? "dark" : "light"));
        }
    }
}

TEST_F(SignInTest, NoAccountsShowsTheProblemAndNothingToPress)
{
    makeState();
    showWindow();
    setPhase(DeskPhase::needsLogin);
    settle();
    EXPECT_TRUE(shownTexts(view()).contains("No accounts on this server can sign in yet."));
    EXPECT_EQ(password(), nullptr);
    EXPECT_EQ(button("Sign in"), nullptr);
    EXPECT_FALSE(pressNamed(window.get(), "Forgot password?"));
    DesktopStateTestAccess::setProblem(*state, QStringLiteral("Nothing answers at 127.0.0.1."));
    state->notifyChanged();
    EXPECT_TRUE(shownTexts(view()).contains("Nothing answers at 127.0.0.1."));
}

TEST_F(SignInTest, ChoosingAnotherAccountClearsTheErrorButKeepsThePassword)
{
    toSignIn(Value::array(
        {kAdaSignsIn, {{"id", "u2"}, {"name", "Ben Park"}, {"role", "adult"}, {"has_login", true}}}));
    EXPECT_FALSE(button("Sign in")->hasAction()) << "inactive while the field is empty";
    http.on("POST", "/v1/auth/login",
            ScriptedAnswer::json(401, R"({"detail":"That password isn't right."})"));
    ASSERT_TRUE(typeInto(window.get(), "Password", "wrong"));
    EXPECT_TRUE(button("Sign in")->hasAction());
    QTest::keyClick(password(), Qt::Key_Return);
    ASSERT_TRUE(until([&] { return !signIn()->isBusy(); }));
    EXPECT_EQ(errorLine()->error(), "That password isn't right.");
    EXPECT_EQ(password()->text(), "") << "a refused password is emptied";
    png("signin-error-light");

    ASSERT_TRUE(typeInto(window.get(), "Password", "next try"));
    ASSERT_TRUE(pressNamed(window.get(), "Ben Park"));
    EXPECT_EQ(signIn()->selected()->id, "u2");
    EXPECT_FALSE(errorLine()->isVisibleTo(view()));
    EXPECT_EQ(password()->text(), "next try");
}

TEST_F(SignInTest, RightPasswordOpensTheDashboard)
{
    toSignIn();
    signInAs("tok-1");
    adminStatus({{"runtime", {{"state", "ready"}}}});
    ASSERT_TRUE(typeInto(window.get(), "Password", "correct horse"));
    ASSERT_TRUE(pressNamed(window.get(), "Sign in"));
    EXPECT_TRUE(signIn()->isBusy());
    EXPECT_TRUE(button("Sign in")->isBusy());
    EXPECT_FALSE(shownByName<Press>(window.get(), "Forgot password?")->hasAction()) << "inactive while busy";
    ASSERT_TRUE(until([&] { return state->phase() == DeskPhase::ready; }));
    settle();
    EXPECT_EQ(view()->accessibleName(), "Dashboard");
}

// After a sign-in the dashboard shows its loading state until the bridge's first read of the dashboard is
// in, then the frame, laid out at once; never a frame of defaults in place of the household's state.
TEST_F(SignInTest, TheDashboardShowsOnceItsFirstViewModelIsThere)
{
    toSignIn();
    signInAs("tok-1");
    adminStatus({{"runtime", {{"state", "ready"}}}});
    ASSERT_TRUE(typeInto(window.get(), "Password", "correct horse"));
    ASSERT_TRUE(pressNamed(window.get(), "Sign in"));
    ASSERT_TRUE(until([&] { return state->phase() == DeskPhase::ready; }));
    settle();
    ASSERT_EQ(view()->accessibleName(), "Dashboard");
    EXPECT_TRUE(shownByName(view(), "Loading")) << "the loading state";
    EXPECT_EQ(view()->findChild<PanelView*>(), nullptr);
    for (const char* placeholder : {"Oru is running", "Nothing yet today.", "Signed in as Ada"})
        EXPECT_FALSE(shownTexts(view()).contains(QString::fromUtf8(placeholder))) << placeholder;
    png("main-dashboard-loading-light");

    ASSERT_TRUE(run(bridge->refresh().refreshExtras()));
    auto* frame = view()->findChild<PanelView*>();
    ASSERT_NE(frame, nullptr);
    EXPECT_TRUE(frame->isVisible());
    EXPECT_FALSE(frame->geometry().isEmpty());
    EXPECT_FALSE(shownByName(view(), "Loading"));
    settle();
    EXPECT_EQ(view()->findChild<PanelView*>(), frame) << "built once";
}

// A page the quick menu opens by a key before the dashboard's frame is on screen takes the keys, ringed,
// once the frame shows it and the window is active: its window still hidden after a login start, or the
// frame still waiting for its first read.
class FrameShownLater : public SignInTest {
protected:
    enum class Later { window, firstRead };
    void openConnectByKeyBefore(Later later)
    {
        onboarding({{"admin_exists", true}, {"onboarded", true}, {"server_build", 0}});
        accounts(Value::array({kAdaSignsIn}));
        makeState();
        ASSERT_TRUE(run(state->initialize()));
        signInAs("tok-1");
        adminStatus({{"runtime", {{"state", "ready"}}}});
        ASSERT_TRUE(run(state->login("u1", "correct horse")));
        ASSERT_EQ(state->phase(), DeskPhase::ready);
        showWindow(false, later != Later::window);
        if (later == Later::window)
            ASSERT_TRUE(run(bridge->refresh().refreshExtras()));
        // The quick menu has the keys, in a window of its own.
        QWidget quick;
        quick.show();
        quick.activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&quick));
        settle();
        bridge->handleIntent(QStringLiteral("quick"), QStringLiteral("openConnect"), Value{{"byKey", true}});
        settle();
        if (later == Later::window) {
            window->show();
            ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
        } else {
            EXPECT_EQ(view()->findChild<PanelView*>(), nullptr) << "the frame was there before its read";
            ASSERT_TRUE(run(bridge->refresh().refreshExtras()));
        }
        settle();
        quick.hide();
        window->activateWindow(); // as the host shows the main window
        ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
        settle();
        auto* frame = view()->findChild<PanelView*>();
        ASSERT_NE(frame, nullptr);
        ASSERT_EQ(frame->shownRoute(), QStringLiteral("Connect"));
        QWidget* keys = QApplication::focusWidget();
        EXPECT_TRUE(keys && frame->page()->isAncestorOf(keys))
            << (keys ? keys->metaObject()->className() : "nowhere");
        EXPECT_NE(FocusRing::shownFor(keys), nullptr) << "no ring";
    }
};

TEST_F(FrameShownLater, AfterAHiddenStart)
{
    openConnectByKeyBefore(Later::window);
}

TEST_F(FrameShownLater, WhileTheFrameLoads)
{
    openConnectByKeyBefore(Later::firstRead);
}

TEST_F(SignInTest, TheDashboardLoadingStateInTheDark)
{
    toSignIn();
    signInAs("tok-1");
    adminStatus({{"runtime", {{"state", "ready"}}}});
    window.reset();
    showWindow(true);
    ASSERT_TRUE(typeInto(window.get(), "Password", "correct horse"));
    ASSERT_TRUE(pressNamed(window.get(), "Sign in"));
    ASSERT_TRUE(until([&] { return state->phase() == DeskPhase::ready; }));
    EXPECT_TRUE(shownByName(view(), "Loading"));
    png("main-dashboard-loading-dark");
}

// By keys alone: the view opens on its field, Tab goes round the controls as they are read and reaches
// the buttons, Return signs in, and the dashboard opens with its page's tab focused.
TEST_F(SignInTest, KeyboardAloneReachesEveryControlAndSignsIn)
{
    toSignIn(Value::array(
        {kAdaSignsIn, {{"id", "u2"}, {"name", "Ben Park"}, {"role", "adult"}, {"has_login", true}}}));
    QApplication::setActiveWindow(window.get());
    ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
    settle();
    EXPECT_EQ(QApplication::focusWidget(), password()) << "the view opens on its field";
    EXPECT_TRUE(accessibilityProblems(view()).isEmpty())
        << accessibilityProblems(view()).join("\n").toStdString();

    password()->setFocus(Qt::TabFocusReason);
    QTest::keyClicks(password(), "correct horse");
    QStringList visited;
    for (QWidget* w : tabCycle(window.get()))
        visited << spokenName(w);
    EXPECT_EQ(visited, (QStringList{"Sign in", "Forgot password?", "Ada Park", "Ben Park"}));
    EXPECT_EQ(QApplication::focusWidget(), password()) << "round to the field";

    // Space on a chip chooses it and the chip keeps the focus.
    ASSERT_TRUE(tabTo(window.get(), "Ben Park"));
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Space);
    EXPECT_EQ(signIn()->selected()->id, "u2");
    EXPECT_EQ(spokenName(QApplication::focusWidget()), "Ben Park");
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab, Qt::ShiftModifier);
    EXPECT_EQ(spokenName(QApplication::focusWidget()), "Ada Park");
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Space);
    EXPECT_EQ(signIn()->selected()->id, "u1");

    signInAs("tok-1");
    adminStatus({{"runtime", {{"state", "ready"}}}});
    ASSERT_TRUE(tabTo(window.get(), "Sign in"));
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
    ASSERT_TRUE(until([&] { return state->phase() == DeskPhase::ready; }));
    settle();
    ASSERT_EQ(view()->accessibleName(), "Dashboard");
    ASSERT_TRUE(run(bridge->refresh().refreshExtras()));
    ASSERT_TRUE(QTest::qWaitFor([&] { return QApplication::focusWidget() != nullptr; }, 2000));
    QAccessibleInterface* focused = QAccessible::queryAccessibleInterface(QApplication::focusWidget());
    EXPECT_EQ(focused->role(), QAccessible::PageTab) << focused->text(QAccessible::Name).toStdString();
    EXPECT_EQ(focused->text(QAccessible::Name), "Status");
    EXPECT_TRUE(focused->state().selected);
}

// The view goes while its sign-in waits for the server: the answer, a refusal or a welcome, still reaches the
// state, and the view's own code after the wait never runs (it would write into a view that is gone).
struct GoneViewCase {
    const char* name;
    int status;
    const char* body;
    DeskPhase after; // the state's own phase once it has taken the answer
};

class ViewGoneWhileSigningIn : public SignInTest, public ::testing::WithParamInterface<GoneViewCase> {
protected:
    // The view lives in memory of the test's own: once it has gone, a live view takes its place there, so
    // code of the gone view that ran on after its wait would write into that one, where the test sees it,
    // instead of into freed memory.
    struct Place {
        void* memory = ::operator new(sizeof(SignInView), std::align_val_t(alignof(SignInView)));
        SignInView* view = nullptr;
        ~Place()
        {
            if (view)
                view->~SignInView();
            ::operator delete(memory, std::align_val_t(alignof(SignInView)));
        }
    };
};

TEST_P(ViewGoneWhileSigningIn, WritesNothing)
{
    const GoneViewCase& c = GetParam();
    toSignIn();
    window.reset();
    adminStatus({{"runtime", {{"state", "ready"}}}});
    ScriptedAnswer held = ScriptedAnswer::json(c.status, c.body);
    held.hold = true;
    http.once("POST", "/v1/auth/login", held);
    // Every later sign-in is refused at once: the one the view in its place tries.
    http.on("POST", "/v1/auth/login",
            ScriptedAnswer::json(401, R"({"detail":"That password isn't right."})"));
    QWidget host;
    new QVBoxLayout(&host);
    host.resize(440, 580);
    host.show();
    Place place;
    place.view = new (place.memory) SignInView(*state, clock, &host);
    host.layout()->addWidget(place.view);
    settle();
    ASSERT_TRUE(typeInto(&host, "Password", "some words"));
    ASSERT_TRUE(pressNamed(&host, "Sign in"));
    ASSERT_TRUE(until([&] { return countOf("POST", "/v1/auth/login") == 1; }));

    QPointer<SignInView> gone = place.view;
    place.view->~SignInView();
    place.view = nullptr;
    ASSERT_TRUE(gone.isNull());
    // In its place, a view with its own refusal shown and new words typed.
    place.view = new (place.memory) SignInView(*state, clock, &host);
    SignInView* standIn = place.view;
    host.layout()->addWidget(standIn);
    settle();
    ASSERT_TRUE(typeInto(&host, "Password", "other words"));
    ASSERT_TRUE(pressNamed(&host, "Sign in"));
    ASSERT_TRUE(until([&] { return standIn->error().has_value() && !standIn->isBusy(); }));
    ASSERT_TRUE(typeInto(&host, "Password", "words typed since"));
    const std::optional<QString> shown = standIn->error();

    http.release();
    ASSERT_TRUE(QTest::qWaitFor([&] { return http.writtenFor("POST", "/v1/auth/login") == 2; },
                                int(ClockDriver::holdBudget.count())));
    // The answer has been written, read and taken, and every caller it resumed has run on.
    ASSERT_TRUE(answersLanded());
    EXPECT_EQ(state->phase(), c.after);
    // The gone view's code after the wait would have cleared the words, or put its own answer in place of
    // the refusal shown, and ended a busy state it no longer has.
    EXPECT_EQ(standIn->passwordField()->text(), "words typed since");
    EXPECT_EQ(standIn->error(), shown);
    EXPECT_FALSE(standIn->isBusy());
}

INSTANTIATE_TEST_SUITE_P(
    SignInTest, ViewGoneWhileSigningIn,
    ::testing::Values(GoneViewCase{"Refused", 401, R"({"detail":"That password isn't right."})",
                                   DeskPhase::needsLogin},
                      GoneViewCase{"SignedIn", 200, R"({"token":"tok-1","user":{"id":"u1","name":"Ada"}})",
                                   DeskPhase::ready}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(SignInTest, UnexpectedFailureClearsBusy)
{
    toSignIn();
    signInAs("tok-1");
    adminStatus(Value::object());
    // Reading the accounts again fails in a way nobody words.
    accounts(Value::array({{{"id", 5}, {"name", "Ada"}, {"role", "admin"}, {"has_login", true}}}));
    ASSERT_TRUE(typeInto(window.get(), "Password", "correct horse"));
    ASSERT_TRUE(pressNamed(window.get(), "Sign in"));
    ASSERT_TRUE(until([&] { return !signIn()->isBusy(); }));
    EXPECT_EQ(errorLine()->error(), "That didn't work. Please try again.");
    EXPECT_FALSE(button("Sign in")->isBusy());
}

TEST_F(SignInTest, UnlockRefusedThenAccepted)
{
    toDashboard("tok-1");
    state->lockNow();
    DesktopStateTestAccess::setUsers(*state, {loginUser("u1", "Ada Park", "admin")});
    showWindow();
    settle();
    auto* unlock = qobject_cast<UnlockView*>(view());
    ASSERT_TRUE(unlock);
    EXPECT_TRUE(shownTexts(view()).contains("Welcome back, Ada"));
    EXPECT_FALSE(button("Unlock")->hasAction());

    http.on("POST", "/v1/auth/login",
            ScriptedAnswer::json(401, R"({"detail":"That password isn't right."})"));
    ASSERT_TRUE(typeInto(window.get(), "Password", "wrong"));
    QTest::keyClick(password(), Qt::Key_Return);
    ASSERT_TRUE(until([&] { return !unlock->isBusy(); }));
    EXPECT_EQ(unlock->error(), "That password isn't right.");
    EXPECT_TRUE(state->locked());

    signInAs("tok-2");
    ASSERT_TRUE(typeInto(window.get(), "Password", "correct horse"));
    ASSERT_TRUE(pressNamed(window.get(), "Unlock"));
    ASSERT_TRUE(until([&] { return !state->locked(); }));
    settle();
    EXPECT_EQ(view()->accessibleName(), "Dashboard");
}

TEST_F(SignInTest, ProofFailureSendsNoPassword)
{
    toSignIn();
    impostor = true;
    ASSERT_TRUE(typeInto(window.get(), "Password", "correct horse"));
    ASSERT_TRUE(pressNamed(window.get(), "Sign in"));
    ASSERT_TRUE(until([&] { return !signIn()->isBusy(); }));
    EXPECT_EQ(errorLine()->error(), DesktopState::kImpostorText);
    EXPECT_EQ(countOf("POST", "/v1/auth/login"), 0u);
}

TEST_F(SignInTest, AFinishedSetupTheAccountCannotManageSaysWhyUnderThePassword)
{
    toSignIn();
    setPhase(DeskPhase::needsSetup);
    settle();
    adminStatus(Value::object()); // this account may not manage the server
    const std::optional<std::optional<QString>> answer = run(state->finishSetup());
    // The words the person reads under the password, as the view shows them.
    const QString notAdmin = QStringLiteral("That account can't manage this server. Sign in as an admin.");
    ASSERT_TRUE(answer);
    EXPECT_EQ(*answer, notAdmin);
    settle();
    ASSERT_TRUE(signIn()) << "the accounts are there, so the sign-in form shows";
    ASSERT_TRUE(errorLine()->isVisibleTo(view()));
    EXPECT_TRUE(shownTexts(errorLine()).contains(notAdmin)) << shownTexts(view()).join(" | ").toStdString();
    EXPECT_FALSE(state->problem()) << "not a reason for the server being down";
    png("signin-after-setup-light");

    // Said once: the next sign-in view starts clean.
    setPhase(DeskPhase::probing);
    setPhase(DeskPhase::needsLogin);
    settle();
    ASSERT_TRUE(signIn());
    EXPECT_FALSE(signIn()->error());
}

} // namespace
} // namespace oru::test
