// A new household walks the wizard against the real stand-in server, from welcome to the dashboard.
#include "app/core/bounded_wait.h"
#include "app/core/child_process.h"
#include "app/core/command_runner.h"
#include "app/core/desktop_state.h"
#include "app/core/preference_store.h"
#include "app/setup/pairing_session.h"
#include "engine/method_channel.h"
#include "setup/wizard_fixture.h"
#include "support/test_env.h"

#include <gtest/gtest.h>

namespace {

using namespace oru;
using namespace oru::test;
using namespace std::chrono_literals;

class WizardStandinTest : public ::testing::Test {
protected:
    WizardStandinTest()
    {
        port = freePort();
        auto [hostEnd, appEnd] = MethodChannel::createPair(QStringLiteral("oru/desktop"));
        host = std::move(hostEnd);
        desktop = std::move(appEnd);
        host->setHandler([](const MethodCall& call, const MethodReply& reply) {
            if (call.method == QStringLiteral("appVersion"))
                reply.success(Value{{"version", "1.0"}, {"build", "0"}});
            else
                reply.success(nullptr);
        });
        helpers = std::make_unique<DesktopHelpers>(clock, timings, desktop.get(), [](int) {});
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
    ~WizardStandinTest() override
    {
        win.reset();
        if (state) {
            await(waitAtMost(clock, 10s, state->stopServer(2s)), 15s);
            await(state->stopServerByPort(), 15s);
        }
        state.reset();
    }

    QPushButton* button(const QString& name) { return shown<QPushButton>(win->window.get(), name); }
    bool press(const QString& name)
    {
        if (!QTest::qWaitFor([&] { return button(name) && button(name)->isEnabled(); }, 20000))
            return false;
        button(name)->click();
        return true;
    }

    TempHome home;
    SystemClock clock;
    Timings timings = Timings().shrunk(4);
    MemoryPreferenceStore prefs;
    ProcessCommandRunner commands{clock};
    SpawnChildLauncher launcher;
    std::unique_ptr<MethodChannel> host;
    std::unique_ptr<MethodChannel> desktop;
    std::unique_ptr<DesktopHelpers> helpers;
    std::unique_ptr<DesktopState> state;
    std::unique_ptr<KitWindow> win;
    int port = 0;
};

TEST_F(WizardStandinTest, ANewHouseholdReachesTheDashboard)
{
    ASSERT_TRUE(await(state->initialize(), 60s));
    ASSERT_EQ(state->phase(), DeskPhase::needsSetup);

    win = std::make_unique<KitWindow>();
    win->window->resize(560, 800);
    QPointer<SetupWizard> wizard = win->put(new SetupWizard(*state));
    win->show();

    ASSERT_TRUE(press("Set up a new Oru"));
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
    ASSERT_TRUE(wizard->state().recoveryCode) << wizard->state().recoveryError.value_or("").toStdString();
    ASSERT_TRUE(press("I've saved it"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return wizard->state().step == Step::model; }, 20000));
    ASSERT_FALSE(wizard->state().selectedTier.isEmpty());
    ASSERT_TRUE(press(QStringLiteral("Set up ") + tierName(wizard->state(), wizard->state().selectedTier)));
    // The download runs its course on the stand-in; completion moves on by itself.
    ASSERT_TRUE(QTest::qWaitFor([&] { return wizard->state().step == Step::phone; }, 30000))
        << wizard->state().modelError.value_or("").toStdString();
    EXPECT_TRUE(wizard->state().modelReady);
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

} // namespace
