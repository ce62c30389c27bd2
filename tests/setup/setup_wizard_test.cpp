#include "app/core/desktop_state.h"
#include "app/markdown/markdown_chip.h"
#include "app/markdown/markdown_lite.h"
#include "app/setup/file_vault_nudge.h"
#include "app/shell/glass/glass_modal.h"
#include "app/shell/glass/overlay_layer.h"
#include "app/shell/layout/foot_fade.h"
#include "app/shell/rows/done_row.h"
#include "setup/wizard_fixture.h"
#include "support/accessible_walk.h"
#include "support/view_check.h"

#include <QGraphicsOpacityEffect>
#include <QScrollArea>
#include <QVBoxLayout>
#include <gtest/gtest.h>

namespace {

using namespace oru;
using namespace oru::test;

LoginUser account(const char* id)
{
    LoginUser u;
    u.id = QString::fromLatin1(id);
    u.name = u.id;
    u.hasLogin = true;
    return u;
}

OruModelInfo modelWithActive(const QString& active)
{
    OruModelInfo m;
    m.activeTier = active;
    OruModelTier t;
    t.tier = QStringLiteral("mid");
    t.displayName = QStringLiteral("Oru Medium");
    m.tiers = {t};
    return m;
}

// --- bootstrap ---------------------------------------------------------------------------------------------

class Bootstrap : public WizardTest {};

TEST_F(Bootstrap, FlagsAndAnswersPickTheWayAndTheFirstStep)
{
    struct Case {
        const char* name;
        bool restore, onboarding;
        int users;
        std::optional<OruModelInfo> model;
        Step step;
        bool restored, selected, modelReady;
        std::map<QString, int> calls;
    };
    const Case cases[] = {
        {"restore wins over resume",
         true,
         true,
         1,
         std::nullopt,
         Step::login,
         true,
         true,
         false,
         {{"loginUsers", 1}, {"onboardingHardware", 1}, {"modelInfo", 0}, {"legalDocs", 0}}},
        {"restored with two accounts: the person chooses",
         true,
         false,
         2,
         std::nullopt,
         Step::login,
         true,
         false,
         false,
         {{"loginUsers", 1}, {"onboardingHardware", 1}}},
        {"resume with an active model",
         false,
         true,
         0,
         modelWithActive("mid"),
         Step::phone,
         false,
         false,
         true,
         {{"modelInfo", 1}, {"onboardingHardware", 0}, {"legalDocs", 0}}},
        {"resume without a model state",
         false,
         true,
         0,
         std::nullopt,
         Step::phone,
         false,
         false,
         false,
         {{"modelInfo", 1}, {"onboardingHardware", 0}}},
        {"resume with no active tier",
         false,
         true,
         0,
         modelWithActive(""),
         Step::phone,
         false,
         false,
         false,
         {{"modelInfo", 1}}},
        {"new household",
         false,
         false,
         0,
         std::nullopt,
         Step::welcome,
         false,
         false,
         false,
         {{"legalDocs", 1}, {"onboardingHardware", 1}, {"homeEncryption", 1}, {"loginUsers", 0}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        script = std::make_shared<SetupScript>();
        script->restorePending = c.restore;
        script->needsOnboarding = c.onboarding;
        for (int i = 0; i < c.users; ++i)
            script->users.push_back(account(i == 0 ? "ada" : "bo"));
        script->model = c.model;
        openReady();
        EXPECT_EQ(wizard->state().step, c.step);
        EXPECT_EQ(wizard->state().restored, c.restored);
        EXPECT_EQ(wizard->state().selectedUser.has_value(), c.selected);
        EXPECT_EQ(wizard->state().modelReady, c.modelReady);
        for (const auto& [method, count] : c.calls)
            EXPECT_EQ(script->count(method), count) << method.toStdString();
        if (c.onboarding && !c.restore) {
            EXPECT_TRUE(wizard->state().pullStarted);
        }
        win.reset();
    }
}

TEST_F(Bootstrap, ShowsTheStartingViewUntilTheHardwareReportArrives)
{
    script->hold("onboardingHardware");
    script->hardware = {{"filevault_on", true}};
    open();
    ASSERT_TRUE(QTest::qWaitFor([&] { return script->count("onboardingHardware") == 1; }, 2000));
    EXPECT_FALSE(wizard->state().ready);
    EXPECT_TRUE(says("Starting Oru"));
    EXPECT_FALSE(wizard->dots()->isVisible());
    EXPECT_FALSE(button("Set up a new Oru"));

    script->release("onboardingHardware");
    ASSERT_TRUE(QTest::qWaitFor([&] { return wizard->state().ready; }, 2000));
    EXPECT_TRUE(says("Welcome to Oru"));
    EXPECT_TRUE(wizard->dots()->isVisible());
    EXPECT_EQ(wizard->dots()->accessibleName(), QStringLiteral("Step 1 of 6"));
    // The step's card fades out at the foot only: no opacity effect over the whole of it.
    auto* scroll = wizard->findChild<QScrollArea*>();
    ASSERT_NE(scroll, nullptr);
    EXPECT_EQ(qobject_cast<QGraphicsOpacityEffect*>(scroll->viewport()->graphicsEffect()), nullptr);
    EXPECT_NE(dynamic_cast<FootFade*>(scroll->viewport()->graphicsEffect()), nullptr);
}

TEST_F(Bootstrap, ThisPlatformsDiskCheckDecidesTheEncryptionFlag)
{
    struct Case {
        DiskEncryption disk;
        std::optional<bool> flag;
    };
    for (const Case& c : {Case{DiskEncryption::off, false}, Case{DiskEncryption::on, true},
                          Case{DiskEncryption::unknown, std::nullopt}}) {
        script = std::make_shared<SetupScript>();
        script->hardware = {{"filevault_on", true}, {"machine", "Desk"}};
        script->disk = c.disk;
        openReady();
        ASSERT_TRUE(QTest::qWaitFor([&] { return script->count("homeEncryption") == 1; }, 2000));
        QTest::qWait(0);
        const Value& flag = member(wizard->state().hardware, "filevault_on");
        if (c.flag) {
            EXPECT_EQ(flag, Value(*c.flag));
        } else {
            EXPECT_TRUE(flag.is_null()) << "unknown removes the server's guess";
        }
        EXPECT_EQ(member(wizard->state().hardware, "machine"), Value("Desk"));
        win.reset();
    }
}

TEST_F(Bootstrap, TheRequirementsNoteListsProblemsAndNeverBlocks)
{
    script->hardware = {{"requirements", {{"problems", {"Only 8 GB of memory", "  "}}}}};
    openReady();
    EXPECT_TRUE(says("Before you start"));
    EXPECT_TRUE(says("Only 8 GB of memory"));
    EXPECT_TRUE(says("You can still continue, but Oru may not work well on this Mac."));
    click("Set up a new Oru");
    EXPECT_TRUE(reaches(Step::privacy));
}

// --- privacy -----------------------------------------------------------------------------------------------

class PrivacyStep : public WizardTest {
protected:
    void SetUp() override
    {
        openReady();
        click("Set up a new Oru");
        ASSERT_TRUE(QTest::qWaitFor([&] { return bool(button("Continue")); }, 2000));
    }
    QCheckBox* agreeBox() { return box("I agree to the Terms of Service and Privacy Policy"); }
};

TEST_F(PrivacyStep, ContinueWaitsForTheAgreementAndSendsNothingBefore)
{
    EXPECT_FALSE(button("Continue")->isEnabled());
    EXPECT_EQ(script->count("confirmRealServer"), 0);
    QCheckBox* counting = box("Help make Oru better");
    ASSERT_TRUE(counting);
    EXPECT_TRUE(counting->isChecked());
    counting->click();
    EXPECT_FALSE(wizard->state().usageCounting);
    EXPECT_FALSE(button("Continue")->isEnabled()) << "counting alone is no agreement";

    agreeBox()->click();
    ASSERT_TRUE(agreeBox()->isChecked());
    ASSERT_TRUE(button("Continue")->isEnabled());
    click("Continue");
    ASSERT_TRUE(reaches(Step::account));
    ASSERT_EQ(script->accepted.size(), 1u);
    EXPECT_EQ(script->accepted[0], std::make_pair(qint64(3), false)) << "policy version 3, counting off";
}

// A screen reader leaves the step by accessible actions alone, a keyboard user by keys alone; the next step
// opens on its first field.
TEST_F(PrivacyStep, AccessibleActionsOrKeysAloneLeaveTheStep)
{
    for (bool keys : {false, true}) {
        SCOPED_TRACE(keys ? "keys" : "accessible actions");
        if (keys) {
            script = std::make_shared<SetupScript>();
            SetUp();
        }
        QApplication::setActiveWindow(win->window.get());
        ASSERT_TRUE(QTest::qWaitForWindowActive(win->window.get()));
        const QStringList problems = accessibilityProblems(wizard);
        EXPECT_TRUE(problems.isEmpty()) << problems.join("\n").toStdString();
        const QString agree = QStringLiteral("I agree to the Terms of Service and Privacy Policy");
        if (keys) {
            ASSERT_TRUE(tabTo(win->window.get(), agree));
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Space);
        } else {
            ASSERT_TRUE(doAccessibleAction(wizard, agree, QAccessibleActionInterface::toggleAction()));
        }
        EXPECT_TRUE(wizard->state().agreed);
        ASSERT_TRUE(button("Continue")->isEnabled());
        if (keys) {
            ASSERT_TRUE(tabTo(win->window.get(), "Continue"));
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Space);
        } else {
            ASSERT_TRUE(doAccessibleAction(wizard, "Continue", QAccessibleActionInterface::pressAction()));
        }
        ASSERT_TRUE(reaches(Step::account));
        ASSERT_TRUE(
            QTest::qWaitFor([&] { return QApplication::focusWidget() == field("Your full name"); }, 2000))
            << "the new step opens on its first field";
    }
}

TEST_F(PrivacyStep, AFailedProofSendsNothingAndClearsBusy)
{
    script->confirmAnswer = QStringLiteral("Something else on this Mac is using Oru's address.");
    agreeBox()->click();
    click("Continue");
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return says("Something else on this Mac is using Oru's address."); }, 2000));
    EXPECT_EQ(script->count("acceptPrivacy"), 0);
    EXPECT_FALSE(wizard->state().busy);
    EXPECT_EQ(wizard->state().step, Step::privacy);
    EXPECT_TRUE(button("Continue")->isEnabled());
}

