/*
 * Drives the update poll through real desktop services and a real updater, with a scripted HTTP
 * server, a recording host and a fake update layer at the edges. A test scripts the
 * pending-updates answer, runs a tick, then reads the outcome from the host log, the fake layer's
 * calls and the stage posts among the recorded requests. The poll's own marks, the install flag
 * and the time of the last automatic install, live in the desktop state. start() has to run before
 * a tick, since it creates that state and initialises the updater.
 */
#include "app/core/desktop_services.h"
#include "app/core/oru_updater.h"
#include "app/core/update_poll.h"
#include "desktop_fixture.h"
#include "engine/detach.h"
#include "services_fakes.h"

#include <QCoreApplication>
#include <algorithm>

using namespace oru;
using namespace oru::test;
using namespace std::chrono_literals;

namespace {

using Strings = std::vector<std::string>;

// A desktop state with the real desktop services over a fake update layer; the host records every
// desktop call with its argument.
class UpdatePollTest : public DesktopTest {
protected:
    UpdatePollTest()
    {
        // The handler answers whatever it is asked, because a tick stays suspended on a host call
        // without a reply. A null argument is logged as empty parentheses and others as JSON, so a
        // gate of 7 reads setTermsGate(7).
        host->setHandler([this](const MethodCall& call, const MethodReply& reply) {
            hostLog.push_back(call.method.toStdString() + "(" +
                              (call.args.is_null() ? "" : call.args.dump()) + ")");
            if (call.method == QStringLiteral("appVersion"))
                reply.success(Value{{"version", "1.0"}, {"build", toStd(appBuild)}});
            else
                reply.success(nullptr);
        });
        updater = std::make_unique<OruUpdater>(framework, prefs, desktop.get(), timings);
        helpers = std::make_unique<DesktopServices>(clock, timings, desktop.get(), *updater,
                                                    [this](int code) { exits.push_back(code); });
        // Fires from inside the check itself, so "checking" follows "requested" within one tick.
        framework.onCheck = [this] { framework.fire(UpdateEvent::Kind::checking); };
    }
    ~UpdatePollTest() override
    {
        // Answers still held are let go first. The services are reset by hand because they hold a
        // reference to the updater, a member of this derived class, which is destroyed before the
        // members of the base.
        http.release();
        state.reset();
        helpers.reset();
    }

    // A proved server with the desktop services and the updater set up, host calls of start-up forgotten.
    void start()
    {
        household();
        makeState();
        ASSERT_TRUE(run(state->initialize()));
        ASSERT_EQ(state->phase(), DeskPhase::needsLogin);
        ASSERT_TRUE(run(updater->init()));
        // init() sends host calls of its own, which would otherwise lead the log of each test.
        hostLog.clear();
    }
    void answerPending(const Value& update)
    {
        http.on("GET", "/v1/updates/pending", ScriptedAnswer::json(200, update.dump()));
    }
    bool tick() { return run(helpers->updatePollTick(*state)); }
    size_t installs() const
    {
        return size_t(std::count(framework.calls.begin(), framework.calls.end(), "check"));
    }
    Strings postedStages() const
    {
        // Requests are recorded on arrival, even while their answer is held, so this gives the
        // stages in the order the server saw them.
        Strings out;
        for (const RecordedRequest& r : http.requests()) {
            if (r.path == "/v1/updates/progress")
                out.push_back(
                    textOf(member(*parseJson(QByteArray::fromStdString(r.body)), "stage")).toStdString());
        }
        return out;
    }

