// The wizard against the real stand-in server: a new household from welcome to the dashboard, and a second
// Mac that restores its backup.
#include "app/core/bounded_wait.h"
#include "app/core/child_process.h"
#include "app/core/command_runner.h"
#include "app/core/desktop_state.h"
#include "app/core/preference_store.h"
#include "app/pages/backup_export.h"
#include "app/pairing/pairing_session.h"
#include "engine/method_channel.h"
#include "setup/wizard_fixture.h"
#include "support/process_timings.h"
#include "support/test_env.h"

#include <QDragEnterEvent>
#include <QDropEvent>
#include <QMimeData>
#include <gtest/gtest.h>

namespace {

using namespace oru;
using namespace oru::test;
using namespace std::chrono_literals;

// One Mac: its own home folder, stand-in server and desktop state.
struct StandinHome {
    // The pieces are built in the order they depend on each other: the port, both channel ends,
    // the helpers, then the DesktopState that is handed the port, the app end and the helpers.
    StandinHome()
    {
        port = freePort();
        auto [hostEnd, appEnd] = MethodChannel::createPair(QStringLiteral("oru/desktop"));
        host = std::move(hostEnd);
        desktop = std::move(appEnd);
        // This end plays the native side. Only appVersion gets real content; any other method is
        // answered with an empty success, so a call from the app end gets a reply instead of
        // staying open.
        host->setHandler([](const MethodCall& call, const MethodReply& reply) {
            if (call.method == QStringLiteral("appVersion"))
                reply.success(Value{{"version", "1.0"}, {"build", "0"}});
            else
                reply.success(nullptr);
        });
        helpers = std::make_unique<DesktopHelpers>(clock, timings, desktop.get(), [](int) {});
        // The child keeps the system environment, but HOME points into the temporary folder, so
        // two homes in one test don't share files. The port goes both here and into ServerSettings
        // below; the two must match for the app to find its server.
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("HOME", home.path());
        env.insert("ORU_STANDIN_PORT", QString::number(port));
        env.insert("ORU_STANDIN_PROFILE", "fresh");
        env.insert("ORU_STANDIN_STRICT", "1");
        ServerSettings settings;
        settings.port = port;
        settings.executable = QStringLiteral(ORU_STANDIN_EXE);
        settings.environment = env;
        DesktopDeps deps{clock, timings, prefs, commands, launcher, settings, desktop.get(), helpers.get()};
        state = std::make_unique<DesktopState>(std::move(deps));
    }
    // The limits are nested, 2s inside 10s inside 15s, so the inner one runs out first. The
    // results are ignored on purpose: even if the polite stop fails, the stop by port still runs.
    // Both calls need a live state, so the reset comes last.
    ~StandinHome()
    {
        if (state) {
            await(waitAtMost(clock, 10s, state->stopServer(2s)), 15s);
            await(state->stopServerByPort(), 15s);
        }
        state.reset();
    }

    // Declaration order matters. The command runner takes the clock when it is constructed, and
    // members are destroyed in reverse, so the helpers go before the channel end whose raw pointer
    // they were given.
    TempHome home;
    SystemClock clock;
    Timings timings = oru::test::processTimings();
    MemoryPreferenceStore prefs;
    ProcessCommandRunner commands{clock};
    SpawnChildLauncher launcher;
    std::unique_ptr<MethodChannel> host;
    std::unique_ptr<MethodChannel> desktop;
    std::unique_ptr<DesktopHelpers> helpers;
    std::unique_ptr<DesktopState> state;
    int port = 0;
};

class WizardStandinTest : public ::testing::Test {
protected:
    // The window goes first because the wizard in it was built on a DesktopState owned by one of
    // the homes. The first home is a member and is destroyed after this body.
    ~WizardStandinTest() override
    {
        win.reset();
        second.reset();
    }

