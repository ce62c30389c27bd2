// The desktop state against the real stand-in server process, on a free port with a temporary home.
#include "app/core/bounded_wait.h"
#include "app/core/command_runner.h"
#include "app/core/desktop_state.h"
#include "app/core/preference_store.h"
#include "engine/method_channel.h"
#include "engine/timings.h"
#include "support/process_timings.h"
#include "support/test_env.h"

#include <QSignalSpy>
#include <csignal>
#include <gtest/gtest.h>
#include <httplib.h>
#include <unistd.h>

using namespace oru;
using namespace std::chrono_literals;

namespace {

// Counts the starts of the real launcher, so a test can tell an adopted server from a started one.
class CountingLauncher final : public ChildLauncher {
public:
    ChildStart start(const QString& program, const QStringList& arguments,
                     const QProcessEnvironment& environment) override
    {
        ++starts;
        return m_real.start(program, arguments, environment);
    }
    int starts = 0;

private:
    SpawnChildLauncher m_real;
};

// Each test has its own port, temporary home and channel pair, builds one state with makeState()
// and then initializes it. A test about a server that is already running calls startOrphan()
// before that.
class StandinProcessTest : public ::testing::Test {
protected:
    StandinProcessTest()
    {
        port = oru::test::freePort();
        auto [hostEnd, appEnd] = MethodChannel::createPair(QStringLiteral("oru/desktop"));
        host = std::move(hostEnd);
        desktop = std::move(appEnd);
        // The handler reads appBuild when the call arrives, not when it is installed, so a test
        // can set another build until it initializes the state. Other methods get a null success,
        // so their callers are not left waiting for an answer.
        host->setHandler([this](const MethodCall& call, const MethodReply& reply) {
            if (call.method == QStringLiteral("appVersion"))
                reply.success(Value{{"version", "1.0"}, {"build", toStd(appBuild)}});
            else
                reply.success(nullptr);
        });
        // The exit callback does nothing, because a quit under test must not end the test program
        // itself.
        helpers = std::make_unique<DesktopHelpers>(clock, timings, desktop.get(), [](int) {});
    }

    ~StandinProcessTest() override
    {
        // Nothing may outlive the test: stop what the state started, then anything still on our port.
        if (state) {
            // The inner limit of 10 s is shorter than the outer 15 s, so a stop that hangs is
            // given up by the bounded wait first.
            oru::test::await(waitAtMost(clock, 10s, state->stopServer(2s)), 15s);
            // For an adopted server serverProcess() is null, so stopping by port is what reaches
            // it.
            oru::test::await(state->stopServerByPort(), 15s);
        }
        for (auto& child : extra) {
            if (!child->hasExited()) {
                child->kill();
                QSignalSpy exited(child.get(), &ChildProcess::exited);
                exited.wait(5000);
            }
        }
        // The state goes here, while the members it was built from are still alive. Left to
        // implicit destruction, extra and appBuild, which are declared after it, would go first,
        // and the channel handler still reads appBuild.
        state.reset();
    }

    // Starts from the system environment, so variables such as PATH stay available to the child.
    // The pairs in more are inserted last and replace a default of the same name.
    QProcessEnvironment environment(const QString& profile,
                                    std::initializer_list<std::pair<QString, QString>> more = {})
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("HOME", home.path());
        env.insert("ORU_STANDIN_PORT", QString::number(port));
        env.insert("ORU_STANDIN_PROFILE", profile);
        env.insert("ORU_STANDIN_CONTROL", "1");
        env.insert("ORU_STANDIN_STRICT", "1");
        for (const auto& [name, value] : more)
            env.insert(name, value);
        return env;
    }

    void makeState(QProcessEnvironment env)
    {
        ServerSettings settings;
        settings.port = port;
        settings.executable = QStringLiteral(ORU_STANDIN_EXE);
        settings.environment = std::move(env);
        DesktopDeps deps{clock, timings, prefs, commands, launcher, settings, desktop.get(), helpers.get()};
        state = std::make_unique<DesktopState>(std::move(deps));
    }

    // Starts a stand-in ourselves, as if left over from an earlier run, and waits until it answers.
    ChildProcess* startOrphan(QProcessEnvironment env)
    {
        // A launcher of its own keeps this start out of launcher.starts, so a test sees 0 for an
        // adopted server and 1 for a replaced one.
        SpawnChildLauncher spawn;
        ChildStart started = spawn.start(QStringLiteral(ORU_STANDIN_EXE), {}, env);
        EXPECT_TRUE(started.child) << started.error.toStdString();
        if (!started.child)
            return nullptr;
        // Stored before the probe, so the destructor kills the child even if it never answers. The
        // shared ownership also keeps the returned raw pointer valid until the end of the test.
        extra.push_back(started.child);
        httplib::Client probe("127.0.0.1", port);
        probe.set_connection_timeout(1, 0);
        // A response of whatever status counts as up, since an httplib result is true once there
        // is a response at all. A timeout after 20 s fails the test but still returns the child.
        EXPECT_TRUE(QTest::qWaitFor([&] { return bool(probe.Get("/v1/onboarding/status")); }, 20000));
        return started.child.get();
    }

