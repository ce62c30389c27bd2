// The recovery and changed-password dialogs from the sign-in view, and the retired view's take-over.
#include "app/core/desktop_state.h"
#include "app/setup/password_changed_dialog.h"
#include "app/setup/recovery_dialog.h"
#include "app/shell/focus_ring.h"
#include "app/shell/glass_modal.h"
#include "app/shell/oru_text.h"
#include "app/shell/press.h"
#include "app/windows/retired_view.h"
#include "app/windows/sign_in_view.h"
#include "engine/detach.h"
#include "support/accessible_walk.h"
#include "window_fixture.h"

#include <QComboBox>
#include <QPushButton>

namespace oru::test {
namespace {

const Value kAda = {
    {"id", "u1"}, {"name", "Ada Park"}, {"role", "admin"}, {"has_login", true}, {"has_recovery", true}};
const Value kBen = {
    {"id", "u2"}, {"name", "Ben Park"}, {"role", "adult"}, {"has_login", true}, {"has_recovery", false}};

class AccountDialogsTest : public MainWindowTest {
protected:
    void toSignIn(Value users)
    {
        onboarding({{"admin_exists", true}, {"onboarded", true}, {"server_build", 0}});
        accounts(std::move(users));
        makeState();
        ASSERT_TRUE(run(state->initialize()));
        showWindow();
        settle();
    }
    GlassModal* modal() const { return app ? GlassModal::topIn(app->shell()) : nullptr; }
    // A dialog left open would leave its waiting callers suspended for good: close it and let them finish.
    void TearDown() override
    {
        if (window)
            while (GlassModal* open = modal()) {
                open->close(Value());
                settle();
            }
        settle();
    }
    template <typename D> D* dialog() const
    {
        return modal() ? qobject_cast<D*>(modal()->content()) : nullptr;
    }
    void enterDashboardAfterwards() { adminStatus({{"runtime", {{"state", "ready"}}}}); }
};

TEST_F(AccountDialogsTest, RecoveryChecksItsFieldsInOrder)
{
    toSignIn(Value::array({kAda}));
    ASSERT_TRUE(pressNamed(window.get(), "Forgot password?"));
    auto* recovery = dialog<RecoveryDialog>();
    ASSERT_TRUE(recovery);
    EXPECT_EQ(recovery->findChild<QComboBox*>(), nullptr) << "one account: no choice";
    EXPECT_EQ(window->focusWidget(), shownByName<QLineEdit>(modal(), "Recovery code"))
        << "the dialog opens on its field";
    QAccessibleInterface* card = QAccessible::queryAccessibleInterface(recovery);
    EXPECT_EQ(card->role(), QAccessible::Dialog);
    EXPECT_EQ(card->text(QAccessible::Name), "Reset with a recovery key");
    png("recovery-dialog-light");
    struct Case {
        const char* code;
        const char* password;
        const char* confirm;
        const char* error;
    };
    const Case cases[] = {
        {"   ", "short", "other", "Enter your recovery code."},
        {"ORU-1", "seven77", "different", "Use a new password of at least 8 characters."},
        {"ORU-1", "long enough", "long enougH", "Those passwords don't match."},
    };
    for (const Case& c : cases) {
        for (const char* name : {"Recovery code", "New password", "Confirm new password"})
            shownByName<QLineEdit>(modal(), name)->clear();
        typeInto(modal(), "Recovery code", c.code);
        typeInto(modal(), "New password", c.password);
        typeInto(modal(), "Confirm new password", c.confirm);
        ASSERT_TRUE(pressNamed(modal(), "Reset & sign in"));
        EXPECT_EQ(recovery->error(), QString::fromUtf8(c.error));
    }
    EXPECT_EQ(countOf("POST", "/v1/auth/recover"), 0u);
    ASSERT_TRUE(pressNamed(modal(), "Cancel"));
    settle();
    EXPECT_EQ(modal(), nullptr);
    EXPECT_EQ(state->phase(), DeskPhase::needsLogin);
}

// By keys: Tab stays in the dialog, a standard button shows the accent ring when Tab reaches it, and Return
// presses it.
TEST_F(AccountDialogsTest, RecoveryDialogByKeysAlone)
{
    toSignIn(Value::array({kAda}));
    QApplication::setActiveWindow(window.get());
    ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
    ASSERT_TRUE(pressNamed(window.get(), "Forgot password?"));
    ASSERT_TRUE(modal());
    const QList<QWidget*> cycle = tabCycle(window.get());
    ASSERT_FALSE(cycle.isEmpty());
    for (QWidget* w : cycle)
        EXPECT_TRUE(modal()->isAncestorOf(w)) << spokenName(w).toStdString();
    ASSERT_TRUE(tabTo(window.get(), "Cancel"));
    auto* cancel = qobject_cast<QPushButton*>(QApplication::focusWidget());
    ASSERT_TRUE(cancel);
    EXPECT_NE(FocusRing::shownFor(cancel), nullptr);
    QTest::keyClick(cancel, Qt::Key_Return);
    settle();
    EXPECT_EQ(modal(), nullptr);
    EXPECT_EQ(state->phase(), DeskPhase::needsLogin);
}

TEST_F(AccountDialogsTest, RecoverySignsInWithTheTrimmedCode)
{
    toSignIn(Value::array({kAda}));
    http.on("POST", "/v1/auth/recover",
            ScriptedAnswer::json(
                200, Value{{"token", "tok-r"}, {"user", {{"id", "u1"}, {"name", "Ada"}}}}.dump()));
    enterDashboardAfterwards();
    ASSERT_TRUE(pressNamed(window.get(), "Forgot password?"));
    typeInto(modal(), "Recovery code", "  ORU-AAAAA-BBBBB  ");
    typeInto(modal(), "New password", " new pass ");
    typeInto(modal(), "Confirm new password", " new pass ");
    QTest::keyClick(shownByName<QLineEdit>(modal(), "Confirm new password"), Qt::Key_Return);
    ASSERT_TRUE(until([&] { return state->phase() == DeskPhase::ready; }));
    const auto sent = parseJson(QByteArray::fromStdString(http.requests().at(0).body));
    for (const RecordedRequest& r : http.requests())
        if (r.path == "/v1/auth/recover") {
            const auto body = parseJson(QByteArray::fromStdString(r.body));
            EXPECT_EQ(textOf(member(*body, "code")), "ORU-AAAAA-BBBBB");
            EXPECT_EQ(textOf(member(*body, "new_password")), " new pass ");
            EXPECT_EQ(textOf(member(*body, "user_id")), "u1");
        }
    settle();
    EXPECT_EQ(view()->accessibleName(), "Dashboard");
}

TEST_F(AccountDialogsTest, RecoveryWithoutAKeyExplainsAndCannotReset)
{
    toSignIn(Value::array({kAda, kBen}));
    ASSERT_TRUE(pressNamed(window.get(), "Ben Park"));
    ASSERT_TRUE(pressNamed(window.get(), "Forgot password?"));
    auto* recovery = dialog<RecoveryDialog>();
    ASSERT_TRUE(recovery);
    EXPECT_NE(recovery->findChild<QComboBox*>(), nullptr);
    const QStringList texts = shownTexts(modal());
    EXPECT_TRUE(std::any_of(texts.begin(), texts.end(), [](const QString& t) {
        return t.startsWith("Ben doesn't have a recovery key yet");
    }));
    EXPECT_EQ(shownByName<QLineEdit>(modal(), "Recovery code"), nullptr);
    EXPECT_FALSE(shownByName<QPushButton>(modal(), "Reset & sign in")->isEnabled());
    png("recovery-dialog-no-key-light");
    EXPECT_EQ(RecoveryDialog::firstNameOf("   "), "This account");
}

TEST_F(AccountDialogsTest, RecoveryProofFailureSendsNothing)
{
    toSignIn(Value::array({kAda}));
    ASSERT_TRUE(pressNamed(window.get(), "Forgot password?"));
    impostor = true;
    typeInto(modal(), "Recovery code", "ORU-1");
    typeInto(modal(), "New password", "long enough");
    typeInto(modal(), "Confirm new password", "long enough");
    ASSERT_TRUE(pressNamed(modal(), "Reset & sign in"));
    auto* recovery = dialog<RecoveryDialog>();
    ASSERT_TRUE(until([&] { return !recovery->isBusy(); }));
    EXPECT_EQ(recovery->error(), DesktopState::kImpostorText);
    EXPECT_EQ(countOf("POST", "/v1/auth/recover"), 0u);
}

class ChangedPasswordTest : public AccountDialogsTest {
protected:
    void refusedAsChanged(bool self = false)
    {
        toSignIn(Value::array({kAda}));
        const Value detail = {{"code", "password_changed"},
                              {"changed_at", "2026-03-10T15:07:00Z"},
                              {"changed_by", "Sam Lee"},
                              {"expires_at", "not a date"},
                              {"self_change", self}};
        http.on("POST", "/v1/auth/login", ScriptedAnswer::json(401, Value{{"detail", detail}}.dump()));
        typeInto(window.get(), "Password", "old password");
        ASSERT_TRUE(pressNamed(window.get(), "Sign in"));
        ASSERT_TRUE(until([&] { return dialog<PasswordChangedDialog>() != nullptr; }))
            << qobject_cast<SignInView*>(view())->error().value_or("none").toStdString() << " "
            << countOf("POST", "/v1/auth/login");
    }
};

TEST_F(ChangedPasswordTest, AsksWhoChangedItAndAcceptsTheNewPassword)
{
    refusedAsChanged();
    const QStringList texts = shownTexts(modal());
    EXPECT_TRUE(texts.contains("Was this you?"));
    EXPECT_TRUE(texts.contains("This password was reset by Sam on March 10."));
    EXPECT_TRUE(
        texts.contains("If that's right, continue with the new password. Your old one keeps working until "
                       "recently as a safety net."));
    png("changed-password-ask-light");
    ASSERT_TRUE(pressNamed(modal(), "Yes, continue"));
    ASSERT_TRUE(pressNamed(modal(), "Unlock everything"));
    EXPECT_EQ(countOf("POST", "/v1/auth/password-reset/accept"), 0u) << "nothing typed, nothing sent";

    http.on("POST", "/v1/auth/password-reset/accept",
            ScriptedAnswer::json(
                200, Value{{"token", "tok-n"}, {"user", {{"id", "u1"}, {"name", "Ada"}}}}.dump()));
    enterDashboardAfterwards();
    typeInto(modal(), "New password", "new password");
    png("changed-password-accept-light");
    ASSERT_TRUE(pressNamed(modal(), "Unlock everything"));
    ASSERT_TRUE(until([&] { return state->phase() == DeskPhase::ready; }));
}

TEST_F(ChangedPasswordTest, RefusedFreezeStaysAndBackClearsIt)
{
    refusedAsChanged(true);
    EXPECT_TRUE(shownTexts(modal()).contains(
        "This password was replaced on March 10, from this account's own signed-in app."));
    http.on("POST", "/v1/auth/password-reset/reject",
            ScriptedAnswer::json(409, R"({"detail":"Too late to freeze."})"));
    ASSERT_TRUE(pressNamed(modal(), "No, it wasn't me"));
    png("changed-password-freeze-light");
    ASSERT_TRUE(pressNamed(modal(), "Freeze the change"));
    auto* changed = dialog<PasswordChangedDialog>();
    ASSERT_TRUE(until([&] { return !changed->isBusy(); }));
    EXPECT_EQ(changed->phase(), PasswordChangedDialog::Phase::freeze);
    EXPECT_EQ(changed->error(), "Too late to freeze.");
    ASSERT_TRUE(pressNamed(modal(), "Back"));
    EXPECT_EQ(changed->phase(), PasswordChangedDialog::Phase::ask);
    EXPECT_FALSE(changed->error());
    ASSERT_TRUE(pressNamed(modal(), "Cancel"));
    settle();
    EXPECT_EQ(modal(), nullptr);
    EXPECT_EQ(state->phase(), DeskPhase::needsLogin);
}

TEST_F(ChangedPasswordTest, ProofFailureSendsNoPassword)
{
    refusedAsChanged();
    impostor = true;
    ASSERT_TRUE(pressNamed(modal(), "Yes, continue"));
    typeInto(modal(), "New password", "new password");
    ASSERT_TRUE(pressNamed(modal(), "Unlock everything"));
    auto* changed = dialog<PasswordChangedDialog>();
    ASSERT_TRUE(until([&] { return !changed->isBusy(); }));
    EXPECT_EQ(changed->error(), DesktopState::kImpostorText);
    EXPECT_EQ(countOf("POST", "/v1/auth/password-reset/accept"), 0u);
}

class RetiredTest : public AccountDialogsTest {};

TEST_F(RetiredTest, SaysWhenItMovedAndTakesOver)
{
    http.on("GET", "/v1/migration/status",
            ScriptedAnswer::json(200, R"({"retired_at":"2026-03-10T15:07:00Z"})"));
    onboarding({{"admin_exists", true}, {"onboarded", true}, {"retired", true}, {"server_build", 0}});
    makeState();
    ASSERT_TRUE(run(state->initialize()));
    ASSERT_EQ(state->phase(), DeskPhase::retired);
    showWindow();
    auto* retired = qobject_cast<RetiredView*>(view());
    ASSERT_TRUE(retired);
    ASSERT_TRUE(until([&] { return retired->subtitle().contains("March 10"); }));
    EXPECT_EQ(retired->subtitle(), RetiredView::explanation(" on March 10, 3:07 PM"));

    http.on("POST", "/v1/migration/reactivate",
            ScriptedAnswer::json(401, R"({"detail":"That password isn't right."})"));
    ASSERT_TRUE(pressNamed(window.get(), "Make this Mac the active server again\u2026"));
    ASSERT_TRUE(dialog<TakeOverDialog>());
    auto* takeOver = shownByName<Press>(modal(), "Take over on this Mac");
    EXPECT_FALSE(takeOver->hasAction()) << "inactive until something is typed";
    typeInto(modal(), "Password", "wrong");
    png("retired-take-over-light");
    ASSERT_TRUE(pressNamed(modal(), "Take over on this Mac"));
    ASSERT_TRUE(until([&] { return retired->error().has_value(); }));
    EXPECT_EQ(retired->error(), "That password isn't right.");
    EXPECT_FALSE(retired->isBusy());
}

TEST(AccountDialogWords, FriendlyDates)
{
    FakeClock clock;
    EXPECT_EQ(PasswordChangedDialog::friendlyDate("2026-03-05T10:00:00Z", clock), "March 5");
    EXPECT_EQ(PasswordChangedDialog::friendlyDate("", clock), "recently");
    EXPECT_EQ(PasswordChangedDialog::friendlyDate("yesterday", clock), "recently");
}

} // namespace
} // namespace oru::test

namespace oru::test {
namespace {

using DialogPictures = MainWindowTest;

TEST_F(DialogPictures, EveryDialogInLightAndDark)
{
    makeState();
    DesktopStateTestAccess::setUsers(
        *state, {loginUser("u1", "Ada Park", "admin", true), loginUser("u2", "Ben Park", "adult", false)});
    for (bool dark : {false, true}) {
        const QString mode = dark ? "-dark" : "-light";
        showWindow(dark);
        auto shoot = [&](const QString& name) {
            settle();
            ASSERT_NE(GlassModal::topIn(app->shell()), nullptr) << name.toStdString();
            png(name + mode);
            GlassModal::topIn(app->shell())->close(Value());
            settle();
        };
        setPhase(DeskPhase::needsLogin);
        detach(state->confirmQuitHook(), "test");
        shoot("dialog-quit");
        detach(askTakeOverPassword(view()), "test");
        shoot("dialog-take-over");
        detach(
            showRecoveryDialog(view(), {{true, "u1", "Ada Park"}, {false, "u2", "Ben Park"}}, *state, "u2"),
            "test");
        shoot("dialog-recovery-no-key");
        detach(showRecoveryDialog(view(), {{true, "u1", "Ada Park"}}, *state), "test");
        shoot("dialog-recovery");
        const OruPasswordChangedError changed("2026-03-10T15:07:00Z", "Sam Lee", "2026-03-17T15:07:00Z",
                                              false);
        detach(showPasswordChangedDialog(view(), *state, changed, "old", "u1", clock), "test");
        shoot("dialog-changed-password");
        state->showStoppingHook();
        settle();
        png("dialog-stopping" + mode);
        window.reset();
    }
}

} // namespace
} // namespace oru::test