TEST_F(PrivacyStep, ARefusedAcceptanceStaysWithItsTextAndCanBeRetried)
{
    script->acceptAnswer = QStringLiteral("Couldn't save your choices. Try again in a moment.");
    agreeBox()->click();
    click("Continue");
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return says("Couldn't save your choices. Try again in a moment."); }, 2000));
    EXPECT_EQ(wizard->state().step, Step::privacy);
    script->acceptAnswer.reset();
    click("Continue");
    EXPECT_TRUE(reaches(Step::account));
    EXPECT_EQ(script->count("acceptPrivacy"), 2);
}

TEST_F(PrivacyStep, TheTermsLinkOpensTheTextWithoutTickingTheBox)
{
    QPushButton* terms = shown<QPushButton>(wizard, "Terms of Service");
    ASSERT_TRUE(terms);
    terms->click();
    auto* modal = GlassModal::topIn(wizard);
    ASSERT_TRUE(modal);
    EXPECT_FALSE(agreeBox()->isChecked());
    EXPECT_FALSE(wizard->state().agreed);
    // The text reads as a dialog, its controls are on the Tab path inside it, and Escape closes it.
    QApplication::setActiveWindow(win->window.get());
    ASSERT_TRUE(QTest::qWaitForWindowActive(win->window.get()));
    EXPECT_EQ(QAccessible::queryAccessibleInterface(modal->content())->role(), QAccessible::Dialog);
    ASSERT_TRUE(modal->isAncestorOf(QApplication::focusWidget()) || QApplication::focusWidget() == modal);
    const QStringList problems = accessibilityProblems(modal);
    EXPECT_TRUE(problems.isEmpty()) << problems.join("\n").toStdString();
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
    EXPECT_TRUE(QTest::qWaitFor([&] { return !GlassModal::topIn(wizard); }, 2000));
    QTest::qWait(10); // the dialog's task ends on a later turn
}