    // What the stand-in was asked, from its control interface.
    std::vector<std::string> askedPaths()
    {
        // An unreachable control interface or an unreadable body gives an empty list, the same as
        // no requests. A caller that looks for the absence of a path must therefore also check
        // that the list is not empty.
        httplib::Client control("127.0.0.1", port);
        std::vector<std::string> paths;
        if (auto res = control.Get("/_standin/requests")) {
            const auto body = parseJson(QByteArray::fromStdString(res->body));
            if (body)
                for (const auto& r : member(*body, "requests"))
                    paths.push_back(textOf(member(r, "path")).toStdString());
        }
        return paths;
    }

    // The result is empty if the task did not finish within 60 s. login() itself gives an optional
    // text, so its result is nested: the outer value says that it finished, the inner one holds
    // the problem, and an empty inner one means that the sign-in worked.
    template <typename T> std::optional<T> run(QCoro::Task<T>&& task)
    {
        return oru::test::await(std::move(task), 60s);
    }
    bool run(QCoro::Task<>&& task) { return oru::test::await(std::move(task), 60s); }

    oru::test::TempHome home;
    SystemClock clock;
    Timings timings = oru::test::processTimings();
    MemoryPreferenceStore prefs;
    ProcessCommandRunner commands{clock};
    CountingLauncher launcher;
    std::unique_ptr<MethodChannel> host;
    std::unique_ptr<MethodChannel> desktop;
    std::unique_ptr<DesktopHelpers> helpers;
    std::unique_ptr<DesktopState> state;
    std::vector<std::shared_ptr<ChildProcess>> extra;
    int port = 0;
    QString appBuild = QStringLiteral("0");
};

TEST_F(StandinProcessTest, FirstStartOfAFreshServerNeedsSetup)
{
    makeState(environment("fresh"));
    ASSERT_TRUE(run(state->initialize()));
    EXPECT_EQ(state->phase(), DeskPhase::needsSetup);
    ASSERT_NE(state->serverProcess(), nullptr);
    EXPECT_EQ(launcher.starts, 1);
    EXPECT_TRUE(state->client().windowPass());
}

TEST_F(StandinProcessTest, AHouseholdServerNeedsLoginAndSignsInWithTheWindowPass)
{
    makeState(environment("household"));
    ASSERT_TRUE(run(state->initialize()));
    ASSERT_EQ(state->phase(), DeskPhase::needsLogin);
    ASSERT_FALSE(state->loginUsers().isEmpty());
    const QString id = state->loginUsers().first().id;

    const auto wrong = run(state->login(id, "not the password"));
    ASSERT_TRUE(wrong);
    EXPECT_TRUE(wrong->has_value());
    EXPECT_EQ(state->phase(), DeskPhase::needsLogin);

    const auto ok = run(state->login(id, "oru-household"));
    ASSERT_TRUE(ok);
    EXPECT_FALSE(ok->has_value()) << ok->value_or(QString()).toStdString();
    // The strict stand-in answers the admin status only with the right window pass.
    EXPECT_EQ(state->phase(), DeskPhase::ready);
    EXPECT_FALSE(state->adminStatus().empty());
}

TEST_F(StandinProcessTest, ARunningServerIsAdoptedNotStartedAgain)
{
    const auto env = environment("household");
    ASSERT_TRUE(startOrphan(env));
    makeState(env);
    ASSERT_TRUE(run(state->initialize()));
    EXPECT_EQ(state->phase(), DeskPhase::needsLogin);
    EXPECT_EQ(launcher.starts, 0);
    EXPECT_EQ(state->serverProcess(), nullptr);
}

TEST_F(StandinProcessTest, AStaleBuildIsStoppedByPortAndReplaced)
{
    // The host now reports build 9999 while the orphan runs with 5, so the state replaces it. With
    // the default of 0, the running server in the test above was kept.
    appBuild = QStringLiteral("9999");
    ChildProcess* stale = startOrphan(environment("household", {{"ORU_STANDIN_BUILD", "5"}}));
    ASSERT_TRUE(stale);
    makeState(environment("household"));
    ASSERT_TRUE(run(state->initialize()));
    EXPECT_TRUE(QTest::qWaitFor([&] { return stale->hasExited(); }, 10000)) << "the orphan was stopped";
    EXPECT_EQ(launcher.starts, 1);
    EXPECT_EQ(state->phase(), DeskPhase::needsLogin);
}