    // Searches the whole current window, so openWizard() must have run before this or press() is
    // called.
    QPushButton* button(const QString& name) { return shown<QPushButton>(win->window.get(), name); }
    // Looks the button up again on every poll, since a step may show it late or enable it later.
    // True means that it was clicked, not that the click had its effect, so the tests wait for the
    // resulting state themselves.
    bool press(const QString& name)
    {
        if (!QTest::qWaitFor([&] { return button(name) && button(name)->isEnabled(); }, 20000))
            return false;
        button(name)->click();
        return true;
    }
    // A second call replaces the earlier window. The tests keep the returned pointer in a
    // QPointer, which turns null once the wizard is deleted.
    SetupWizard* openWizard(DesktopState& on)
    {
        win = std::make_unique<KitWindow>();
        win->window->resize(560, 800);
        auto* wizard = win->put(new SetupWizard(on));
        win->show();
        return wizard;
    }
    // A person drops a file from the file manager on the restore step's card.
    static void dropFile(SetupWizard* wizard, const QString& path)
    {
        auto* target = shown<QWidget>(
            wizard, QStringLiteral("Backup file. Drop a .obx file here or activate to choose one."));
        // A failed assertion here leaves only this helper; the test runs on and stops at its own
        // wait for backupFile.
        ASSERT_TRUE(target);
        // The mime data can live on the stack because sendEvent() delivers before it returns. The
        // enter event goes first, as in a real Qt drag.
        QMimeData data;
        data.setUrls({QUrl::fromLocalFile(path)});
        QDragEnterEvent enter(QPoint(5, 5), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(target, &enter);
        QDropEvent drop(QPointF(5, 5), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(target, &drop);
    }

    StandinHome first;
    std::unique_ptr<StandinHome> second;
    std::unique_ptr<KitWindow> win;
    // Initialized from first, so it must stay declared after it.
    DesktopState* state = first.state.get();
};

TEST_F(WizardStandinTest, ANewHouseholdReachesTheDashboard)
{
    ASSERT_TRUE(await(state->initialize(), 60s));
    ASSERT_EQ(state->phase(), DeskPhase::needsSetup);

    QPointer<SetupWizard> wizard = openWizard(*state);

    ASSERT_TRUE(press("Set up a new Oru"));
    // Being shown is enough here; press() waits for the button to be enabled after the box is
    // ticked.
    ASSERT_TRUE(QTest::qWaitFor([&] { return bool(button("Continue")); }, 20000)) << "legal texts loaded";
    auto* agree = shown<QCheckBox>(wizard, "I agree to the Terms of Service and Privacy Policy");
    ASSERT_TRUE(agree);
    agree->click();
    ASSERT_TRUE(press("Continue"));

    ASSERT_TRUE(QTest::qWaitFor([&] { return bool(shown<QLineEdit>(wizard, "Your full name")); }, 20000))
        << (wizard->state().error ? wizard->state().error->toStdString() : "");
    shown<QLineEdit>(wizard, "Your full name")->setText(QStringLiteral("Ada Lovelace"));
    shown<QLineEdit>(wizard, "Password")->setText(QStringLiteral("correct horse battery"));
    shown<QLineEdit>(wizard, "Confirm password")->setText(QStringLiteral("correct horse battery"));
    ASSERT_TRUE(press("Create account"));

    ASSERT_TRUE(QTest::qWaitFor([&] { return wizard->state().step == Step::recovery; }, 20000))
        << (wizard->state().error ? wizard->state().error->toStdString() : "");
    // Read without a further wait, so the code has to be in the state by the time the step becomes
    // recovery.
    ASSERT_TRUE(wizard->state().recoveryCode) << wizard->state().recoveryError.value_or("").toStdString();
    ASSERT_TRUE(press("I've saved it"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return wizard->state().step == Step::model; }, 20000));
    // The test picks no tier itself: the wizard must preselect one, and the button's label is
    // built from its name.
    ASSERT_FALSE(wizard->state().selectedTier.isEmpty());
    ASSERT_TRUE(press(QStringLiteral("Set up ") + tierName(wizard->state(), wizard->state().selectedTier)));
    // The download runs its course on the stand-in; completion moves on by itself.
    ASSERT_TRUE(QTest::qWaitFor([&] { return wizard->state().step == Step::phone; }, 30000))
        << wizard->state().modelError.value_or("").toStdString();
    EXPECT_TRUE(wizard->state().modelReady);
    // The session can exist before its pairing does, so both are checked, and this happens before
    // the step is skipped.
    ASSERT_TRUE(QTest::qWaitFor([&] { return wizard->pairing() && wizard->pairing()->pairing(); }, 20000))
        << "a pairing for the phone";
    ASSERT_TRUE(press("Skip for now")); // the phone
    ASSERT_TRUE(QTest::qWaitFor([&] { return wizard->state().step == Step::done; }, 20000));
    ASSERT_TRUE(press("Open Oru Server"));

    ASSERT_TRUE(QTest::qWaitFor([&] { return state->phase() == DeskPhase::ready; }, 20000))
        << phaseName(state->phase()).toStdString();
    EXPECT_FALSE(state->adminStatus().empty());
    EXPECT_FALSE(state->needsOnboarding);
}

TEST_F(WizardStandinTest, ASecondMacRestoresTheFirstOnesBackup)
{
    const QString password = QStringLiteral("correct horse battery");
    // The first Mac: a household made through the server, then its encrypted export.
    ASSERT_TRUE(await(state->initialize(), 60s));
    ASSERT_EQ(state->phase(), DeskPhase::needsSetup);
    // The inner value is an error text, empty on success. A timeout is turned into "no answer", so
    // it fails the assertion just as a server error would.
    ASSERT_FALSE(await(state->setupCreateAccount(QStringLiteral("Ada Lovelace"), password), 30s)
                     .value_or(QStringLiteral("no answer")));
    const ExportResult exported = await(state->client().exportBackup(password), 30s).value_or(ExportResult{});
    // Checking bytes as well as ok is what makes the dereference in writeExportFile() below valid.
    ASSERT_TRUE(exported.ok && exported.bytes) << exported.message.toStdString();

    second = std::make_unique<StandinHome>();
    DesktopState& other = *second->state;
    // A fixed timestamp keeps the file name the same on every run.
    const QString file = second->home.path() + QStringLiteral("/Downloads/") +
                         exportFileName(QDateTime(QDate(2026, 3, 5), QTime(9, 5)));
    ASSERT_TRUE(QDir().mkpath(second->home.path() + QStringLiteral("/Downloads")));
    ASSERT_TRUE(writeExportFile(file, *exported.bytes));

    // The second Mac: restore way.
    ASSERT_TRUE(await(other.initialize(), 60s));
    ASSERT_EQ(other.phase(), DeskPhase::needsSetup);
    QPointer<SetupWizard> wizard = openWizard(other);
    ASSERT_TRUE(press("Moving from another Mac"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return wizard->state().step == Step::restore; }, 20000));
    dropFile(wizard, file);
    ASSERT_TRUE(QTest::qWaitFor([&] { return wizard->state().backupFile == file; }, 20000))
        << wizard->state().error.value_or("").toStdString();
    shown<QLineEdit>(wizard, "Your Oru password")->setText(password);
    ASSERT_TRUE(press("Restore"));