TEST_F(WizardTest, WithoutTheLegalTextsThePrivacyStepHasNoWayOn)
{
    script->legalFails = true;
    openReady();
    click("Set up a new Oru");
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            return says("Couldn't load the Privacy Policy and Terms of Service. Quit Oru Server and open it "
                        "again.");
        },
        2000));
    EXPECT_FALSE(button("Continue"));
    EXPECT_FALSE(button("Back"));
}

// --- account and recovery ----------------------------------------------------------------------------------

class AccountStep : public WizardTest {
protected:
    void SetUp() override
    {
        openReady();
        wizard->state().legalDocs = SetupScript::sampleDocs();
        wizard->go(Step::account);
        ASSERT_TRUE(field("Your full name"));
    }
    void type(const QString& name, const QString& password, const QString& confirm)
    {
        field("Your full name")->setText(name);
        field("Password")->setText(password);
        field("Confirm password")->setText(confirm);
    }
};

TEST_F(AccountStep, ChecksStopAtTheFirstProblemAndSendNothing)
{
    type(QStringLiteral("   "), QStringLiteral("short"), QStringLiteral("other"));
    click("Create account");
    EXPECT_TRUE(says("Enter your name."));
    EXPECT_FALSE(says("Use a password of at least 8 characters."));
    EXPECT_EQ(script->count("setupCreateAccount"), 0);
    EXPECT_EQ(field("Password")->echoMode(), QLineEdit::Password);
}