    // Declared before the updater, which refers to it, so that it is destroyed after it.
    FakeUpdateFramework framework;
    std::unique_ptr<OruUpdater> updater;
    Strings hostLog;
};

TEST_F(UpdatePollTest, NewTermsHoldThePendingInstallUntilTheyAreAccepted)
{
    start();
    answerPending(
        {{"pending", true}, {"terms_gate_build", 7}, {"update_check", false}, {"beta_updates", true}});
    ASSERT_TRUE(tick());
    // The three preferences reach the host although the install is held back: a nonzero gate stops
    // only the install.
    EXPECT_EQ(hostLog,
              (Strings{"setTermsGate(7)", "setUpdaterAutomaticChecks(false)", "setBetaUpdates(true)"}));
    EXPECT_EQ(installs(), 0u);
    EXPECT_FALSE(state->pollInstalling);

    hostLog.clear();
    answerPending({{"pending", true}, {"terms_gate_build", 0}});
    ASSERT_TRUE(tick());
    // Fields left out of the answer fall back to checks on and beta off. The last two calls come
    // from the updater preparing the host for the install.
    EXPECT_EQ(hostLog, (Strings{"setTermsGate(0)", "setUpdaterAutomaticChecks(true)", "setBetaUpdates(false)",
                                "setUpdaterAutoInstall(false)", "setInstallAndRelaunch(true)"}));
    EXPECT_EQ(installs(), 1u);
    EXPECT_FALSE(state->pollInstalling) << "the flag covers only the install request";
    // Stage posts are not part of what the tick waits for, so they may arrive after it has
    // returned.
    ASSERT_TRUE(drive([&] { return postedStages().size() >= 2; }));
    EXPECT_EQ(postedStages(), (Strings{"requested", "checking"}));
}

TEST_F(UpdatePollTest, StagesGoOutOneAfterAnotherInTheOrderTheyHappened)
{
    start();
    ScriptedAnswer slow = ScriptedAnswer::json(200, "{}");
    slow.hold = true;
    http.on("POST", "/v1/updates/progress", slow);
    answerPending({{"pending", true}});
    ASSERT_TRUE(tick()); // "requested", then the layer's "checking" at once
    ASSERT_TRUE(drive([&] { return postedStages().size() == 1; }, 10ms));
    EXPECT_EQ(state->client().transport().phases().size(), 1u)
        << "the second stage must wait until the server has taken the first";
    http.release();
    ASSERT_TRUE(drive([&] { return postedStages().size() == 2; }, 10ms));
    EXPECT_EQ(postedStages(), (Strings{"requested", "checking"}));
}

TEST_F(UpdatePollTest, ATickWhosePollIsGoneStopsAtItsNextWait)
{
    start();
    answerPending({{"pending", true}, {"terms_gate_build", 0}});
    // Keeping the reply instead of answering freezes the tick at its first host call. It is
    // therefore started detached; waiting for it here would never end.
    std::optional<MethodReply> gate;
    host->setHandler([this, &gate](const MethodCall& call, const MethodReply& reply) {
        hostLog.push_back(call.method.toStdString());
        if (call.method == QLatin1String("setTermsGate"))
            gate = reply;
        else
            reply.success(nullptr);
    });
    detach(helpers->updatePollTick(*state), "test");
    ASSERT_TRUE(drive([&] { return gate.has_value(); }, 10ms));

    helpers.reset(); // the desktop services, and the poll with them
    gate->success(nullptr);
    gate.reset();
    // Several rounds, since one delivered event may post the next; a tick that did resume would
    // get the chance to show itself.
    for (int i = 0; i < 4; ++i)
        QCoreApplication::sendPostedEvents();
    EXPECT_EQ(hostLog, Strings{"setTermsGate"}) << "the tick went on without its poll";
    EXPECT_EQ(installs(), 0u);
    EXPECT_FALSE(state->pollInstalling);
}

TEST_F(UpdatePollTest, AutomaticInstallsNeedTheServerAndTheUserAndComeAtMostHourly)
{
    start();
    answerPending({{"auto_install", true}});
    ASSERT_TRUE(tick());
    EXPECT_EQ(installs(), 0u) << "the user has not allowed automatic installs";
    EXPECT_FALSE(state->lastAutoInstall);

    ASSERT_TRUE(run(updater->setAutoInstall(true)));
    ASSERT_TRUE(tick());
    EXPECT_EQ(installs(), 1u);
    ASSERT_TRUE(state->lastAutoInstall);
    // Copied, because the next automatic install overwrites the stored time.
    const QDateTime first = *state->lastAutoInstall;

    // Moved by hand, so the 45-second timer stays out of it.
    clock.setNow(first.addSecs(1800));
    ASSERT_TRUE(tick());
    EXPECT_EQ(installs(), 1u) << "not again within the hour";

    // Exactly 3600 seconds already counts as an hour passed.
    clock.setNow(first.addSecs(3600));
    ASSERT_TRUE(tick());
    EXPECT_EQ(installs(), 2u) << "again once the hour has passed";

    answerPending({{"auto_install", false}});
    // Two hours after the second install, so the spacing cannot be what holds this one back.
    clock.setNow(first.addSecs(3 * 3600));
    ASSERT_TRUE(tick());
    EXPECT_EQ(installs(), 2u) << "the server no longer allows it";
}

TEST_F(UpdatePollTest, ASilentServerChangesNoHostPreference)
{
    start();
    // A failed request is not treated like an answer with missing fields: those would set the host
    // to their defaults, whereas here it keeps what it has.
    http.on("GET", "/v1/updates/pending", ScriptedAnswer::json(503, R"({"detail":"busy"})"));
    ASSERT_TRUE(tick());
    EXPECT_TRUE(hostLog.empty());
    EXPECT_EQ(installs(), 0u);
}

TEST_F(UpdatePollTest, ATickWhileAnInstallIsRequestedDoesNothing)
{
    start();
    answerPending({{"pending", true}});
    // Set by hand to stand for another tick in the middle of its request. The tick returns before
    // it even asks the server, and leaves a flag it did not set.
    state->pollInstalling = true;
    ASSERT_TRUE(tick());
    EXPECT_EQ(http.countFor("GET", "/v1/updates/pending"), 0u);
    EXPECT_TRUE(state->pollInstalling) << "only the tick that asked clears it";
}

TEST_F(UpdatePollTest, AFailingReadIsLoggedAndClearsTheInstallFlag)
{
    start();
    LogCapture log;
    // Text where a number belongs makes the read throw. The tick catches and logs it, so it still
    // finishes normally.
    answerPending({{"terms_gate_build", "seven"}});
    ASSERT_TRUE(tick());
    EXPECT_TRUE(log.hasPrefix(QStringLiteral("desktop: update poll failed: ")));
    EXPECT_FALSE(state->pollInstalling);

    answerPending({{"pending", true}});
    // Now the failure comes from the install request. The flag has to be cleared on this path too,
    // or each later tick would return at once.
    framework.failCheck = true;
    ASSERT_TRUE(tick());
    EXPECT_FALSE(state->pollInstalling);
    EXPECT_TRUE(log.has(QStringLiteral("desktop: update poll failed: check refused")));
}

TEST_F(UpdatePollTest, ThePollTicksEvery45SecondsAfterTheProof)
{
    start();
    answerPending({{"pending", false}});
    EXPECT_TRUE(state->updatePollRunning());
    // The first poll comes a full interval after the start, not at once: nothing at 43 seconds,
    // one request at 43 + 2 = 45.
    clock.advance(43s);
    EXPECT_EQ(http.countFor("GET", "/v1/updates/pending"), 0u);
    clock.advance(2s);
    ASSERT_TRUE(QTest::qWaitFor([&] { return http.countFor("GET", "/v1/updates/pending") == 1; }, 5000));
    clock.advance(45s);
    ASSERT_TRUE(QTest::qWaitFor([&] { return http.countFor("GET", "/v1/updates/pending") == 2; }, 5000));
}

TEST(AutoInstallDue, FirstTimeOrAfterTheSpacing)
{
    const QDateTime now(QDate(2026, 3, 14), QTime(12, 0), Qt::UTC);
    EXPECT_TRUE(UpdatePoll::autoInstallDue(std::nullopt, now, 1h));
    // With now at 12:00:00, a last install at 11:00:01 is 3599 seconds old and too recent, while
    // one at 11:00:00 is due. One at 12:01:00 gives an age of -60 seconds, which is below the
    // spacing, so a clock set back delays the next install.
    EXPECT_FALSE(UpdatePoll::autoInstallDue(now.addSecs(-3599), now, 1h));
    EXPECT_TRUE(UpdatePoll::autoInstallDue(now.addSecs(-3600), now, 1h));
    EXPECT_FALSE(UpdatePoll::autoInstallDue(now.addSecs(60), now, 1h)) << "a last install in the future";
}

} // namespace
