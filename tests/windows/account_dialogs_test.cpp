// The recovery and changed-password dialogs from the sign-in view, and the retired view's take-over.
#include "app/client/oru_family_records.h"
#include "app/client/oru_status_records.h"
#include "app/core/desktop_state.h"
#include "app/setup/account/password_changed_dialog.h"
#include "app/setup/account/recovery_dialog.h"
#include "app/shell/controls/btn_spinner.h"
#include "app/shell/controls/press.h"
#include "app/shell/focus/focus_ring.h"
#include "app/shell/glass/glass_modal.h"
#include "app/shell/look/oru_text.h"
#include "app/windows/retired_view.h"
#include "app/windows/sign_in_view.h"
#include "engine/detach.h"
#include "support/accessible_walk.h"
#include "support/picture_checks.h"
#include "window_fixture.h"

#include <QComboBox>
#include <QPushButton>

namespace oru::test {
namespace {

// Drives the recovery, changed-password and take-over dialogs through a main window against
// scripted server answers. A test scripts the answers first, then makes and initialises the state,
// shows the window and presses controls by their spoken names; the open dialog is reached as the
// content of the topmost modal. It is judged by its shown texts, its error and busy state, the
// requests recorded and the pictures drawn. An answer marked as held keeps a dialog busy until the
// test releases it. The picture tests at the end skip the server accounts and open the dialogs
// directly with detached calls.
const Value kAda = {
    {"id", "u1"}, {"name", "Ada Park"}, {"role", "admin"}, {"has_login", true}, {"has_recovery", true}};
// Ben can sign in but has no recovery key, so choosing him leads to the explanation instead of the
// recovery fields.
const Value kBen = {
    {"id", "u2"}, {"name", "Ben Park"}, {"role", "adult"}, {"has_login", true}, {"has_recovery", false}};

// Starts a test at the sign-in view with the accounts it asks for, and closes whatever dialogs are
// left when the test ends.
class AccountDialogsTest : public MainWindowTest {
protected:
    // The answers must be scripted before initialize() runs, because the phase it reaches depends
    // on them. A failed ASSERT in here ends only this helper, not the test that called it.
    void toSignIn(Value users, bool dark = false)
    {
        onboarding({{"admin_exists", true}, {"onboarded", true}, {"server_build", 0}});
        accounts(std::move(users));
        makeState();
        ASSERT_TRUE(run(state->initialize()));
        showWindow(dark);
        settle();
    }
    // Null when no dialog is open, and also once `app` is cleared, as the test that ends the
    // engine under a waiting dialog does before it drops its window.
    GlassModal* modal() const { return app ? GlassModal::topIn(app->shell()) : nullptr; }
    // A dialog left open would leave its waiting callers suspended for good: close it and let them finish.
    void TearDown() override
    {
        // A test may already have dropped its window, and then there is no shell left to look for
        // dialogs in.
        if (window)
            while (GlassModal* open = modal()) {
                // Only the topmost dialog is closed in each round; settling before the next look
                // lets its caller finish, and any dialog beneath it becomes the topmost.
                open->close(Value());
                settle();
            }
        settle();
    }
    // Null both when nothing is open and when the open dialog is of another kind, so one check
    // against null answers both questions.
    template <typename D> D* dialog() const
    {
        return modal() ? qobject_cast<D*>(modal()->content()) : nullptr;
    }
    // Needed by tests whose scripted answer signs the user in: they wait for the ready phase,
    // which follows the sign-in once the runtime is reported ready.
    void enterDashboardAfterwards() { adminStatus({{"runtime", {{"state", "ready"}}}}); }
};

TEST_F(AccountDialogsTest, RecoveryChecksItsFieldsInOrder)
{
    toSignIn(Value::array({kAda}));
    ASSERT_TRUE(pressNamed(window.get(), "Forgot password?"));
    auto* recovery = dialog<RecoveryDialog>();
    ASSERT_TRUE(recovery);
    EXPECT_EQ(recovery->findChild<QComboBox*>(), nullptr) << "one account: no choice";
    // Compares with the window's own focus widget, which is kept even while the window is not the
    // active one, so this test need not activate it.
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
    // Each row also breaks the rules after the one it names, where there are any, so the error
    // shows which check comes first. A blank code wins over the short and unequal passwords;
    // "seven77" has seven characters and wins over the mismatch; the last pair differs only in the
    // case of its final letter.
    const Case cases[] = {
        {"   ", "short", "other", "Enter your recovery code."},
        {"ORU-1", "seven77", "different", "Use a new password of at least 8 characters."},
        {"ORU-1", "long enough", "long enougH", "Those passwords don't match."},
    };
    // The last row stays in the fields after the loop. Both of its passwords have 11 characters,
    // which is the number of bullets expected below.
    for (const Case& c : cases) {
        // Every row starts from empty fields, so nothing of the row before can take part in its
        // check.
        for (const char* name : {"Recovery code", "New password", "Confirm new password"})
            shownByName<QLineEdit>(modal(), name)->clear();
        typeInto(modal(), "Recovery code", c.code);
        typeInto(modal(), "New password", c.password);
        typeInto(modal(), "Confirm new password", c.confirm);
        ASSERT_TRUE(pressNamed(modal(), "Reset & sign in"));
        EXPECT_EQ(recovery->error(), QString::fromUtf8(c.error));
    }
    // What was typed into the password fields shows only as bullets.
    for (const char* name : {"New password", "Confirm new password"})
        EXPECT_EQ(shownByName<QLineEdit>(modal(), name)->displayText(), QString(11, QChar(0x2022))) << name;
    // The minimum counts characters: four emoji are eight UTF-16 units but four characters.
    const std::pair<const char16_t*, const char*> lengths[] = {
        {u"\U0001F98A\U0001F98A\U0001F98A\U0001F98A", "Use a new password of at least 8 characters."},
        {u"\U0001F98A\U0001F98A\U0001F98A\U0001F98A1234", "Those passwords don't match."},
    };
    // The second row is four emoji and "1234": eight characters in twelve UTF-16 units. It passes
    // the length check and so stops at the next one, the comparison with "different".
    for (const auto& [password, error] : lengths) {
        shownByName<QLineEdit>(modal(), "New password")->setText(QString::fromUtf16(password));
        shownByName<QLineEdit>(modal(), "Confirm new password")->setText(QStringLiteral("different"));
        ASSERT_TRUE(pressNamed(modal(), "Reset & sign in"));
        EXPECT_EQ(recovery->error(), QString::fromUtf8(error));
    }
    // Every try above was stopped by the dialog's own checks, so the server never heard of any of
    // them.
    EXPECT_EQ(countOf("POST", "/v1/auth/recover"), 0u);
    ASSERT_TRUE(pressNamed(modal(), "Cancel"));
    settle();
    EXPECT_EQ(modal(), nullptr);
    EXPECT_EQ(state->phase(), DeskPhase::needsLogin);
}

// The fields' placeholders are their only labels: readable in either appearance, in their own words.
TEST_F(AccountDialogsTest, RecoveryPlaceholdersAreReadableInEitherAppearance)
{
    for (bool dark : {false, true}) {
        SCOPED_TRACE(dark ? "dark" : "light");
        // On the second pass this drops the light window before toSignIn() makes a new state and a
        // dark window; on the first pass there is nothing to drop.
        window.reset();
        toSignIn(Value::array({kAda}), dark);
        ASSERT_TRUE(pressNamed(window.get(), "Forgot password?"));
        ASSERT_NE(dialog<RecoveryDialog>(), nullptr);
        // No caret among the placeholders.
        findByName<QWidget>(modal(), "Cancel")->setFocus(Qt::TabFocusReason);
        png(dark ? "recovery-dialog-dark" : "recovery-dialog-placeholders-light");
        const QImage shot = window->grab().toImage();
        const std::pair<const char*, const char*> fields[] = {
            {"Recovery code", "ORU-XXXXX-XXXXX-XXXXX-XXXXX-XXXXX"},
            {"New password", "New password"},
            {"Confirm new password", "Confirm new password"}};
        for (const auto& [name, words] : fields) {
            auto* edit = shownByName<QLineEdit>(modal(), name);
            ASSERT_NE(edit, nullptr) << name;
            EXPECT_TRUE(edit->text().isEmpty());
            EXPECT_EQ(edit->placeholderText(), QString::fromUtf8(words));
            const QRect box(edit->mapTo(window.get(), QPoint(0, 0)), edit->size());
            // Four pixels come off each side to keep the field's border out of the measurement.
            // The ink is taken to be the pixel farthest from the commonest colour, so a strong
            // border would otherwise pass for the text.
            const MeasuredInk ink = measuredInk(shot, box.adjusted(4, 4, -4, -4));
            // 4.5 to 1 is WCAG's AA minimum for text of normal size.
            EXPECT_GE(ink.ratio, 4.5) << name << ": " << ink.ink.name().toStdString() << " on "
                                      << ink.background.name().toStdString();
        }
        // The dialog is closed while its window still exists, so that the caller waiting on it
        // finishes before the next pass replaces the window and the state.
        while (GlassModal* open = modal()) {
            open->close(Value());
            settle();
        }
    }
}

// By keys: Tab stays in the dialog, a standard button shows the accent ring when Tab reaches it, and Return
// presses it.
TEST_F(AccountDialogsTest, RecoveryDialogByKeysAlone)
{
    toSignIn(Value::array({kAda}));
    // QApplication::focusWidget() is null unless a window of the application is active, and the
    // steps below read the focus from there.
    QApplication::setActiveWindow(window.get());
    ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
    ASSERT_TRUE(pressNamed(window.get(), "Forgot password?"));
    ASSERT_TRUE(modal());
    const QList<QWidget*> cycle = tabCycle(window.get());
    ASSERT_FALSE(cycle.isEmpty());
    // The walk starts from the whole window, so a stop in the sign-in view behind the dialog would
    // show up here as a widget outside the modal.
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

// Escape is the dialog's Cancel wherever the keys are in it, as in every other dialog; a tap beside it still
// leaves it open, and while it works Escape does nothing, like its disabled Cancel.
TEST_F(AccountDialogsTest, EscapeCancelsTheRecoveryDialogUnlessItIsWorking)
{
    // The second account is what brings the "Account" picker into the dialog; with one account
    // there is no picker, and the last round of the loop would find no target.
    toSignIn(Value::array(
        {kAda, {{"id", "u3"}, {"name", "Cy Park"}, {"has_login", true}, {"has_recovery", true}}}));
    QApplication::setActiveWindow(window.get());
    ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
    for (const char* keysOn : {"Recovery code", "Confirm new password", "Cancel", "Account"}) {
        SCOPED_TRACE(keysOn);
        ASSERT_TRUE(pressNamed(window.get(), "Forgot password?"));
        ASSERT_NE(dialog<RecoveryDialog>(), nullptr);
        // A tap on the barrier beside the card leaves it open.
        QTest::mouseClick(modal(), Qt::LeftButton, {}, QPoint(2, 2));
        settle();
        ASSERT_NE(dialog<RecoveryDialog>(), nullptr);
        typeInto(modal(), "Recovery code", "ORU-1");
        QWidget* target = findByName<QWidget>(modal(), keysOn);
        ASSERT_NE(target, nullptr);
        target->setFocus(Qt::TabFocusReason);
        // The key goes to the widget that really holds the focus, as a pressed key would, rather
        // than straight to the target.
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
        settle();
        EXPECT_EQ(modal(), nullptr);
        EXPECT_EQ(state->phase(), DeskPhase::needsLogin);
    }
    EXPECT_EQ(countOf("POST", "/v1/auth/recover"), 0u) << "cancelling sends nothing";

    // The answer is held back so the dialog stays at work while Escape is tried. It is a refusal,
    // so once released it leaves the dialog open with an error, and the second Escape has
    // something to close.
    ScriptedAnswer held = ScriptedAnswer::json(401, R"({"detail":"That code isn't right."})");
    held.hold = true;
    http.on("POST", "/v1/auth/recover", held);
    ASSERT_TRUE(pressNamed(window.get(), "Forgot password?"));
    auto* recovery = dialog<RecoveryDialog>();
    ASSERT_NE(recovery, nullptr);
    typeInto(modal(), "Recovery code", "ORU-1");
    typeInto(modal(), "New password", "long enough");
    typeInto(modal(), "Confirm new password", "long enough");
    QTest::keyClick(shownByName<QLineEdit>(modal(), "Confirm new password"), Qt::Key_Return);
    ASSERT_TRUE(until([&] { return countOf("POST", "/v1/auth/recover") == 1; }));
    ASSERT_TRUE(recovery->isBusy());
    // While the dialog works its controls may be disabled, and a disabled widget loses the focus.
    // With no focus widget the key is sent to the modal itself.
    QTest::keyClick(QApplication::focusWidget() ? QApplication::focusWidget() : modal(), Qt::Key_Escape);
    http.release();
    ASSERT_TRUE(until([&] { return !recovery->isBusy(); }));
    // The same pointer shows that the dialog stayed open all along, not merely that some recovery
    // dialog is open now.
    EXPECT_EQ(dialog<RecoveryDialog>(), recovery) << "Escape while working closed the dialog";
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
    settle();
    EXPECT_EQ(modal(), nullptr);
}

// Follows a recovery from the typed fields to the dashboard, submitting with Return in the last
// field instead of the button.
TEST_F(AccountDialogsTest, RecoverySignsInWithTheTrimmedCode)
{
    toSignIn(Value::array({kAda}));
    http.on("POST", "/v1/auth/recover",
            ScriptedAnswer::json(
                200, Value{{"token", "tok-r"}, {"user", {{"id", "u1"}, {"name", "Ada"}}}}.dump()));
    enterDashboardAfterwards();
    ASSERT_TRUE(pressNamed(window.get(), "Forgot password?"));
    // The code and the password are both typed with spaces around them, because the two are
    // treated differently when they are sent.
    typeInto(modal(), "Recovery code", "  ORU-AAAAA-BBBBB  ");
    typeInto(modal(), "New password", " new pass ");
    typeInto(modal(), "Confirm new password", " new pass ");
    QTest::keyClick(shownByName<QLineEdit>(modal(), "Confirm new password"), Qt::Key_Return);
    ASSERT_TRUE(until([&] { return state->phase() == DeskPhase::ready; }));
    const auto sent = parseJson(QByteArray::fromStdString(http.requests().at(0).body));
    // The recovery call is picked out by its path, since starting up and signing in make requests
    // of their own.
    for (const RecordedRequest& r : http.requests())
        if (r.path == "/v1/auth/recover") {
            const auto body = parseJson(QByteArray::fromStdString(r.body));
            // "  ORU-AAAAA-BBBBB  " arrives without its spaces, but the password keeps them, as
            // they are part of what the user chose. The user id is that of the only account,
            // though nobody picked it.
            EXPECT_EQ(textOf(member(*body, "code")), "ORU-AAAAA-BBBBB");
            EXPECT_EQ(textOf(member(*body, "new_password")), " new pass ");
            EXPECT_EQ(textOf(member(*body, "user_id")), "u1");
        }
    settle();
    EXPECT_EQ(view()->accessibleName(), "Dashboard");
}

// A busy button shows the kit's loader in place of its label, at the label's width.
void expectLoaderOnly(QPushButton* button, bool busy)
{
    // A button without a spinner counts the same as one whose spinner is hidden, so an idle button
    // passes either way. The label must be empty while busy; an ellipsis in its place is refused
    // in both states.
    ASSERT_TRUE(button);
    auto* spinner = button->findChild<BtnSpinner*>();
    EXPECT_EQ(spinner && spinner->isVisibleTo(button), busy);
    EXPECT_EQ(button->text().isEmpty(), busy) << button->text().toStdString();
    EXPECT_NE(button->text(), QStringLiteral("\u2026"));
    EXPECT_EQ(button->isEnabled(), !busy);
}

// Looks at the button before, during and after a held request, and expects its label back together
// with the server's refusal.
TEST_F(AccountDialogsTest, RecoveryShowsTheLoaderWhileItWorks)
{
    toSignIn(Value::array({kAda}));
    ScriptedAnswer held = ScriptedAnswer::json(401, R"({"detail":"That code isn't right."})");
    held.hold = true;
    http.on("POST", "/v1/auth/recover", held);
    ASSERT_TRUE(pressNamed(window.get(), "Forgot password?"));
    auto* recovery = dialog<RecoveryDialog>();
    ASSERT_TRUE(recovery);
    auto* reset = shownByName<QPushButton>(modal(), "Reset & sign in");
    // Taken while the label still stands, as the measure for the busy button. The settle() before
    // the comparison gives the layout its chance to shrink it.
    const int width = reset->width();
    typeInto(modal(), "Recovery code", "ORU-1");
    typeInto(modal(), "New password", "long enough");
    typeInto(modal(), "Confirm new password", "long enough");
    ASSERT_TRUE(pressNamed(modal(), "Reset & sign in"));
    ASSERT_TRUE(until([&] { return countOf("POST", "/v1/auth/recover") == 1; }));
    EXPECT_TRUE(recovery->isBusy());
    expectLoaderOnly(reset, true);
    settle();
    EXPECT_GE(reset->width(), width) << "the button keeps its size";
    png("recovery-dialog-busy-light");
    http.release();
    ASSERT_TRUE(until([&] { return !recovery->isBusy(); }));
    expectLoaderOnly(reset, false);
    // The doubled ampersand is how Qt writes a literal one in a button's text; a single one would
    // mark a shortcut letter. The spoken name used to find the button has just one.
    EXPECT_EQ(reset->text(), "Reset && sign in");
    EXPECT_EQ(recovery->error(), "That code isn't right.");
}

TEST_F(AccountDialogsTest, RecoveryWithoutAKeyExplainsAndCannotReset)
{
    toSignIn(Value::array({kAda, kBen}));
    // Choosing Ben in the sign-in view first makes the dialog open on his account, the one without
    // a key.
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
    // A name of nothing but spaces has no first word, so the general wording takes its place.
    EXPECT_EQ(RecoveryDialog::firstNameOf("   "), "This account");
}

TEST_F(AccountDialogsTest, RecoveryProofFailureSendsNothing)
{
    toSignIn(Value::array({kAda}));
    ASSERT_TRUE(pressNamed(window.get(), "Forgot password?"));
    // Set only after the sign-in view is up, so that starting goes through and only the dialog's
    // own check of the server fails. Neither the code nor the new password may leave after that.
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

// Every place that shows a person's first name cuts it at the same white space, Unicode's included.
TEST(FirstNames, EveryPlaceCutsAtAnyWhiteSpace)
{
    const FakeClock clock;
    // The names are UTF-16 literals, so each unusual space reaches the code as exactly the
    // character written. The joiner row is the counter-example: U+200D is invisible but not white
    // space, so that name stays whole.
    const struct {
        const char16_t* name;
        const char16_t* first;
    } cases[] = {
        {u"  Ann   Lee ", u"Ann"},    {u"Bo\u00a0Jo", u"Bo"}, // no-break space
        {u"Bo\u2003Jo", u"Bo"},                               // em space
        {u"\u3000Bo\u3000Jo", u"Bo"},                         // ideographic space, leading too
        {u"Bo\u2028Jo", u"Bo"},                               // line separator
        {u"Bo\u2029Jo", u"Bo"},                               // paragraph separator
        {u"Bo\u0085Jo", u"Bo"},                               // next line
        {u"Bo\tJo", u"Bo"},           {u"Zo\u00eb\u200dJo", u"Zo\u00eb\u200dJo"}, // a joiner is not a space
        {u"\u00a0\u2003", u""},
    };
    // Each name goes through five places that cut it. "  Ann   Lee " must give "Ann" in all of
    // them, so leading space is skipped and the cut falls at the next space.
    for (const auto& c : cases) {
        const QString name = QString::fromUtf16(c.name);
        const QString first = QString::fromUtf16(c.first);
        SCOPED_TRACE(name.toStdString());
        LoginUser user;
        user.name = name;
        EXPECT_EQ(user.firstName(), first);
        OruMember member;
        member.name = name;
        EXPECT_EQ(member.firstName(), first);
        // The last row is white space only and leaves an empty first name. The user and the member
        // return it as it is, while the device label falls back to "A device" and the recovery
        // dialog to "This account".
        EXPECT_EQ(OruDeviceNeedingUpdate::labelFor(QString(), name),
                  first.isEmpty() ? QStringLiteral("A device") : first + QStringLiteral("\u2019s device"));
        EXPECT_EQ(RecoveryDialog::firstNameOf(name),
                  first.isEmpty() ? QStringLiteral("This account") : first);
        const OruPasswordChangedError changed(QStringLiteral("2026-03-10T15:07:00Z"), name, QString(), false);
        EXPECT_EQ(PasswordChangedDialog::headline(changed, clock),
                  QStringLiteral("This password was reset by ") + first + QStringLiteral(" on March 10."));
    }
}

// Starts each test with the changed-password dialog open, reached by a refused sign-in as a user
// would reach it.
class ChangedPasswordTest : public AccountDialogsTest {
protected:
    // `self` says whether the account's own signed-in app made the change; the dialog then words
    // its headline without a name.
    void refusedAsChanged(bool self = false)
    {
        toSignIn(Value::array({kAda}));
        // The refusal carries a structured detail instead of a plain sentence, and its code is
        // what brings up the dialog in place of an error line. The expiry is deliberately no date,
        // so that the wording for an unreadable one is tested too.
        const Value detail = {{"code", "password_changed"},
                              {"changed_at", "2026-03-10T15:07:00Z"},
                              {"changed_by", "Sam Lee"},
                              {"expires_at", "not a date"},
                              {"self_change", self}};
        http.on("POST", "/v1/auth/login", ScriptedAnswer::json(401, Value{{"detail", detail}}.dump()));
        typeInto(window.get(), "Password", "old password");
        ASSERT_TRUE(pressNamed(window.get(), "Sign in"));
        // The dialog opens only after the server's answer has come back. If it never does, the
        // message gives the sign-in view's error and the number of sign-in calls, which tells a
        // request never sent from one answered otherwise.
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
    // The "recently" comes from the unreadable expiry "not a date": friendlyDate() gives that word
    // for anything it cannot read as a date, and the sentence is built around it.
    EXPECT_TRUE(
        texts.contains("If that's right, continue with the new password. Your old one keeps working until "
                       "recently as a safety net."));
    png("changed-password-ask-light");
    ASSERT_TRUE(pressNamed(modal(), "Yes, continue"));
    // Pressed with the password field still empty, before any answer is scripted for the call: the
    // dialog has to stop this by itself.
    ASSERT_TRUE(pressNamed(modal(), "Unlock everything"));
    EXPECT_EQ(countOf("POST", "/v1/auth/password-reset/accept"), 0u) << "nothing typed, nothing sent";

    http.on("POST", "/v1/auth/password-reset/accept",
            ScriptedAnswer::json(
                200, Value{{"token", "tok-n"}, {"user", {{"id", "u1"}, {"name", "Ada"}}}}.dump()));
    enterDashboardAfterwards();
    typeInto(modal(), "New password", "new password");
    // One bullet for each of the 12 characters of "new password".
    EXPECT_EQ(shownByName<QLineEdit>(modal(), "New password")->displayText(), QString(12, QChar(0x2022)));
    png("changed-password-accept-light");
    ASSERT_TRUE(pressNamed(modal(), "Unlock everything"));
    ASSERT_TRUE(until([&] { return state->phase() == DeskPhase::ready; }));
}

TEST_F(ChangedPasswordTest, EscapeCancelsIt)
{
    refusedAsChanged();
    QApplication::setActiveWindow(window.get());
    ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
    // The focus is put on a button inside the dialog, so Escape is tried from there and not from a
    // text field.
    ASSERT_TRUE(tabTo(window.get(), "Yes, continue"));
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
    settle();
    EXPECT_EQ(modal(), nullptr);
    EXPECT_EQ(countOf("POST", "/v1/auth/password-reset/accept"), 0u);
}

// A refused freeze must leave the user on the same step with the server's reason in view; going
// back then starts the question afresh without it.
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
    // The dialog may be examined through this pointer because a refusal does not close it; only
    // the Cancel at the end does.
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

// The first try is refused at once to leave an error behind. The second is held, which keeps open
// the moment between the press and the answer in which that error must already be gone.
TEST_F(ChangedPasswordTest, TheNextTryClearsTheLastErrorAndShowsTheLoader)
{
    refusedAsChanged();
    ASSERT_TRUE(pressNamed(modal(), "Yes, continue"));
    http.on("POST", "/v1/auth/password-reset/accept",
            ScriptedAnswer::json(401, R"({"detail":"That password isn't right."})"));
    typeInto(modal(), "New password", "new password");
    ASSERT_TRUE(pressNamed(modal(), "Unlock everything"));
    auto* changed = dialog<PasswordChangedDialog>();
    ASSERT_TRUE(until([&] { return !changed->isBusy(); }));
    ASSERT_EQ(changed->error(), "That password isn't right.");

    ScriptedAnswer held = ScriptedAnswer::json(401, R"({"detail":"Still not right."})");
    held.hold = true;
    // Scripting the same path again puts the held answer in place of the first refusal, so the
    // next press gets this one.
    http.on("POST", "/v1/auth/password-reset/accept", held);
    ASSERT_TRUE(pressNamed(modal(), "Unlock everything"));
    // The count includes the first try, so two means that the second request has reached the
    // server and is waiting there.
    ASSERT_TRUE(until([&] { return countOf("POST", "/v1/auth/password-reset/accept") == 2; }));
    EXPECT_FALSE(changed->error());
    EXPECT_FALSE(shownTexts(modal()).contains("That password isn't right.")) << "the old error is gone";
    expectLoaderOnly(shownByName<QPushButton>(modal(), "Unlock everything"), true);
    png("changed-password-busy-light");
    http.release();
    ASSERT_TRUE(until([&] { return !changed->isBusy(); }));
    EXPECT_EQ(changed->error(), "Still not right.");
    expectLoaderOnly(shownByName<QPushButton>(modal(), "Unlock everything"), false);
}

// The new password must not be sent to a server that fails to prove itself, even though the dialog
// was opened by an answer received before.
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

// The engine ends while the dialog waits on the server: its window goes first, then the server client cancels
// its calls. Nothing of the dialog may run after that (the sanitizers watch), and the cancel is not shown.
TEST_F(ChangedPasswordTest, AnEngineEndingWhileTheDialogWaitsTouchesNothingOfIt)
{
    // The two presses that lead from the opened dialog to its request: the first chooses a step,
    // the second sends.
    struct Case {
        const char* name;
        const char* path;
        std::vector<const char*> presses;
    };
    const Case cases[] = {
        {"accept", "/v1/auth/password-reset/accept", {"Yes, continue", "Unlock everything"}},
        {"freeze", "/v1/auth/password-reset/reject", {"No, it wasn't me", "Freeze the change"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        refusedAsChanged();
        ScriptedAnswer held = ScriptedAnswer::json(200, "{}");
        held.hold = true;
        http.on("POST", c.path, held);
        ASSERT_TRUE(pressNamed(modal(), c.presses[0]));
        // Only the accept step needs a password. The comparison goes through std::string because
        // two plain C strings would be compared by address.
        if (c.presses[0] == std::string("Yes, continue"))
            typeInto(modal(), "New password", "new password");
        ASSERT_TRUE(pressNamed(modal(), c.presses[1]));
        // The request has to be waiting at the server before anything is taken down, or the cancel
        // would have no call to reach.
        ASSERT_TRUE(until([&] { return countOf("POST", c.path) == 1; }));
        // The order matters here: the window with its dialog goes first, the transport then
        // cancels the held call, and the bridge and the state follow. Settling in between runs the
        // callers that were woken, which is when a touch of the dead dialog would be caught. The
        // next round builds everything anew.
        app = nullptr;
        window.reset();
        settle();
        state->client().transport().shutdown();
        settle();
        bridge.reset();
        state.reset();
        settle();
    }
}

class RetiredTest : public AccountDialogsTest {};

TEST_F(RetiredTest, SaysWhenItMovedAndTakesOver)
{
    http.on("GET", "/v1/migration/status",
            ScriptedAnswer::json(200, R"({"retired_at":"2026-03-10T15:07:00Z"})"));
    // The retired flag is what makes initialize() end in the retired phase instead of asking for a
    // sign-in.
    onboarding({{"admin_exists", true}, {"onboarded", true}, {"retired", true}, {"server_build", 0}});
    makeState();
    ASSERT_TRUE(run(state->initialize()));
    ASSERT_EQ(state->phase(), DeskPhase::retired);
    showWindow();
    auto* retired = qobject_cast<RetiredView*>(view());
    ASSERT_TRUE(retired);
    // The view is shown before the time of the move is known, so the date is waited for.
    ASSERT_TRUE(until([&] { return retired->subtitle().contains("March 10"); }));
    // 15:07 UTC is written as 3:07 PM on the same day, so the expected text holds only where no
    // other time zone shifts it.
    EXPECT_EQ(retired->subtitle(), RetiredView::explanation(" on March 10, 3:07 PM"));

    http.on("POST", "/v1/migration/reactivate",
            ScriptedAnswer::json(401, R"({"detail":"That password isn't right."})"));
    ASSERT_TRUE(pressNamed(window.get(), "Make this Mac the active server again\u2026"));
    ASSERT_TRUE(dialog<TakeOverDialog>());
    auto* takeOver = shownByName<Press>(modal(), "Take over on this Mac");
    // This control shows that it is inactive by having no action, so that is asked instead of
    // whether it is enabled.
    EXPECT_FALSE(takeOver->hasAction()) << "inactive until something is typed";
    typeInto(modal(), "Password", "wrong");
    png("retired-take-over-light");
    ASSERT_TRUE(pressNamed(modal(), "Take over on this Mac"));
    // The refusal appears on the retired view and not in the dialog: the dialog only asks for the
    // password, and the view makes the call.
    ASSERT_TRUE(until([&] { return retired->error().has_value(); }));
    EXPECT_EQ(retired->error(), "That password isn't right.");
    EXPECT_FALSE(retired->isBusy());
}

// The day is written without a leading zero, so "2026-03-05" gives "March 5". An empty text and a
// word that is no date both give "recently" and not an error.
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

// Opens the dialogs one after another in the same window, once in each appearance, and checks that
// each picture fits the appearance it was drawn in.
TEST_F(DialogPictures, EveryDialogInLightAndDark)
{
    makeState();
    // The accounts are put straight into the state, so no server answer and no sign-in is needed
    // before the dialogs open.
    DesktopStateTestAccess::setUsers(
        *state, {loginUser("u1", "Ada Park", "admin", true), loginUser("u2", "Ben Park", "adult", false)});
    for (bool dark : {false, true}) {
        const QString mode = dark ? "-dark" : "-light";
        showWindow(dark);
        // Expects one dialog to have been opened just before. Closing it after the picture lets
        // its detached caller finish and keeps it from being taken for the next dialog.
        auto shoot = [&](const QString& name) {
            settle();
            ASSERT_NE(GlassModal::topIn(app->shell()), nullptr) << name.toStdString();
            expectPictureIn(png(name + mode), dark);
            GlassModal::topIn(app->shell())->close(Value());
            settle();
        };
        setPhase(DeskPhase::needsLogin);
        // Such a call ends only when its dialog is answered, so waiting for it here would never
        // return. Detached, it goes on by itself while the dialog is photographed.
        detach(state->confirmQuitHook(), "test");
        shoot("dialog-quit");
        detach(askTakeOverPassword(view()), "test");
        shoot("dialog-take-over");
        // Each account is given as whether it has a key, its id and its name. Starting on "u2",
        // which has none, shows the explanation; the next call, with one account that has a key,
        // shows the fields.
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
        // Photographed without shoot(), which would close it: this one stays open and goes with
        // the window at the end of the round.
        state->showStoppingHook();
        settle();
        expectPictureIn(png("dialog-stopping" + mode), dark);
        window.reset();
    }
}

// The account picker of the recovery dialog is drawn in the window's appearance, not the platform's light
// box.
TEST_F(DialogPictures, TheRecoveryAccountPickerFollowsTheAppearance)
{
    makeState();
    DesktopStateTestAccess::setUsers(
        *state, {loginUser("u1", "Ada Park", "admin", true), loginUser("u2", "Ben Park", "adult", true)});
    for (bool dark : {false, true}) {
        SCOPED_TRACE(dark ? "dark" : "light");
        showWindow(dark);
        setPhase(DeskPhase::needsLogin);
        // Opens on the second account, so the picker shows a name and the point measured below has
        // to keep clear of it.
        detach(showRecoveryDialog(view(), {{true, "u1", "Ada Park"}, {true, "u2", "Ben Park"}}, *state, "u2"),
               "test");
        settle();
        GlassModal* dialog = GlassModal::topIn(app->shell());
        ASSERT_NE(dialog, nullptr);
        auto* picker = dialog->findChild<QComboBox*>();
        ASSERT_NE(picker, nullptr);
        // Inside the border, left of the name: the box's own fill over the dialog, as the window shows it.
        const QImage drawn = window->grab().toImage();
        // The point is worked out in the window's logical pixels, but the picture is in device
        // pixels. At a ratio of 2, the point (100, 50) is found at (200, 100).
        const QPoint inside =
            picker->mapTo(window.get(), QPoint(4, picker->height() / 2)) * drawn.devicePixelRatio();
        const QColor fill = drawn.pixelColor(inside);
        // One comparison serves both appearances: the fill must be darker than half in dark and
        // must not be in light.
        EXPECT_EQ(fill.lightnessF() < 0.5, dark) << fill.name().toStdString();
        GlassModal::topIn(app->shell())->close(Value());
        settle();
        window.reset();
    }
}

// With several accounts and none chosen yet the picker shows no choice and no words of its own, and its
// arrow sits inside the rounded field: the field's left and right edges are drawn alike.
TEST_F(DialogPictures, TheRecoveryAccountPickerShowsNoChoiceInsideItsRoundedField)
{
    makeState();
    DesktopStateTestAccess::setUsers(*state, {loginUser("u1", "Ada Park", "admin", true),
                                              loginUser("u2", "Ben Park", "adult", true),
                                              loginUser("u3", "Cy Park", "adult", true)});
    for (bool dark : {false, true}) {
        SCOPED_TRACE(dark ? "dark" : "light");
        showWindow(dark);
        setPhase(DeskPhase::needsLogin);
        // No starting account is passed, and with three to choose from the dialog must not pick
        // one by itself.
        detach(showRecoveryDialog(
                   view(), {{true, "u1", "Ada Park"}, {true, "u2", "Ben Park"}, {true, "u3", "Cy Park"}},
                   *state),
               "test");
        settle();
        GlassModal* dialog = GlassModal::topIn(app->shell());
        ASSERT_NE(dialog, nullptr);
        auto* picker = dialog->findChild<QComboBox*>();
        ASSERT_NE(picker, nullptr);
        // Minus one is Qt's index for a combo box with nothing selected.
        EXPECT_EQ(picker->currentIndex(), -1);
        png(QStringLiteral("dialog-recovery-picker") + (dark ? "-dark" : "-light"));
        const QImage drawn = picker->grab().toImage();
        const qreal ratio = drawn.devicePixelRatio();
        // Takes logical coordinates within the picker and scales them to the picture, so the
        // positions below hold on any screen density.
        auto at = [&](int x, int y) { return drawn.pixelColor(QPoint(x, y) * ratio); };
        const int w = picker->width();
        const int h = picker->height();
        // Where a name would stand: the field's own fill and nothing on it.
        const QColor fill = at(16, h / 2);
        // The last 40 pixels are left out because the arrow is drawn there. With a width of 300
        // the scan runs from x 16 to x 259, and a single pixel off the fill colour counts as
        // writing.
        for (int x = 16; x < w - 40; ++x)
            ASSERT_EQ(at(x, h / 2), fill) << "something is written at x " << x;
        // The border, the corners and the ground outside them, mirrored left and right.
        const std::vector<QPoint> edges = {{0, 0},     {1, 0},     {0, 1},     {0, h / 3}, {1, h / 2},
                                           {2, h / 2}, {3, h / 2}, {0, h - 1}, {1, h - 1}};
        // Each point is compared with its mirror image: in a picker 300 wide, x 0 is set against x
        // 299 and x 3 against x 296. An arrow box reaching over the right edge would make the two
        // sides differ.
        for (const QPoint& p : edges) {
            const QColor left = at(p.x(), p.y());
            const QColor right = at(w - 1 - p.x(), p.y());
            // The differences of the four channels are added up, and a total of 12 leaves room for
            // slight differences in smoothing. Three in each channel still passes; one more in any
            // of them does not.
            EXPECT_LE(std::abs(left.red() - right.red()) + std::abs(left.green() - right.green()) +
                          std::abs(left.blue() - right.blue()) + std::abs(left.alpha() - right.alpha()),
                      12)
                << "x " << p.x() << " y " << p.y() << ": " << left.name(QColor::HexArgb).toStdString()
                << " / " << right.name(QColor::HexArgb).toStdString();
        }
        GlassModal::topIn(app->shell())->close(Value());
        settle();
        window.reset();
    }
}

} // namespace
} // namespace oru::test