TEST_F(AccountStep, ReturnInTheConfirmationCreatesTheAccountAndShowsTheKey)
{
    type(QStringLiteral("  Ada Lovelace "), QStringLiteral("        "), QStringLiteral("        "));
    QTest::keyClick(field("Confirm password"), Qt::Key_Return);
    ASSERT_TRUE(reaches(Step::recovery));
    ASSERT_EQ(script->created.size(), 1u);
    EXPECT_EQ(script->created[0].first, QStringLiteral("Ada Lovelace"));
    EXPECT_EQ(script->created[0].second, QStringLiteral("        ")) << "the password goes as typed";
    EXPECT_TRUE(says("ORU-7QK2M-PX4DA-N8RWE-3HTZB-YC6FJ"));
    EXPECT_TRUE(button("I've saved it"));
    EXPECT_EQ(wizard->dots()->accessibleName(), QStringLiteral("Step 4 of 7"));
    EXPECT_TRUE(wizard->state().passwordField.isEmpty())
        << "the password is not kept once the account exists";
}

TEST_F(AccountStep, ARefusalKeepsTheFieldsAndClearsBusy)
{
    script->createAnswer = QStringLiteral("An admin already exists.");
    type(QStringLiteral("Ada"), QStringLiteral("correct horse"), QStringLiteral("correct horse"));
    click("Create account");
    ASSERT_TRUE(QTest::qWaitFor([&] { return says("An admin already exists."); }, 2000));
    EXPECT_FALSE(wizard->state().busy);
    EXPECT_EQ(field("Password")->text(), QStringLiteral("correct horse"));
    EXPECT_EQ(script->count("generateRecoveryKey"), 0);
    EXPECT_TRUE(button("Create account")->isEnabled());
}

TEST_F(AccountStep, TypedTextFocusAndCaretSurviveRebuilds)
{
    QLineEdit* name = field("Your full name");
    name->setFocus();
    QTest::keyClicks(name, QStringLiteral("Ada Lov"));
    name->setCursorPosition(3);
    for (int i = 0; i < 3; ++i)
        wizard->rebuild();
    wizard->state().error = QStringLiteral("Something to show");
    wizard->rebuild();
    EXPECT_EQ(field("Your full name"), name) << "the same field, updated in place";
    EXPECT_TRUE(name->hasFocus());
    EXPECT_EQ(name->cursorPosition(), 3);
    EXPECT_EQ(name->text(), QStringLiteral("Ada Lov"));
    EXPECT_TRUE(says("Something to show"));
}