    // The restart brings the phase back to setup with the restore to confirm; the main window builds a fresh
    // wizard then.
    ASSERT_TRUE(QTest::qWaitFor([&] { return other.phase() == DeskPhase::starting || !wizard; }, 30000));
    // The phase alone proves nothing, as it was needsSetup before the restore too; restorePending
    // tells the two apart.
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return other.phase() == DeskPhase::needsSetup && other.restorePending; }, 60000))
        << phaseName(other.phase()).toStdString();
    wizard = openWizard(other);
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return wizard->state().step == Step::login && wizard->state().ready; }, 20000));
    // The backup holds the one account made on the first Mac, and it must come preselected, since
    // the test types only the password.
    ASSERT_EQ(wizard->state().loginUsers.size(), 1);
    ASSERT_TRUE(wizard->state().selectedUser);
    shown<QLineEdit>(wizard, "Password")->setText(password);
    ASSERT_TRUE(press("Log in"));

    // The models are not in the backup: the model step comes, and the move goes on while it downloads.
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return wizard->state().step == Step::model || wizard->state().step == Step::moved; }, 30000))
        << wizard->state().error.value_or("").toStdString();
    // The wizard may already have reached the moved step, and then there is no tier button to
    // press.
    if (wizard->state().step == Step::model) {
        ASSERT_TRUE(
            press(QStringLiteral("Set up ") + tierName(wizard->state(), wizard->state().selectedTier)));
        ASSERT_TRUE(QTest::qWaitFor([&] { return wizard->state().step == Step::moved; }, 30000));
    }
    // The stand-down result is read only once the check has ended. The test requires that there is
    // a result, not what it says.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !wizard->state().checkingOldMac; }, 30000));
    ASSERT_TRUE(wizard->state().lastStanddown);
    // Either label can end the move. The first press() waits its full 20s before the second is
    // tried, and at most one button is clicked.
    ASSERT_TRUE(press("Open Oru Server") || press("Continue"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return other.phase() == DeskPhase::ready; }, 30000))
        << phaseName(other.phase()).toStdString() << " " << wizard->state().error.value_or("").toStdString();
    EXPECT_FALSE(other.restorePending);
}

} // namespace
