// How the desktop state's waits meet its end: the state destroyed mid-wait, a quit during start-up, a quit
// nobody can be asked about, and an engine wired without what the state needs.
#include "app/core/desktop_services.h"
#include "app/core/oru_updater.h"
#include "desktop_fixture.h"
#include "engine/engine_context.h"
#include "engine/one_shot.h"
#include "services_fakes.h"

#include <QCoreApplication>
#include <csignal>
#include <stdexcept>
#include <string>

using namespace oru;
using namespace oru::test;
using namespace std::chrono_literals;

namespace {

// How a task nobody else awaits ended.
enum class Outcome { running, ended, cancelled, failed };

std::shared_ptr<Outcome> watch(QCoro::Task<> task)
{
    auto outcome = std::make_shared<Outcome>(Outcome::running);
    [](QCoro::Task<> t, std::shared_ptr<Outcome> out) -> QCoro::Task<> {
        try {
            co_await std::move(t);
            *out = Outcome::ended;
        } catch (const WaitCancelled&) {
            *out = Outcome::cancelled;
        } catch (...) {
            *out = Outcome::failed;
        }
    }(std::move(task), outcome);
    return outcome;
}

// Delivers whatever is already posted (answers, resumptions), without waiting for anything new.
void settle()
{
    for (int i = 0; i < 4; ++i)
        QCoreApplication::sendPostedEvents();
}

ScriptedAnswer held(ScriptedAnswer answer)
{
    answer.hold = true;
    return answer;
}

class DesktopLifetime : public DesktopTest {};

// The main engine closes while the host is still to tell the app's version during start-up.
TEST_F(DesktopLifetime, AVersionAnswerAfterTheStateIsGoneResumesNothing)
{
    std::optional<MethodReply> version;
    host->setHandler([this, &version](const MethodCall& call, const MethodReply& reply) {
        hostCalls.push_back(call.method);
        if (call.method == QLatin1String("appVersion"))
            version = reply;
        else
            reply.success(nullptr);
    });
    household();
    makeState();
    const auto outcome = watch(state->initialize());
    ASSERT_TRUE(drive([&] { return version.has_value(); }));

    state.reset();
    version->success(Value{{"version", "1.0"}, {"build", "7"}});
    version.reset();
    // Judged once the answer has reached the start-up that waited for it, and whatever that set off has
    // landed: a proof sent from there would have been taken by the server by then.
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return *outcome != Outcome::running; }, int(ClockDriver::holdBudget.count())))
        << "the answer never reached the start-up";
    ASSERT_TRUE(answersLanded());
    EXPECT_EQ(*outcome, Outcome::cancelled);
    EXPECT_EQ(countOf("POST", "/v1/launch/prove"), 0u) << "start-up went on without its state";
}

// The state goes (the app quits) while one of its start-up requests waits for the server. The cancelled
// request must neither be taken for "nothing answers" (start a server) nor for a failed proof (stop
// whatever holds the port by its process id).
enum class Cut { firstProbe, readinessProbe, launchProof };

class CancelledRequest : public DesktopLifetime, public ::testing::WithParamInterface<Cut> {};

TEST_P(CancelledRequest, IsNeitherSilenceNorAnImpostor)
{
    const ScriptedAnswer notAServer = held(ScriptedAnswer::json(404, R"({"detail":"no"})"));
    switch (GetParam()) {
    case Cut::firstProbe:
        http.on("GET", "/v1/onboarding/status", notAServer);
        break;
    case Cut::readinessProbe:
        silence();
        break;
    case Cut::launchProof:
        household();
        http.on("POST", "/v1/launch/prove", held(ScriptedAnswer::json(200, "{}")));
        break;
    }
    makeState();
    const auto outcome = watch(state->initialize());
    if (GetParam() == Cut::readinessProbe) {
        ASSERT_TRUE(drive([&] { return !launcher.starts.empty(); }, 10ms));
        http.on("GET", "/v1/onboarding/status", notAServer);
        const size_t before = countOf("GET", "/v1/onboarding/status");
        ASSERT_TRUE(drive([&] { return countOf("GET", "/v1/onboarding/status") > before; }));
    } else {
        const bool probe = GetParam() == Cut::firstProbe;
        const std::string method = probe ? "GET" : "POST";
        const std::string path = probe ? "/v1/onboarding/status" : "/v1/launch/prove";
        ASSERT_TRUE(drive([&] { return countOf(method, path) == 1; }, 10ms));
    }
    const size_t starts = launcher.starts.size();

    state.reset();
    settle();
    EXPECT_EQ(*outcome, Outcome::cancelled);
    clock.advance(5s); // whatever would have run next
    settle();
    EXPECT_EQ(launcher.starts.size(), starts) << "a server was started while the app quit";
    EXPECT_TRUE(commands.runs.empty()) << "the port was cleared from a destructor";
}