TEST_F(AccountStep, WithoutAKeyTheRecoveryStepOffersARetryAndAWayOn)
{
    script->recoveryAnswers = {{std::nullopt, std::nullopt},
                               {QStringLiteral("ORU-AAAAA-BBBBB-CCCCC-DDDDD-EEEEE"), std::nullopt}};
    type(QStringLiteral("Ada"), QStringLiteral("correct horse"), QStringLiteral("correct horse"));
    click("Create account");
    ASSERT_TRUE(reaches(Step::recovery));
    EXPECT_TRUE(says("Couldn't create it just now."));
    EXPECT_TRUE(button("Continue without one for now"));
    click("Try again");
    ASSERT_TRUE(QTest::qWaitFor([&] { return says("ORU-AAAAA-BBBBB-CCCCC-DDDDD-EEEEE"); }, 2000));
    EXPECT_FALSE(button("Continue without one for now"));
    EXPECT_FALSE(says("Couldn't create it just now."));
}

TEST_F(AccountStep, GoingOnWithoutAKeyReachesTheModelStepOnceItsStateArrives)
{
    script->recoveryAnswers = {{std::nullopt, QStringLiteral("Recovery keys are turned off.")}};
    script->hold("modelInfo");
    type(QStringLiteral("Ada"), QStringLiteral("correct horse"), QStringLiteral("correct horse"));
    click("Create account");
    ASSERT_TRUE(reaches(Step::recovery));
    EXPECT_TRUE(says("Recovery keys are turned off."));
    click("Continue without one for now");
    EXPECT_TRUE(wizard->state().busy);
    EXPECT_FALSE(button("I've saved it"));
    script->model = modelWithActive(QString());
    script->pullAnswer = {{"status", "complete"}};
    script->release("modelInfo");
    ASSERT_TRUE(reaches(Step::model));
    click("Set up Oru Medium");
    ASSERT_TRUE(reaches(Step::phone));
    click("Skip for now");
    ASSERT_TRUE(reaches(Step::done));
}

// --- removal while a call is out ---------------------------------------------------------------------------

TEST_F(AccountStep, RemovedWhileTheAccountIsMadeNothingMoreHappens)
{
    script->hold("setupCreateAccount");
    type(QStringLiteral("Ada"), QStringLiteral("correct horse"), QStringLiteral("correct horse"));
    click("Create account");
    ASSERT_TRUE(QTest::qWaitFor([&] { return script->count("setupCreateAccount") == 1; }, 2000));
    win.reset();
    ASSERT_FALSE(wizard);
    script->release("setupCreateAccount");
    ASSERT_TRUE(QTest::qWaitFor([&] { return script->answered("setupCreateAccount") == 1; }, 2000));
    EXPECT_EQ(script->count("generateRecoveryKey"), 0);
}

TEST_F(PrivacyStep, RemovedWhileTheProofRunsSendsNothing)
{
    script->hold("confirmRealServer");
    agreeBox()->click();
    click("Continue");
    ASSERT_TRUE(QTest::qWaitFor([&] { return script->count("confirmRealServer") == 1; }, 2000));
    win.reset();
    script->release("confirmRealServer");
    ASSERT_TRUE(QTest::qWaitFor([&] { return script->answered("confirmRealServer") == 1; }, 2000));
    EXPECT_EQ(script->count("acceptPrivacy"), 0);
}

TEST_F(Bootstrap, RemovedBeforeTheHardwareReportArrives)
{
    script->hold("onboardingHardware");
    script->hold("legalDocs");
    open();
    ASSERT_TRUE(QTest::qWaitFor([&] { return script->count("onboardingHardware") == 1; }, 2000));
    const std::map<QString, int> asked = script->calls;
    win.reset();
    script->release("onboardingHardware");
    script->release("legalDocs");
    // The answers arrive and every frame that waited for one ends: nothing is left suspended for good, and
    // the gone wizard asks nothing more (a continuation that touched it would stop here under ASan).
    EXPECT_TRUE(QTest::qWaitFor([&] { return script.use_count() == 1; }, 2000))
        << script.use_count() - 1 << " waits still hold the backend's script";
    EXPECT_TRUE(script->waiting.empty());
    EXPECT_EQ(script->calls, asked);
}

