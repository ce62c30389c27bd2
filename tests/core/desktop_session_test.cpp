/*
 * Plays the dashboard's session through sign-in, lock, sign-out and quit against a scripted HTTP
 * server, a hand-moved clock and a fake server child, then checks the phase, the token and the
 * requests sent. Answers are scripted before the call that reads them, since the phase
 * initialize() reaches depends on what the server says at that moment. The value run() gives is
 * checked before it is dereferenced: the outer layer says the call finished, the inner one holds a
 * refusal text. The quit tests begin from a child the state has started itself, so stopping it can
 * be seen in the signals it received.
 */
#include "app/client/oru_errors.h"
#include "desktop_fixture.h"
#include "engine/engine_context.h"
#include "services_fakes.h"

#include <QKeyEvent>
#include <QSignalSpy>
#include <QWidget>

using namespace oru;
using namespace oru::test;
using namespace std::chrono_literals;

namespace {

class SessionTest : public DesktopTest {
protected:
    // The household answers must be in place before initialize() asks for them, or the state would
    // not get as far as the sign-in. An ASSERT in here returns from this helper only; the calling
    // test is marked failed but still runs on.
    void toNeedsLogin()
    {
        household();
        makeState();
        ASSERT_TRUE(run(state->initialize()));
        ASSERT_EQ(state->phase(), DeskPhase::needsLogin);
    }
};

// Covers three sources of the text: a detail string from the server is shown as it stands, the
// code sign_in_paused is turned into a sentence, and an answer with neither falls back to a
// general one. The cases share one state, so a refusal that left a token or another phase behind
// would be caught here.
TEST_F(SessionTest, SignInRefusalsGiveTheClientsTextAndChangeNothing)
{
    toNeedsLogin();
    struct Case {
        const char* name;
        ScriptedAnswer answer;
        QString text;
    } cases[] = {
        {"wrong password", ScriptedAnswer::json(401, R"({"detail":"That password isn't right."})"),
         "That password isn't right."},
        {"paused", ScriptedAnswer::json(429, R"({"code":"sign_in_paused"})"),
         "Too many wrong tries. Try again soon."},
        {"no detail", ScriptedAnswer::json(401, "{}"), "That didn't work. Please try again."},
    };
    for (const auto& c : cases) {
        http.on("POST", "/v1/auth/login", c.answer);
        const auto error = run(state->login("u1", "pw"));
        ASSERT_TRUE(error) << c.name;
        EXPECT_EQ(*error, c.text) << c.name;
        EXPECT_EQ(state->phase(), DeskPhase::needsLogin) << c.name;
        EXPECT_FALSE(state->token()) << c.name;
    }
}

// When detail is an object with the code password_changed, login() throws instead of returning a
// text, so the name in changed_by can reach the caller.
TEST_F(SessionTest, APasswordChangeReachesTheCallerOfLogin)
{
    toNeedsLogin();
    http.on("POST", "/v1/auth/login",
            ScriptedAnswer::json(
                401, R"({"detail":{"code":"password_changed","changed_by":"Ben","self_change":false}})"));
    std::optional<QString> changedBy;
    bool done = false;
    // A coroutine lambda that is called on the spot must not capture: the captures live in the
    // temporary lambda, which is gone after this statement, while parameters are kept in the
    // coroutine's frame. The references point at locals of the test, which live until drive() has
    // seen the end.
    [](DesktopState& s, std::optional<QString>& by, bool& flag) -> QCoro::Task<> {
        try {
            auto signingIn = s.login(QStringLiteral("u1"), QStringLiteral("old"));
            co_await std::move(signingIn);
        } catch (const OruPasswordChangedError& e) {
            by = e.changedBy();
        }
        // Set after the try block, so it also becomes true when login() returns normally; only
        // changedBy proves that the exception came.
        flag = true;
    }(*state, changedBy, done);
    ASSERT_TRUE(drive([&] { return done; }));
    EXPECT_EQ(changedBy, QStringLiteral("Ben"));
    EXPECT_EQ(state->phase(), DeskPhase::needsLogin);
}

TEST_F(SessionTest, SignInRoutesByTheOnboardingAndAdminStatus)
{
    toNeedsLogin();
    signInAs("tok-1");
    // A non-empty admin status is what lets the sign-in reach ready; with an empty object the same
    // sign-in ends signed out, as the next test shows.
    adminStatus({{"runtime", {{"state", "ready"}}}});
    const auto ok = run(state->login("u1", "pw"));
    ASSERT_TRUE(ok);
    EXPECT_FALSE(*ok);
    EXPECT_EQ(state->phase(), DeskPhase::ready);
    EXPECT_EQ(state->token(), QStringLiteral("tok-1"));
    EXPECT_TRUE(state->idleWatchRunning());
    // Signed in and proved: requests carry the session and the window pass.
    const RecordedRequest last = http.lastRequest();
    EXPECT_EQ(last.header("authorization"), "Bearer tok-1");
    EXPECT_TRUE(last.hasHeader("x-oru-window"));
    // The password went only after a fresh proof.
    const auto requests = http.requests();
    // The scan stops at the first login, which leaves proofIndex at the last proof before it. If
    // no login was sent, loginIndex stays 0 and the comparison below fails.
    size_t proofIndex = 0, loginIndex = 0;
    for (size_t i = 0; i < requests.size(); ++i) {
        if (requests[i].path == "/v1/launch/prove")
            proofIndex = i;
        if (requests[i].path == "/v1/auth/login") {
            loginIndex = i;
            break;
        }
    }
    EXPECT_LT(proofIndex, loginIndex);
}

// The server accepts the password here, so the refusal comes only from the empty admin status read
// afterwards. The token and the user from that accepted login must both be gone again, or later
// requests would go out for an account that cannot use the dashboard.
TEST_F(SessionTest, SignInWithoutAdminRightsEndsSignedOut)
{
    toNeedsLogin();
    signInAs("tok-1");
    adminStatus(Value::object());
    const auto error = run(state->login("u1", "pw"));
    ASSERT_TRUE(error);
    EXPECT_EQ(*error, DesktopState::kNotAdminText);
    EXPECT_EQ(state->phase(), DeskPhase::needsLogin);
    EXPECT_FALSE(state->token());
    EXPECT_FALSE(state->user());
}

TEST_F(SessionTest, SignInOnAnUnfinishedHouseholdGoesToSetup)
{
    toNeedsLogin();
    signInAs("tok-1");
    // Scripted after initialize() has already read a finished household, so the test passes only
    // if login() reads the onboarding status again.
    onboarding({{"admin_exists", true}, {"onboarded", false}});
    const auto error = run(state->login("u1", "pw"));
    ASSERT_TRUE(error);
    // Going to setup is not a refusal: the inner text stays empty and the token is kept, so setup
    // goes on signed in.
    EXPECT_FALSE(*error);
    EXPECT_EQ(state->phase(), DeskPhase::needsSetup);
    EXPECT_TRUE(state->needsOnboarding);
    EXPECT_EQ(state->token(), QStringLiteral("tok-1"));
}

// The session is handed over ready-made, so no login answer is scripted. With onboarded and
// admin_exists both true, restore_pending alone sends the state to setup instead of the dashboard.
TEST_F(SessionTest, ARecoveredSessionWithAPendingRestoreGoesToSetup)
{
    toNeedsLogin();
    onboarding({{"admin_exists", true}, {"onboarded", true}, {"restore_pending", true}});
    LoginResult result;
    result.token = "tok-r";
    result.user = Value{{"id", "u1"}};
    const auto error = run(state->adoptRecoveredSession(result));
    ASSERT_TRUE(error);
    EXPECT_FALSE(*error);
    EXPECT_EQ(state->phase(), DeskPhase::needsSetup);
    EXPECT_TRUE(state->restorePending);
    EXPECT_EQ(state->token(), QStringLiteral("tok-r"));
}

// unlock() checks the password through the ordinary login route. A refusal there must not cost the
// session that is locked: tok-1 is still held, and a later right password can open the same
// dashboard.
TEST_F(SessionTest, UnlockKeepsTheDashboardLockedOnAWrongPassword)
{
    toDashboard("tok-1");
    state->lockNow();
    ASSERT_TRUE(state->locked());
    http.on("POST", "/v1/auth/login", ScriptedAnswer::json(401, R"({"detail":"Wrong password."})"));
    const auto error = run(state->unlock("nope"));
    ASSERT_TRUE(error);
    EXPECT_EQ(*error, "Wrong password.");
    EXPECT_TRUE(state->locked());
    EXPECT_EQ(state->token(), QStringLiteral("tok-1"));
}

// Each unlock is a new sign-in and may bring a new token. If the server answers tok-1 again, a
// logout would end the session still in use, so none is sent; if it answers tok-2, the old tok-1
// is signed out once.
TEST_F(SessionTest, UnlockSignsOnlyAReplacedTokenOut)
{
    struct Case {
        const char* name;
        std::string newToken;
        size_t logouts;
    } cases[] = {{"same token", "tok-1", 0}, {"new token", "tok-2", 1}};
    for (const auto& c : cases) {
        toDashboard("tok-1");
        // Logouts are counted from here, so requests left over from an earlier case do not add to
        // this one's number.
        const size_t before = countOf("POST", "/v1/auth/logout");
        state->lockNow();
        signInAs(c.newToken);
        const auto error = run(state->unlock("pw"));
        ASSERT_TRUE(error) << c.name;
        EXPECT_FALSE(*error) << c.name;
        EXPECT_FALSE(state->locked()) << c.name;
        EXPECT_EQ(countOf("POST", "/v1/auth/logout") - before, c.logouts) << c.name;
        if (c.logouts) {
            // By now the state holds tok-2, yet the logout has to carry tok-1; sent with the
            // current token it would end the new session and leave the old one open.
            EXPECT_EQ(http.lastRequest().header("authorization"), "Bearer tok-1") << c.name;
        }
    }
}

TEST_F(SessionTest, UnlockWithoutAUserIdSignsOut)
{
    toDashboard("tok-1");
    // The answer has a token but a user without an id. That is enough to sign in, but unlock()
    // then has no id to send with the password, so it ends the session rather than leave a lock
    // that no password opens.
    http.on("POST", "/v1/auth/login", ScriptedAnswer::json(200, R"({"token":"tok-x","user":{}})"));
    ASSERT_TRUE(run(state->login("u1", "pw")));
    ASSERT_EQ(state->phase(), DeskPhase::ready);
    state->lockNow();
    const auto error = run(state->unlock("pw"));
    ASSERT_TRUE(error);
    EXPECT_FALSE(*error);
    EXPECT_EQ(state->phase(), DeskPhase::needsLogin);
    EXPECT_FALSE(state->locked());
    EXPECT_FALSE(state->token());
}

TEST_F(SessionTest, IdleDashboardLocksAfterFiveMinutesAndActivityCountsFromTheUnlock)
{
    toDashboard();
    clock.advance(240s);
    state->noteActivity(); // 4 minutes in: the count starts again
    // This is 539 s after the start but only 299 s after the noted activity, just under the five
    // minutes. The next 31 s make it 330 s, which leaves the idle watch some room past the 300 s
    // limit to notice.
    clock.advance(299s);
    EXPECT_FALSE(state->locked());
    clock.advance(31s);
    EXPECT_TRUE(state->locked()) << "locked within 330 s of the last activity";

    // Activity while locked is not noted; after unlock the idle time counts from the unlock.
    clock.advance(100s);
    // The 100 s that just passed make a wrongly noted activity show up as a different time.
    const QDateTime lockedActivity = state->lastActivity();
    state->noteActivity();
    EXPECT_EQ(state->lastActivity(), lockedActivity) << "activity while locked is not noted";
    const QDateTime beforeUnlock = clock.now();
    signInAs("tok-1");
    ASSERT_TRUE(run(state->unlock("pw")));
    ASSERT_FALSE(state->locked());
    const QDateTime unlockedAt = state->lastActivity();
    // Signing in again may move the clock, so the exact time of the unlock is not known here, only
    // that it lies between these two readings.
    EXPECT_GE(unlockedAt, beforeUnlock);
    EXPECT_LE(unlockedAt, clock.now());
    // The clock moved a little while the answers travelled; count the idle time from the unlock itself.
    const auto sinceUnlock = std::chrono::milliseconds(unlockedAt.msecsTo(clock.now()));
    // If the answers took 2 s, sinceUnlock is 2 s and the clock moves 268 s, which puts it exactly
    // 270 s after the unlock. The 60 s that follow make 330 s, the same margin as in the first
    // half.
    clock.advance(270s - sinceUnlock);
    EXPECT_FALSE(state->locked());
    clock.advance(60s);
    EXPECT_TRUE(state->locked());
}

TEST_F(SessionTest, KeyEventsOfTheMainWindowCountAsActivity)
{
    toDashboard();
    QWidget main;
    QWidget other;
    state->watchKeyActivity([&](QObject* o) { return o == &main; });
    // Moves the clock away from the last activity, so that equality with now() can only come from
    // the key press. 200 s stays below the idle limit, because a locked dashboard would not note
    // the key at all.
    clock.advance(200s);
    QKeyEvent press(QEvent::KeyPress, Qt::Key_A, Qt::NoModifier, "a");
    QCoreApplication::sendEvent(&other, &press);
    EXPECT_NE(state->lastActivity(), clock.now());
    QCoreApplication::sendEvent(&main, &press);
    EXPECT_EQ(state->lastActivity(), clock.now());
}

TEST_F(SessionTest, LockNowOnlyLocksAnUnlockedDashboard)
{
    toNeedsLogin();
    // Attached after initialize(), whose own phase changes would otherwise be counted. Outside the
    // dashboard lockNow() must do nothing at all, not even announce a change.
    QSignalSpy changed(state.get(), &DesktopState::changed);
    state->lockNow();
    EXPECT_FALSE(state->locked());
    EXPECT_EQ(changed.count(), 0);
}

TEST_F(SessionTest, SignOutEndsTheSessionAndTheIdleWatch)
{
    toDashboard("tok-1");
    ASSERT_TRUE(run(state->signOut()));
    EXPECT_EQ(state->phase(), DeskPhase::needsLogin);
    EXPECT_FALSE(state->token());
    EXPECT_FALSE(state->idleWatchRunning());
    ASSERT_TRUE(http.waitForRequests(http.requestCount())); // the sign-out is not awaited
    // signOut() returns once the local session is gone and leaves the request to travel on its
    // own, so the count is polled in real time instead of being read at once.
    EXPECT_TRUE(QTest::qWaitFor([&] { return countOf("POST", "/v1/auth/logout") == 1; }, 5000));
}

// Creating the account and signing it in are two requests, and the token comes from the second.
// The onboarding answer still says the household is unfinished, so the phase has to stay in setup
// for the remaining steps.
TEST_F(SessionTest, AccountCreationSignsTheNewAdminInWithoutChangingThePhase)
{
    onboarding({{"admin_exists", false}, {"onboarded", false}});
    makeState();
    ASSERT_TRUE(run(state->initialize()));
    ASSERT_EQ(state->phase(), DeskPhase::needsSetup);
    http.on("POST", "/v1/onboarding/admin", ScriptedAnswer::json(201, R"({"user":{"id":"new-1"}})"));
    signInAs("tok-new", "new-1");
    // The spaces and the line break around the name are there on purpose: the request body checked
    // below must carry the trimmed "Ada Park".
    const auto error = run(state->setupCreateAccount("  Ada Park \n", "pw-12345"));
    ASSERT_TRUE(error);
    EXPECT_FALSE(*error);
    EXPECT_EQ(state->phase(), DeskPhase::needsSetup);
    EXPECT_EQ(state->token(), QStringLiteral("tok-new"));
    // Without this flag the loop would pass without checking anything if the request had never
    // been sent.
    bool sawCreate = false;
    for (const auto& r : http.requests()) {
        if (r.path == "/v1/onboarding/admin") {
            sawCreate = true;
            EXPECT_EQ(member(*parseJson(QByteArray::fromStdString(r.body)), "full_name"), "Ada Park");
        }
    }
    EXPECT_TRUE(sawCreate);
}

TEST_F(SessionTest, ReactivationRefusedGivesTheServersMessage)
{
    onboarding({{"admin_exists", true}, {"onboarded", true}, {"retired", true}});
    makeState();
    ASSERT_TRUE(run(state->initialize()));
    ASSERT_EQ(state->phase(), DeskPhase::retired);
    // The refusal arrives with HTTP status 200, so reactivate() has to go by the ok field and not
    // by the status code.
    http.on("POST", "/v1/migration/reactivate",
            ScriptedAnswer::json(200, R"({"ok":false,"detail":"Wrong password."})"));
    const auto error = run(state->reactivate("pw"));
    ASSERT_TRUE(error);
    EXPECT_EQ(*error, "Wrong password.");
    EXPECT_EQ(state->phase(), DeskPhase::retired);
}

// --- quit
// ----------------------------------------------------------------------------------------------------

class QuitTest : public DesktopTest {
protected:
    // A started server child, signed out.
    void withStartedServer()
    {
        // The order matters: with nothing answering, initialize() starts a child instead of
        // adopting a running server, and the household may answer only once that start has
        // happened. Awaiting initialize() here would leave no moment to script the answers in
        // between, so it runs on its own and sets the flag.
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
        child = launcher.last();
        ASSERT_EQ(state->serverProcess(), child);
    }
    // Null until withStartedServer() has run. It is the same process the state holds, so the tests
    // can make it exit and read the signals it was sent.
    FakeChild* child = nullptr;
};

TEST_F(QuitTest, QuitStopsTheServerBeforeTellingTheHost)
{
    withStartedServer();
    bool childGoneWhenHostTold = false;
    // The child's state is sampled at the moment performQuit arrives. Looked at only after the
    // quit, it would show that the child had ended, but not that it ended first.
    host->setHandler([this, &childGoneWhenHostTold](const MethodCall& call, const MethodReply& reply) {
        hostCalls.push_back(call.method);
        if (call.method == "performQuit")
            childGoneWhenHostTold = child->hasExited();
        reply.success(nullptr);
    });
    int shown = 0, asked = 0, stopping = 0;
    state->hooks = ShellHooks{[&shown]() -> QCoro::Task<> {
        ++shown;
        co_return;
    }};
    state->confirmQuitHook = [&asked]() -> QCoro::Task<bool> {
        ++asked;
        co_return true;
    };
    state->showStoppingHook = [&stopping] { ++stopping; };
    silence(); // the server stops answering once it got SIGTERM

    ASSERT_TRUE(run(state->requestQuit()));
    EXPECT_TRUE(state->quitting());
    EXPECT_EQ(shown, 1);
    EXPECT_EQ(asked, 1);
    EXPECT_EQ(stopping, 1);
    // Nobody is signed in, so there is no session to ask for a shutdown with and the child gets
    // SIGTERM. It obeys, so no second signal follows.
    EXPECT_EQ(child->sent, std::vector<int>{SIGTERM});
    EXPECT_TRUE(childGoneWhenHostTold);
    EXPECT_FALSE(state->updatePollRunning());
    EXPECT_EQ(exits, std::vector<int>{0});

    // A second request only brings the window forward.
    ASSERT_TRUE(run(state->requestQuit()));
    EXPECT_EQ(shown, 2);
    EXPECT_EQ(asked, 1);
}

TEST_F(QuitTest, ADeclinedQuitChangesNothing)
{
    withStartedServer();
    state->confirmQuitHook = []() -> QCoro::Task<bool> { co_return false; };
    ASSERT_TRUE(run(state->requestQuit()));
    EXPECT_FALSE(state->quitting());
    EXPECT_TRUE(child->sent.empty());
    EXPECT_TRUE(exits.empty());
    // A poll that still runs, together with no signal and no exit, shows that nothing was torn
    // down ahead of the answer.
    EXPECT_TRUE(state->updatePollRunning());
}

TEST_F(QuitTest, TheHostsQuitRequestRunsTheQuitAndIsAnsweredAfterIt)
{
    withStartedServer();
    silence();
    std::optional<MethodResult> answer;
    // The test plays the host here. The reply is held back until the quit has run, which is why
    // the exit code is already recorded when the answer arrives.
    host->send("onQuitRequested", nullptr, [&answer](const MethodResult& r) { answer = r; });
    ASSERT_TRUE(drive([&] { return answer.has_value(); }));
    EXPECT_TRUE(answer->isSuccess());
    EXPECT_TRUE(answer->value.is_null());
    EXPECT_EQ(exits, std::vector<int>{0}) << "no hook: the quit goes ahead without asking";
    EXPECT_TRUE(child->hasExited());

    // A method the state does not know is also answered with success, so the host is not left
    // waiting for a reply.
    std::optional<MethodResult> other;
    host->send("somethingElse", nullptr, [&other](const MethodResult& r) { other = r; });
    ASSERT_TRUE(QTest::qWaitFor([&] { return other.has_value(); }, 5000));
    EXPECT_TRUE(other->isSuccess());
}

TEST_F(QuitTest, AnUpdateQuitGivesTheChildTwentySecondsThenLetsTheHostFinish)
{
    withStartedServer();
    // A child that ignores SIGTERM is the only way to see the time limit, since an obedient one
    // would be gone before it matters.
    child->ignoreTerm = true;
    std::optional<MethodResult> answer;
    host->send("onUpdateQuit", nullptr, [&answer](const MethodResult& r) { answer = r; });
    // Small steps keep the clock close to the moment of SIGTERM, so the 19 s that follow stay
    // inside the twenty seconds. The later drive() carries the clock past the limit, and only then
    // may SIGKILL come.
    ASSERT_TRUE(drive([&] { return !child->sent.empty(); }, 10ms));
    clock.advance(19s);
    EXPECT_EQ(child->sent, std::vector<int>{SIGTERM});
    silence();
    ASSERT_TRUE(drive([&] { return answer.has_value(); }));
    // The extra parentheses are needed because the macro would otherwise split its arguments at
    // the comma inside the braces.
    EXPECT_EQ(child->sent, (std::vector<int>{SIGTERM, SIGKILL}));
    EXPECT_TRUE(state->quitting());
    ASSERT_FALSE(hostCalls.empty());
    EXPECT_EQ(hostCalls.back(), "finishTerminate");
    EXPECT_TRUE(exits.empty()) << "the host ends the process itself";
}

TEST_F(QuitTest, SignedInQuitAsksTheServerToShutDownInsteadOfSignalling)
{
    withStartedServer();
    signInAs("tok-1");
    adminStatus({{"ok", true}});
    ASSERT_TRUE(run(state->login("u1", "pw")));
    ASSERT_EQ(state->phase(), DeskPhase::ready);
    http.on("POST", "/v1/admin/shutdown", ScriptedAnswer::json(200, R"({"ok":true})"));
    bool done = false;
    // The quit runs on its own because the test has to act as the server in the middle of it: wait
    // for the shutdown request, fall silent, then let the child exit.
    [](DesktopState& s, bool& flag) -> QCoro::Task<> {
        co_await s.requestQuit();
        flag = true;
    }(*state, done);
    ASSERT_TRUE(drive([&] { return countOf("POST", "/v1/admin/shutdown") == 1; }, 10ms));
    silence();
    child->exit(0); // it shuts itself down
    ASSERT_TRUE(drive([&] { return done; }));
    EXPECT_TRUE(child->sent.empty()) << "an accepted shutdown is not followed by SIGTERM";
    EXPECT_EQ(exits, std::vector<int>{0});
}

TEST_F(QuitTest, AfterTheServerDiesNoRequestCarriesTheSession)
{
    withStartedServer();
    signInAs("tok-1");
    adminStatus({{"ok", true}});
    ASSERT_TRUE(run(state->login("u1", "pw")));
    ASSERT_EQ(state->phase(), DeskPhase::ready);
    // Shows that requests did carry the session before the child died, so its absence further down
    // means something.
    ASSERT_EQ(http.lastRequest().header("authorization"), "Bearer tok-1");

    child->exit(-9);
    ASSERT_TRUE(QTest::qWaitFor([&] { return state->phase() == DeskPhase::serverDown; }, 5000));
    // The scripted HTTP server is separate from the fake child and still answers after its death.
    // It stands for an unknown program on the same port, and the headers it receives show what
    // such a program would get.
    ASSERT_TRUE(run(state->refreshStatus()));
    const RecordedRequest last = http.lastRequest();
    EXPECT_EQ(last.path, "/v1/admin/status");
    EXPECT_FALSE(last.hasHeader("authorization")) << "whatever answers now has not proved itself";
    EXPECT_FALSE(last.hasHeader("x-oru-window"));
}

TEST(DesktopStateInstall, OneStatePerEngineTakesTheDesktopChannel)
{
    oru::test::TempHome home;
    EngineContext engine(QStringLiteral("main"));
    registerEngineBasics(engine);
    // The engine gets one end of the pair and the test keeps the other, so it can call the state
    // as the host would.
    auto [hostEnd, appEnd] = MethodChannel::createPair(QStringLiteral("oru/desktop"));
    engine.attachChannel(std::move(appEnd));
    EXPECT_EQ(DesktopState::of(engine), nullptr);
    DesktopState& state = DesktopState::install(engine);
    EXPECT_EQ(DesktopState::of(engine), &state);
    EXPECT_TRUE(engine.channel(QStringLiteral("oru/desktop"))->hasHandler());
    // install() sets up the state and its channel handler but does not run initialize(), so the
    // phase is still the first one.
    EXPECT_EQ(state.phase(), DeskPhase::probing);
    std::optional<MethodResult> answer;
    hostEnd->send(QStringLiteral("somethingNew"), nullptr, [&answer](const MethodResult& r) { answer = r; });
    ASSERT_TRUE(QTest::qWaitFor([&] { return answer.has_value(); }, 5000));
    EXPECT_TRUE(answer->isSuccess());
    engine.shutdown();
}

} // namespace
