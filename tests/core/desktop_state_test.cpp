/*
 * Checks how the desktop state finds, proves, starts, replaces and loses its server, and which
 * phase and problem text each path ends in. When something answers, the state adopts it and routes
 * by the onboarding status; when nothing does, it starts a child if it can and probes until an
 * answer, an exit or the time limit. Tests that must act during that wait run initialize() in a
 * coroutine of its own, change the scripted answers or the child, and then drive the clock until a
 * flag is set. makeState(false) gives a state with no server to start.
 */
#include "desktop_fixture.h"

#include <QRegularExpression>
#include <QSignalSpy>

using namespace oru;
using namespace oru::test;
using namespace std::chrono_literals;

namespace {

// The cases fix the order in which the status fields are looked at. The first has both retired
// true and admin_exists false and must end as retired; the third has an admin and is onboarded,
// yet restore_pending still sends it to setup.
TEST_F(DesktopTest, AnAnsweringServerIsAdoptedAndRoutedByItsStatus)
{
    struct Case {
        const char* name;
        Value status;
        DeskPhase phase;
        bool restorePending;
    } cases[] = {
        {"retired wins over no admin",
         {{"onboarded", false}, {"retired", true}, {"admin_exists", false}},
         DeskPhase::retired,
         false},
        {"no admin yet", {{"onboarded", false}, {"admin_exists", false}}, DeskPhase::needsSetup, false},
        {"restore pending",
         {{"onboarded", true}, {"admin_exists", true}, {"restore_pending", true}},
         DeskPhase::needsSetup,
         true},
        {"an admin exists", {{"onboarded", true}, {"admin_exists", true}}, DeskPhase::needsLogin, false},
    };
    accounts(Value::array());
    for (const auto& c : cases) {
        onboarding(c.status);
        // Each case gets a new state, since initialize() is to be judged from the start and not
        // from the phase the case before it reached.
        makeState();
        ASSERT_TRUE(run(state->initialize())) << c.name;
        EXPECT_EQ(state->phase(), c.phase) << c.name;
        EXPECT_EQ(state->restorePending, c.restorePending) << c.name;
        EXPECT_TRUE(launcher.starts.empty()) << c.name << ": an answering server is not started again";
        EXPECT_TRUE(state->client().windowPass().has_value()) << c.name;
        EXPECT_TRUE(state->updatePollRunning()) << c.name;
    }
}

TEST_F(DesktopTest, OnlyAccountsThatMaySignInAreListed)
{
    onboarding({{"onboarded", true}, {"admin_exists", true}, {"household_key_words", "otter maple"}});
    // Two of the four remain: a child is left out even with a login, and an adult without a login
    // is left out too. The last entry has no role and is still listed, so a missing role does not
    // exclude an account.
    accounts(Value::array({{{"id", "a"}, {"role", "admin"}, {"has_login", true}},
                           {{"id", "kid"}, {"role", "child"}, {"has_login", true}},
                           {{"id", "nologin"}, {"role", "adult"}, {"has_login", false}},
                           {{"id", "b"}, {"has_login", true}}}));
    makeState();
    ASSERT_TRUE(run(state->initialize()));
    ASSERT_EQ(state->loginUsers().size(), 2);
    EXPECT_EQ(state->loginUsers()[0].id, "a");
    EXPECT_EQ(state->loginUsers()[1].id, "b");
    EXPECT_EQ(state->householdKeyWords(), QStringLiteral("otter maple"));
}

// A failed account list does not hold up the routing: the sign-in phase is reached all the same,
// with an empty list and the reason in problem().
TEST_F(DesktopTest, AccountsThatCannotBeReadLeaveTheReasonAsProblem)
{
    onboarding({{"onboarded", true}, {"admin_exists", true}});
    http.on("GET", "/v1/auth/users", ScriptedAnswer::json(500, "{}"));
    makeState();
    ASSERT_TRUE(run(state->initialize()));
    EXPECT_EQ(state->phase(), DeskPhase::needsLogin);
    EXPECT_TRUE(state->loginUsers().isEmpty());
    EXPECT_EQ(state->problem(), QStringLiteral("Couldn't load accounts from your Oru Server."));
}

// A server that answers but fails the proof is not adopted. The state looks up which process holds
// the port, and as the impostor still answers afterwards, it ends in serverDown without a window
// pass.
TEST_F(DesktopTest, AnImpostorIsStoppedByPortAndNeverSeesAPassword)
{
    impostor = true;
    household();
    makeState(false);
    ASSERT_TRUE(run(state->initialize()));
    EXPECT_EQ(state->phase(), DeskPhase::serverDown);
    EXPECT_EQ(state->problem(), DesktopState::kImpostorText);
    ASSERT_FALSE(commands.runs.empty());
    EXPECT_EQ(commands.runs[0].program, "lsof");
    EXPECT_EQ(commands.runs[0].arguments.at(1), QStringLiteral("-iTCP:%1").arg(http.port()));
    EXPECT_FALSE(state->client().windowPass());

    // login() must refuse before anything is sent. The returned text alone would not show that, so
    // the login requests are counted as well.
    const auto error = run(state->login("u1", "secret"));
    ASSERT_TRUE(error);
    EXPECT_EQ(*error, DesktopState::kImpostorText);
    EXPECT_EQ(countOf("POST", "/v1/auth/login"), 0u);
    // Probing an impostor still produces requests, so each recorded one is checked, not only the
    // last: neither a token nor a window pass may have gone out with any of them.
    for (const auto& r : http.requests()) {
        EXPECT_FALSE(r.hasHeader("authorization")) << r.path;
        EXPECT_FALSE(r.hasHeader("x-oru-window")) << r.path;
    }
}

TEST_F(DesktopTest, AStaleBuildIsReplacedWhenBothBuildsAreKnown)
{
    // A server is replaced only if both numbers are known and differ, as with 5 against "7". A
    // server build of 0 counts as not reported. "7b" has to be rejected as a whole: read as 7, it
    // would differ from 5 and replace a server for no known reason.
    struct Case {
        const char* name;
        int serverBuild;
        QString appBuild;
        bool replaced;
    } cases[] = {
        {"builds differ", 5, "7", true},
        {"same build", 7, "7", false},
        {"server reports no build", 0, "7", false},
        {"app build unknown", 5, "", false},
        {"app build not a number", 5, "7b", false},
    };
    accounts(Value::array());
    for (const auto& c : cases) {
        // The check below only asks whether any command ran, so commands from the case before have
        // to be cleared first.
        commands.runs.clear();
        appBuild = c.appBuild;
        onboarding({{"onboarded", true}, {"admin_exists", false}, {"server_build", c.serverBuild}});
        makeState(false);
        ASSERT_TRUE(run(state->initialize())) << c.name;
        EXPECT_EQ(!commands.runs.empty(), c.replaced) << c.name;
        // The scripted server keeps answering, so it is adopted in the end either way.
        EXPECT_EQ(state->phase(), DeskPhase::needsSetup) << c.name;
    }
}

TEST_F(DesktopTest, NothingAnsweringAndNoServerToStartEndsServerDownWithTheOldProblem)
{
    silence();
    makeState(false);
    ASSERT_TRUE(run(state->initialize()));
    EXPECT_EQ(state->phase(), DeskPhase::serverDown);
    // No server was there and none was started, so there is nothing to blame and the problem stays
    // unset. A failed restart is different and does give a text.
    EXPECT_FALSE(state->problem());
    EXPECT_TRUE(launcher.starts.empty());
}

TEST_F(DesktopTest, AStartedServerIsWaitedForThenProvedAndRouted)
{
    silence();
    makeState();
    QStringList phases;
    // Connected before initialize() so that the first announcement is caught too; the list then
    // shows the order probing, starting and the final phase.
    QObject::connect(state.get(), &DesktopState::changed, [&] { phases << phaseName(state->phase()); });
    bool done = false;
    [](DesktopState& s, bool& flag) -> QCoro::Task<> {
        co_await s.initialize();
        flag = true;
    }(*state, done);
    ASSERT_TRUE(drive([&] { return !launcher.starts.empty(); }));
    EXPECT_EQ(launcher.starts[0].environment.value("ORU_HEADLESS"), "1");
    // The child runs but does not answer yet. Three seconds of silence must not end the wait,
    // which is what lets the answers scripted next still be found.
    clock.advance(3s); // still nothing answers: the start keeps probing
    onboarding({{"onboarded", false}, {"admin_exists", false}});
    ASSERT_TRUE(drive([&] { return done; }, 600ms));
    EXPECT_EQ(state->phase(), DeskPhase::needsSetup);
    EXPECT_EQ(state->serverProcess(), launcher.last());
    EXPECT_EQ(phases.first(), "probing");
    EXPECT_TRUE(phases.contains("starting"));
}

// The wait watches the child as well as the port: once the process has exited no answer can come
// from it, so waiting out the full limit would be pointless.
TEST_F(DesktopTest, AStartedServerThatExitsEndsTheWaitEarly)
{
    silence();
    makeState();
    bool done = false;
    [](DesktopState& s, bool& flag) -> QCoro::Task<> {
        co_await s.initialize();
        flag = true;
    }(*state, done);
    ASSERT_TRUE(drive([&] { return !launcher.starts.empty(); }));
    launcher.last()->exit(1);
    ASSERT_TRUE(drive([&] { return done; }, 600ms, 20)) << "gave up long before 150 s";
    EXPECT_EQ(state->phase(), DeskPhase::serverDown);
    // The exit code given to the child must come back in the text; 1 here, and -9 in the test of a
    // server that dies later.
    EXPECT_EQ(state->problem(), QStringLiteral("The Oru server stopped unexpectedly (code 1)."));
    EXPECT_EQ(state->serverProcess(), nullptr);
}

TEST_F(DesktopTest, NoAnswerWithinTheLimitLeavesTheChildRunning)
{
    silence();
    makeState();
    // Time is measured on the fake monotonic clock, so the 150 s limit can be checked without
    // waiting that long.
    const qint64 began = clock.monotonicMs();
    bool done = false;
    [](DesktopState& s, bool& flag) -> QCoro::Task<> {
        co_await s.initialize();
        flag = true;
    }(*state, done);
    ASSERT_TRUE(drive([&] { return done; }, 600ms));
    EXPECT_GE(clock.monotonicMs() - began, 150000) << "kept probing for the whole limit";
    EXPECT_EQ(state->phase(), DeskPhase::serverDown);
    ASSERT_NE(launcher.last(), nullptr);
    // A child that is slow to answer may still come up, so it is not signalled. The state goes on
    // holding it, which keeps it within reach of a later restart or quit.
    EXPECT_TRUE(launcher.last()->sent.empty());
    EXPECT_EQ(state->serverProcess(), launcher.last());
}

TEST_F(DesktopTest, TheServerThatDiesLeavesTheCodeAndForgetsTheProof)
{
    silence();
    makeState();
    bool done = false;
    [](DesktopState& s, bool& flag) -> QCoro::Task<> {
        co_await s.initialize();
        flag = true;
    }(*state, done);
    ASSERT_TRUE(drive([&] { return !launcher.starts.empty(); }));
    household();
    ASSERT_TRUE(drive([&] { return done; }, 600ms));
    ASSERT_EQ(state->phase(), DeskPhase::needsLogin);
    ASSERT_TRUE(state->client().windowPass());

    // The child dies after it was proved and routed. The window pass belongs to that proof and has
    // to go with it, because the next program on the port has proved nothing.
    launcher.last()->exit(-9);
    ASSERT_TRUE(QTest::qWaitFor([&] { return state->phase() == DeskPhase::serverDown; }, 5000));
    EXPECT_EQ(state->problem(), QStringLiteral("The Oru server stopped unexpectedly (code -9)."));
    EXPECT_FALSE(state->client().windowPass()) << "a secret never goes to whatever answers next";
    EXPECT_EQ(state->serverProcess(), nullptr);

    // A read that was under way (the sign-in pictures' reload) fails next: the reason stays.
    http.stop();
    // On its own, a failed read sets the text about accounts that could not be loaded. Here the
    // crash is already the reason, and replacing it would hide from the user why the accounts are
    // missing.
    ASSERT_TRUE(run(state->loadLoginUsers()));
    EXPECT_TRUE(state->loginUsers().isEmpty());
    EXPECT_EQ(state->problem(), QStringLiteral("The Oru server stopped unexpectedly (code -9)."));
}

TEST_F(DesktopTest, RestartStopsTheHeldChildStartsAgainAndRoutes)
{
    silence();
    makeState();
    bool done = false;
    [](DesktopState& s, bool& flag) -> QCoro::Task<> {
        co_await s.initialize();
        flag = true;
    }(*state, done);
    ASSERT_TRUE(drive([&] { return !launcher.starts.empty(); }));
    household();
    ASSERT_TRUE(drive([&] { return done; }, 600ms));
    // Kept so that the signals of the old child can still be read, and the two children told
    // apart, after the restart has put another one in its place.
    FakeChild* first = launcher.last();

    // The old server goes quiet once it got SIGTERM; the new one answers.
    done = false;
    // Must come before the restart: while the port still answers, the old server would look as if
    // it had not stopped.
    silence();
    [](DesktopState& s, bool& flag) -> QCoro::Task<> {
        co_await s.restartServer();
        flag = true;
    }(*state, done);
    // A QCoro task runs straight away up to its first suspension, so the phase has already changed
    // here although the clock has not been driven.
    EXPECT_EQ(state->phase(), DeskPhase::starting);
    ASSERT_TRUE(drive([&] { return launcher.starts.size() == 2; }, 400ms));
    EXPECT_EQ(first->sent, std::vector<int>{SIGTERM});
    household();
    ASSERT_TRUE(drive([&] { return done; }, 600ms));
    EXPECT_EQ(state->phase(), DeskPhase::needsLogin);
    EXPECT_EQ(state->serverProcess(), launcher.last());
    EXPECT_NE(state->serverProcess(), first);
}

// The server was adopted rather than started, so the state holds no child, and makeState(false)
// gives it nothing to start. The restart therefore ends with a text of its own, unlike a first
// start that finds nothing.
TEST_F(DesktopTest, ARestartThatNothingAnswersAfterEndsServerDown)
{
    household();
    makeState(false);
    ASSERT_TRUE(run(state->initialize()));
    silence();
    ASSERT_TRUE(run(state->restartServer()));
    EXPECT_EQ(state->phase(), DeskPhase::serverDown);
    EXPECT_EQ(state->problem(), DesktopState::kNotBackText);
}

TEST_F(DesktopTest, InstallIdentityIsMadeOnceAndSentAsTheDevice)
{
    household();
    makeState();
    ASSERT_TRUE(run(state->initialize()));
    const auto id = prefs.text(DesktopState::kInstallIdKey);
    ASSERT_TRUE(id);
    EXPECT_TRUE(QRegularExpression("^ins-[0-9a-f]{32}$").match(*id).hasMatch()) << id->toStdString();
    EXPECT_EQ(state->client().deviceId(), id);
    EXPECT_EQ(state->client().deviceName(), QStringLiteral("Server dashboard"));
    EXPECT_EQ(QString::fromStdString(http.lastRequest().header("x-oru-device")), *id);

    // A second state over the same stored preferences plays the next start of the app. A newly
    // made id would make the server see another device each time.
    makeState();
    ASSERT_TRUE(run(state->initialize()));
    EXPECT_EQ(state->client().deviceId(), id) << "a second start keeps the stored identity";
}

TEST_F(DesktopTest, EveryPhaseChangeIsLoggedWithTheStartedServer)
{
    silence();
    makeState();
    QStringList lines;
    // A Qt message handler is a plain function pointer, so the lambda cannot capture; the static
    // pointer is its only way to the local list.
    static QStringList* sink = nullptr;
    sink = &lines;
    const auto previous =
        qInstallMessageHandler([](QtMsgType, const QMessageLogContext&, const QString& msg) {
            if (sink)
                sink->push_back(msg);
        });
    bool done = false;
    [](DesktopState& s, bool& flag) -> QCoro::Task<> {
        co_await s.initialize();
        flag = true;
    }(*state, done);
    ASSERT_TRUE(drive([&] { return !launcher.starts.empty(); }));
    household();
    ASSERT_TRUE(drive([&] { return done; }, 600ms));
    // The earlier handler goes back before the pointer is cleared and before the list goes out of
    // scope, so no later message is written to a list that is gone.
    qInstallMessageHandler(previous);
    sink = nullptr;
    EXPECT_TRUE(lines.contains(QStringLiteral("desktop: phase \u2192 probing")));
    // The pid belongs to the line only once a server has been started, which is why the probing
    // line above is expected without one.
    EXPECT_TRUE(lines.contains(QStringLiteral("desktop: phase \u2192 needsLogin (started server pid %1)")
                                   .arg(launcher.last()->pid())))
        << lines.join('\n').toStdString();
}

TEST_F(DesktopTest, RefreshStatusKeepsOnlyNonEmptyAdminStatus)
{
    household();
    makeState();
    ASSERT_TRUE(run(state->initialize()));
    // Attached after initialize(), so that the counts cover the two refreshes alone: none for the
    // empty status, one for the status with content.
    QSignalSpy changed(state.get(), &DesktopState::changed);
    adminStatus(Value::object());
    ASSERT_TRUE(run(state->refreshStatus()));
    EXPECT_EQ(changed.count(), 0) << "an empty status outside ready changes nothing";
    EXPECT_EQ(state->phase(), DeskPhase::needsLogin);
    adminStatus({{"power", {{"supported", true}}}});
    ASSERT_TRUE(run(state->refreshStatus()));
    EXPECT_EQ(changed.count(), 1);
    EXPECT_TRUE(isTrue(member(member(state->adminStatus(), "power"), "supported")));
}

} // namespace