// --- done and finish ---------------------------------------------------------------------------------------

class DoneStep : public WizardTest {};

TEST_F(DoneStep, RowsFollowTheModelThePhoneAndTheDisk)
{
    struct Case {
        const char* name;
        bool modelReady, paired;
        Value fileVault;
        QStringList rows;
        bool tip, nudge;
    };
    const Case cases[] = {
        {"model ready, phone paired, encrypted",
         true,
         true,
         true,
         {"Admin account created", "Oru Medium is ready", "Phone connected"},
         false,
         false},
        {"model skipped, phone skipped, not encrypted",
         false,
         false,
         false,
         {"Admin account created", "Set up your model any time from Models"},
         true,
         true},
        {"unknown disk",
         false,
         true,
         nullptr,
         {"Admin account created", "Set up your model any time from Models", "Phone connected"},
         false,
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        script = std::make_shared<SetupScript>();
        if (!c.fileVault.is_null())
            script->hardware = {{"filevault_on", c.fileVault}};
        script->disk = c.fileVault.is_null()
                           ? DiskEncryption::unknown
                           : (c.fileVault.get<bool>() ? DiskEncryption::on : DiskEncryption::off);
        openReady();
        ASSERT_TRUE(QTest::qWaitFor([&] { return script->count("homeEncryption") == 1; }, 2000));
        QTest::qWait(0);
        WizardState& s = wizard->state();
        s.modelInfo = modelWithActive("mid");
        s.selectedTier = QStringLiteral("mid");
        s.modelReady = c.modelReady;
        s.phonePaired = c.paired;
        wizard->go(Step::done);
        QStringList rows;
        for (DoneRow* row : wizard->findChildren<DoneRow*>())
            if (row->isVisibleTo(wizard))
                rows << row->text();
        EXPECT_EQ(rows, c.rows);
        EXPECT_EQ(says("Connect your phone any time: open Family and choose Connect a phone."), c.tip);
        FileVaultNudge* nudge = wizard->findChild<FileVaultNudge*>();
        EXPECT_EQ(nudge && nudge->isVisibleTo(wizard), c.nudge);
        if (c.nudge) {
            auto* open = nudge->findChild<QPushButton*>();
            ASSERT_TRUE(open);
            EXPECT_EQ(open->accessibleName(), "Open FileVault settings");
            EXPECT_FALSE(open->isVisibleTo(wizard)) << "no settings page to open on this platform";
        }
        win.reset();
    }
}

TEST(FileVaultNudgeButton, OfferedOnlyWhereThereIsASettingsPage)
{
    for (const QString& address : {QString(), QStringLiteral("x-settings://privacy/filevault")}) {
        SCOPED_TRACE(address.toStdString());
        RecordingOpener opener;
        QWidget window;
        auto* layout = new QVBoxLayout(&window);
        auto* nudge = new FileVaultNudge(opener, address);
        layout->addWidget(nudge);
        window.show();
        auto* open = nudge->findChild<QPushButton*>();
        ASSERT_TRUE(open);
        EXPECT_EQ(open->isVisible(), !address.isEmpty());
        if (!address.isEmpty()) {
            open->click();
            EXPECT_EQ(opener.opened, std::vector<QUrl>{QUrl(address)});
        }
    }
}

// An address the desktop can't open (no browser, no settings application) is never a press that does
// nothing: the view that asked says so. One that opens says nothing.
TEST(OpensThatFail, TheViewThatAskedSaysSo)
{
    struct Case {
        const char* name;
        std::function<QWidget*(Opener&)> make;
        std::function<void(QWidget*)> press;
        QString said;
    };
    const Case cases[] = {
        {"the disk encryption nudge",
         [](Opener& opener) {
             return new FileVaultNudge(opener, QStringLiteral("x-settings://privacy/filevault"));
         },
         [](QWidget* view) { view->findChild<QPushButton*>()->click(); },
         QStringLiteral("Couldn't open the page.")},
        {"a link in a document",
         [](Opener& opener) {
             return new MarkdownLite(QStringLiteral("See [the terms](https://oru.example/terms)."), opener);
         },
         [](QWidget* view) { view->findChild<OruLinkChip*>()->activate(); },
         QStringLiteral("Couldn't open the page.")},
    };
    for (const Case& c : cases) {
        for (bool opens : {false, true}) {
            SCOPED_TRACE(std::string(c.name) + (opens ? ", opened" : ", nothing to open it"));
            RecordingOpener opener;
            opener.answer = opens;
            FakeClock clock; // outlives the window's toast timers
            KitWindow win;
            OverlayLayer::install(win.window.get(), clock, instantKitTimings());
            QWidget* view = win.put(c.make(opener));
            win.show();
            c.press(view);
            ASSERT_EQ(opener.opened.size(), 1u);
            EXPECT_EQ(shownTexts(win.window.get()).contains(c.said), !opens);
        }
    }
}

TEST_F(DoneStep, FinishKeepsBusyOnSuccessAndShowsAReasonOtherwise)
{
    openReady();
    wizard->go(Step::done);
    script->hold("finishSetup");
    click("Open Oru Server");
    ASSERT_TRUE(QTest::qWaitFor([&] { return script->count("finishSetup") == 1; }, 2000));
    EXPECT_TRUE(wizard->state().busy);
    EXPECT_FALSE(wizard->card()->primaryButton()->isEnabled());
    script->release("finishSetup");
    ASSERT_TRUE(QTest::qWaitFor([&] { return script->answered("finishSetup") == 1; }, 2000));
    EXPECT_TRUE(wizard->state().busy) << "the main window replaces the wizard";
    EXPECT_TRUE(wizard->state().finishing);

    wizard->state().busy = false;
    wizard->state().finishing = false;
    wizard->rebuild();
    script->finishAnswer = QString(DesktopState::kNotAdminText);
    click("Open Oru Server");
    ASSERT_TRUE(QTest::qWaitFor([&] { return says(DesktopState::kNotAdminText); }, 2000));
    EXPECT_FALSE(wizard->state().busy);
}

// --- pictures ----------------------------------------------------------------------------------------------

// Every step: each control is named, focusable and reached by Tab, and the step opens with the focus in it.
TEST_F(WizardTest, EveryStepsControlsAreNamedFocusableAndReachedByTab)
{
    struct Case {
        const char* name;
        std::function<void(WizardState&)> set;
        Step step;
    };
    const Case cases[] = {
        {"welcome", [](WizardState&) {}, Step::welcome},
        {"privacy", [](WizardState& s) { s.legalDocs = SetupScript::sampleDocs(); }, Step::privacy},
        {"privacy-failed", [](WizardState& s) { s.legalFailed = true; }, Step::privacy},
        {"account", [](WizardState&) {}, Step::account},
        {"recovery",
         [](WizardState& s) { s.recoveryCode = QStringLiteral("ORU-7QK2M-PX4DA-N8RWE-3HTZB-YC6FJ"); },
         Step::recovery},
        {"recovery-none",
         [](WizardState& s) { s.recoveryError = QStringLiteral("Couldn't create it just now."); },
         Step::recovery},
        {"model", [](WizardState&) {}, Step::model},
        {"phone", [](WizardState&) {}, Step::phone},
        {"done", [](WizardState& s) { s.recoveryCode = QStringLiteral("x"); }, Step::done},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        script = std::make_shared<SetupScript>();
        openReady();
        QApplication::setActiveWindow(win->window.get());
        ASSERT_TRUE(QTest::qWaitForWindowActive(win->window.get()));
        wizard->go(c.step);
        c.set(wizard->state());
        wizard->rebuild();
        QCoreApplication::processEvents();
        ASSERT_TRUE(QTest::qWaitFor([&] { return wizard->isAncestorOf(QApplication::focusWidget()); }, 2000))
            << "the step opens with the focus in it";
        const QStringList problems = accessibilityProblems(wizard);
        EXPECT_TRUE(problems.isEmpty()) << problems.join("\n").toStdString();
        if (c.step != Step::model) { // without the server's list of models it offers nothing to press yet
            EXPECT_FALSE(accessibleControls(wizard).empty());
        }
        win.reset();
        QCoreApplication::processEvents();
    }
}

TEST_F(WizardTest, PicturesOfEveryStep)
{
    struct Shot {
        const char* name;
        std::function<void(WizardState&)> set;
        Step step;
    };
    const auto withDocs = [](WizardState& s) { s.legalDocs = SetupScript::sampleDocs(); };
    const Shot shots[] = {
        {"welcome",
         [](WizardState& s) {
             s.hardware = {
                 {"requirements", {{"problems", {"Only 8 GB of memory. Oru runs best with 16 GB."}}}}};
         },
         Step::welcome},
        {"privacy-loading", [](WizardState&) {}, Step::privacy},
        {"privacy-failed", [](WizardState& s) { s.legalFailed = true; }, Step::privacy},
        {"privacy",
         [&](WizardState& s) {
             withDocs(s);
             s.agreed = true;
         },
         Step::privacy},
        {"account",
         [](WizardState& s) {
             s.nameField = QStringLiteral("Ada Lovelace");
             s.passwordField = QStringLiteral("12345");
             s.error = QStringLiteral("Use a password of at least 8 characters.");
         },
         Step::account},
        {"recovery",
         [](WizardState& s) { s.recoveryCode = QStringLiteral("ORU-7QK2M-PX4DA-N8RWE-3HTZB-YC6FJ"); },
         Step::recovery},
        {"recovery-none",
         [](WizardState& s) { s.recoveryError = QStringLiteral("Couldn't create it just now."); },
         Step::recovery},
        {"model", [](WizardState&) {}, Step::model},
        {"phone", [](WizardState&) {}, Step::phone},
        {"done",
         [](WizardState& s) {
             s.recoveryCode = QStringLiteral("x");
             s.hardware = {{"filevault_on", false}};
         },
         Step::done},
        {"done-busy",
         [](WizardState& s) {
             s.modelReady = true;
             s.phonePaired = true;
             s.busy = true;
         },
         Step::done},
    };
    for (bool dark : {false, true}) {
        for (const Shot& shot : shots) {
            SCOPED_TRACE(shot.name);
            script = std::make_shared<SetupScript>();
            script->hold("legalDocs");
            openReady(dark);
            wizard->go(shot.step);
            shot.set(wizard->state());
            wizard->rebuild();
            wizard->setFocus();
            QCoreApplication::sendPostedEvents(); // the rebuilt step's layout
            ASSERT_TRUE(QTest::qWaitFor([&] { return waitingToShow(win->window.get()).isEmpty(); }, 5000));
            viewPng(win->window.get(),
                    QStringLiteral("wizard-%1-%2").arg(shot.name, dark ? "dark" : "light"));
            script->release("legalDocs");
            // The released answer lands before the wizard goes.
            ASSERT_TRUE(QTest::qWaitFor(
                [&] { return script->answered("legalDocs") == script->count("legalDocs"); }, 2000));
            win.reset();
        }
    }
    // The starting view.
    for (bool dark : {false, true}) {
        script = std::make_shared<SetupScript>();
        script->hold("onboardingHardware");
        open(dark);
        QCoreApplication::sendPostedEvents();
        ASSERT_TRUE(QTest::qWaitFor([&] { return waitingToShow(win->window.get()).isEmpty(); }, 5000));
        viewPng(win->window.get(), QStringLiteral("wizard-starting-%1").arg(dark ? "dark" : "light"));
        script->release("onboardingHardware");
        ASSERT_TRUE(QTest::qWaitFor(
            [&] { return script->answered("onboardingHardware") == script->count("onboardingHardware"); },
            2000));
        win.reset();
    }
}

} // namespace