INSTANTIATE_TEST_SUITE_P(Waits, CancelledRequest,
                         ::testing::Values(Cut::firstProbe, Cut::readinessProbe, Cut::launchProof),
                         [](const auto& info) {
                             switch (info.param) {
                             case Cut::firstProbe:
                                 return std::string("FirstProbe");
                             case Cut::readinessProbe:
                                 return std::string("ReadinessProbe");
                             case Cut::launchProof:
                                 return std::string("LaunchProof");
                             }
                             return std::string();
                         });

// --- a quit nobody can be asked about ------------------------------------------------------------------

class SystemQuit : public DesktopLifetime {
protected:
    void quitFromTheSystem(std::optional<MethodResult>& answer)
    {
        host->send("onQuitRequested", Value{{"ask", false}},
                   [&answer](const MethodResult& r) { answer = r; });
    }
};

TEST_F(SystemQuit, ASignalQuitsWithoutAClickEvenWithTheQuestionOpen)
{
    silence();
    makeState();
    ASSERT_TRUE(run(state->initialize()));
    household();
    int shown = 0;
    state->hooks = ShellHooks{[&shown]() -> QCoro::Task<> {
        ++shown;
        co_return;
    }};
    OneShot<bool> click; // the person has not answered the quit question yet
    int asked = 0;
    state->confirmQuitHook = [&asked, click]() -> QCoro::Task<bool> {
        ++asked;
        return click.wait();
    };
    const auto userQuit = watch(state->requestQuit());
    ASSERT_EQ(asked, 1);
    ASSERT_EQ(shown, 1);
    FakeChild* child = launcher.last();
    ASSERT_NE(child, nullptr);
    silence();

    std::optional<MethodResult> answer;
    quitFromTheSystem(answer);
    ASSERT_TRUE(drive([&] { return answer.has_value(); }));
    EXPECT_TRUE(answer->isSuccess());
    EXPECT_EQ(exits, std::vector<int>{0}) << "the quit went ahead without the click";
    EXPECT_EQ(child->sent, std::vector<int>{SIGTERM});
    EXPECT_EQ(asked, 1) << "not asked again";
    EXPECT_EQ(shown, 1) << "no window brought forward for a signal";

    click.answer(true); // the late click starts no second quit
    settle();
    EXPECT_EQ(*userQuit, Outcome::ended);
    EXPECT_EQ(exits, std::vector<int>{0});
}

TEST_F(SystemQuit, AQuitDuringStartUpStartsNoServer)
{
    // Nothing answers, but only once the quit has begun.
    http.on("GET", "/v1/onboarding/status", held(ScriptedAnswer::json(404, R"({"detail":"no"})")));
    makeState();
    const auto starting = watch(state->initialize());
    ASSERT_TRUE(drive([&] { return countOf("GET", "/v1/onboarding/status") == 1; }, 10ms));

    std::optional<MethodResult> answer;
    quitFromTheSystem(answer);
    ASSERT_TRUE(drive([&] { return state->quitting(); }, 10ms));
    http.release();
    ASSERT_TRUE(drive([&] { return answer.has_value() && *starting != Outcome::running; }));
    EXPECT_EQ(*starting, Outcome::ended);
    EXPECT_TRUE(launcher.starts.empty()) << "start-up went on during the quit";
    EXPECT_EQ(exits, std::vector<int>{0});
}

// --- wiring ------------------------------------------------------------------------------------------------

TEST(DesktopWiring, AnEngineWithoutClockTimingsOrPreferencesIsAFaultNotAQuietDefault)
{
    struct Case {
        const char* name;
        std::function<void(EngineContext&)> make;
    } cases[] = {
        {"desktop state", [](EngineContext& e) { DesktopState::install(e); }},
        {"desktop services", [](EngineContext& e) { DesktopServices::install(e); }},
        {"updater", [](EngineContext& e) { OruUpdater::of(e); }},
    };
    for (const Case& c : cases) {
        EngineContext bare(QStringLiteral("main"));
        EXPECT_THROW(c.make(bare), std::logic_error) << c.name;

        EngineContext wired(QStringLiteral("main"));
        registerEngineBasics(wired);
        EXPECT_NO_THROW(c.make(wired)) << c.name;
    }
}

} // namespace