TEST_F(StandinProcessTest, AnImpostorEndsServerDownAndGetsNoPassword)
{
    // The state starts this server itself and still has to end in serverDown: having launched the
    // process does not exempt it from the check.
    makeState(environment("household", {{"ORU_STANDIN_IMPOSTOR", "1"}}));
    ASSERT_TRUE(run(state->initialize()));
    EXPECT_EQ(state->phase(), DeskPhase::serverDown);
    EXPECT_EQ(state->problem(), DesktopState::kImpostorText);
    const auto refused = run(state->login("any", "secret"));
    ASSERT_TRUE(refused);
    EXPECT_EQ(*refused, DesktopState::kImpostorText);
    const auto paths = askedPaths();
    EXPECT_FALSE(paths.empty());
    for (const auto& p : paths)
        EXPECT_NE(p, "/v1/auth/login");
}

TEST_F(StandinProcessTest, AServerThatDiesLeavesItsCode)
{
    makeState(environment("household"));
    ASSERT_TRUE(run(state->initialize()));
    ASSERT_NE(state->serverProcess(), nullptr);
    ::kill(pid_t(state->serverProcess()->pid()), SIGKILL);
    // The death reaches the state through the event loop, so the phase changes some time after the
    // signal. SIGKILL is signal 9, and a death by signal is worded as the negative number, hence
    // -9 in the text.
    ASSERT_TRUE(QTest::qWaitFor([&] { return state->phase() == DeskPhase::serverDown; }, 10000));
    EXPECT_EQ(state->problem(), QStringLiteral("The Oru server stopped unexpectedly (code -9)."));
    EXPECT_EQ(state->serverProcess(), nullptr);
    EXPECT_FALSE(state->client().windowPass());
}

TEST_F(StandinProcessTest, RestartReplacesTheServerAndRoutesAgain)
{
    makeState(environment("household"));
    ASSERT_TRUE(run(state->initialize()));
    ASSERT_NE(state->serverProcess(), nullptr);
    const qint64 before = state->serverProcess()->pid();
    ASSERT_TRUE(run(state->restartServer()));
    EXPECT_EQ(state->phase(), DeskPhase::needsLogin);
    ASSERT_NE(state->serverProcess(), nullptr);
    EXPECT_NE(state->serverProcess()->pid(), before);
    EXPECT_EQ(launcher.starts, 2);
}

TEST_F(StandinProcessTest, StopByPortEndsAListenerWeStarted)
{
    const auto env = environment("fresh");
    ChildProcess* orphan = startOrphan(env);
    ASSERT_TRUE(orphan);
    makeState(env);
    ASSERT_TRUE(run(state->initialize())); // adopted
    ASSERT_EQ(state->serverProcess(), nullptr);
    ASSERT_TRUE(run(state->stopServerByPort()));
    EXPECT_TRUE(QTest::qWaitFor([&] { return orphan->hasExited(); }, 10000));
}

TEST_F(StandinProcessTest, ASignInThatAsksForARelaunchRestartsTheServer)
{
    makeState(environment("household"));
    ASSERT_TRUE(run(state->initialize()));
    ASSERT_EQ(state->phase(), DeskPhase::needsLogin);
    const qint64 before = state->serverProcess()->pid();
    httplib::Client control("127.0.0.1", port);
    // Patched after initialize(), so the first routing sees an ordinary household and the flag is
    // first met during the sign-in.
    ASSERT_TRUE(
        control.Patch("/_standin/state", R"({"onboarding":{"relaunch_required":true}})", "application/json"));

    const QString id = state->loginUsers().first().id;
    const auto result = run(state->login(id, "oru-household"));
    ASSERT_TRUE(result);
    // A relaunch is not a sign-in error: login() gives no text, although the session is gone and
    // the user has to sign in again.
    EXPECT_FALSE(result->has_value());
    EXPECT_EQ(state->phase(), DeskPhase::needsLogin) << "the restart routed anew";
    EXPECT_FALSE(state->token()) << "the restart ends the session";
    ASSERT_NE(state->serverProcess(), nullptr);
    EXPECT_NE(state->serverProcess()->pid(), before);
}

TEST_F(StandinProcessTest, QuitWhileSignedInShutsTheServerDown)
{
    makeState(environment("household"));
    ASSERT_TRUE(run(state->initialize()));
    const QString id = state->loginUsers().first().id;
    ASSERT_TRUE(run(state->login(id, "oru-household")));
    ASSERT_EQ(state->phase(), DeskPhase::ready);
    ChildProcess* child = state->serverProcess();
    ASSERT_NE(child, nullptr);
    // The stop takes the child over and drops it once it has exited: only its exit code is kept here.
    std::optional<int> code;
    QObject::connect(child, &ChildProcess::exited, [&code](int c) { code = c; });
    // A server that exits before its answer to the shutdown is read has not stopped unexpectedly.
    bool downSeen = false;
    QObject::connect(state.get(), &DesktopState::changed,
                     [&] { downSeen = downSeen || state->phase() == DeskPhase::serverDown; });
    ASSERT_TRUE(run(state->requestQuit()));
    // A death by signal gives a negative code, so 0 means that the server ended by itself. An
    // empty code never equals 0, so this also fails if no exit was reported.
    EXPECT_EQ(code, 0) << "shut down by request, not by a signal";
    EXPECT_FALSE(downSeen);
}

} // namespace
