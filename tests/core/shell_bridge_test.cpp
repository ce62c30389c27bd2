// The shell bridge over a real desktop state, the stand-in household server and the real hub client.
#include "app/core/bridge/desktop_settings.h"
#include "app/core/bridge/family_nooks.h"
#include "app/core/bridge/models.h"
#include "app/core/bridge/refresh.h"
#include "app/core/bridge/routes.h"
#include "app/core/bridge/server_actions.h"
#include "app/core/bridge/updates.h"
#include "app/core/opener.h"
#include "app/core/oru_updater.h"
#include "core/bridge_rig.h"
#include "core/services_fakes.h"
#include "engine/detach.h"
#include "engine/one_shot.h"

#include <QSignalSpy>
#include <gtest/gtest.h>
#include <httplib.h>
#include <stdexcept>

using namespace oru;
using namespace std::chrono_literals;

namespace {

// Gives the keys in the map's own iteration order. The lists they are compared with are not
// alphabetical, so these comparisons rest on Value keeping insertion order, and moving a key in
// the bridge's output fails them.
std::vector<std::string> keysOf(const Value& map)
{
    std::vector<std::string> keys;
    for (auto it = map.begin(); it != map.end(); ++it)
        keys.push_back(it.key());
    return keys;
}

// The keys a view model opens with, in publication order, whether signed out or signed in; the
// other keys follow them.
const std::vector<std::string> kBaseKeys{"phase", "locked", "signedIn", "version", "status", "appearance"};

class ShellBridgeTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(rig.started) << rig.startError; }

    // Waits for health because signing in sets off a refresh of its own. A test that planted a
    // fault or counted publications before that refresh had landed would mix its results with
    // those of the refresh it starts itself.
    void startSignedIn()
    {
        ASSERT_TRUE(rig.start());
        ASSERT_TRUE(rig.signIn());
        // The refresh that unlocking starts has filled the caches.
        ASSERT_TRUE(rig.drive([&] { return rig.bridge->refresh().health().has_value(); }));
    }

    // Polls, since a publication reaches the hub some turns after the change behind it. Only the
    // newest publication is looked at, so a key that came and went between two polls is not found.
    bool lastIs(const char* key)
    {
        return rig.drive([&] { return rig.lastPublished().contains(key); });
    }

    test::BridgeRig rig;
};

TEST_F(ShellBridgeTest, TheFirstPublicationIsTheProbingBase)
{
    // Connecting and starting are done by hand, and the front of published is compared instead of
    // the newest entry: later publications replace the probing state as soon as the server has
    // answered.
    ASSERT_TRUE(test::await(rig.hub->connect()));
    rig.bridge->start();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !rig.published.empty(); }, 5000));
    const Value expected{
        {"phase", "probing"},
        {"locked", false},
        {"signedIn", false},
        {"version", ""},
        {"status", {{"title", "Oru Server"}, {"line", "Connecting to your Oru server\u2026"}}},
        {"appearance", "system"}};
    // The whole value is compared, so an extra key fails as surely as a wrong one. The version is
    // still empty because no server answer is in yet.
    EXPECT_EQ(rig.published.front(), expected);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !rig.commandsNamed("phase").empty(); }, 5000));
    // Compared as exact JSON text, so the order of cmd and phase counts. The window has phase
    // words of its own: it is told "signin" where the view model says "needsLogin".
    EXPECT_EQ(rig.commandsNamed("phase").front(), R"({"cmd":"phase","phase":"signin"})");
}

// Keys and types of each shape, as every other window reads them.
TEST_F(ShellBridgeTest, TheViewModelTakesTheShapeOfTheSession)
{
    ASSERT_TRUE(rig.start());
    ASSERT_TRUE(lastIs("glance")) << "signed out, the glance gives the summary";
    {
        const Value& model = rig.lastPublished();
        const auto keys = keysOf(model);
        ASSERT_GE(keys.size(), kBaseKeys.size());
        // Taking six iterators is valid only because the size check above ends the test on a
        // shorter list. Keys after the sixth are left open here, since the summary adds its own.
        EXPECT_EQ(std::vector<std::string>(keys.begin(), keys.begin() + 6), kBaseKeys);
        EXPECT_EQ(model["phase"], "needsLogin");
        EXPECT_EQ(model["signedIn"], false);
        EXPECT_EQ(model["version"], "1.4.0");
        EXPECT_EQ(model["glance"], true);
        ASSERT_TRUE(model["stats"].is_array());
        for (const Value& tile : model["stats"])
            EXPECT_EQ(keysOf(tile), (std::vector<std::string>{"label", "value", "sub"}));
        EXPECT_TRUE(model["updateAvailable"].is_boolean());
        EXPECT_TRUE(model["updateVersion"].is_string());
        EXPECT_TRUE(model["today"].is_array());
        EXPECT_FALSE(model.contains("user")) << "nothing of the full shape while signed out";
    }

    ASSERT_TRUE(rig.signIn());
    ASSERT_TRUE(lastIs("health"));
    // Health and away come from different reads and can arrive in separate publications. Both are
    // awaited before the exact key list is compared, or the comparison could meet a half-filled
    // model.
    ASSERT_TRUE(lastIs("away")) << "the refresh adds what it read";
    {
        const Value& model = rig.lastPublished();
        const std::vector<std::string> full{
            "phase",  "locked", "signedIn", "version", "status",          "appearance",    "user",
            "avatar", "health", "updating", "away",    "updateAvailable", "updateVersion", "today"};
        // An exact match of names and order: a key added to the signed-in view model has to be
        // added to this list too. The "pull" key is absent because no download is running.
        EXPECT_EQ(keysOf(model), full);
        EXPECT_EQ(model["signedIn"], true);
        EXPECT_EQ(model["user"], "Ada");
        // The key has to be present either way; a person without a picture gets null, not a
        // missing entry.
        EXPECT_TRUE(model["avatar"].is_string() || model["avatar"].is_null());
        EXPECT_EQ(keysOf(model["health"]),
                  (std::vector<std::string>{"kind", "title", "line", "chips", "problems"}));
        EXPECT_EQ(model["updating"], false);
        EXPECT_TRUE(model["away"].is_boolean());
        ASSERT_TRUE(model["today"].is_array());
        // The loop below would pass on an empty list without checking anything, so there has to be
        // at least one entry.
        ASSERT_FALSE(model["today"].empty());
        for (const Value& entry : model["today"])
            EXPECT_EQ(keysOf(entry), (std::vector<std::string>{"type", "who", "at"}));
        EXPECT_EQ(model["status"]["title"], "Oru is running");
    }

    // Moves off "Status" first, since the reset made by the lock could not be seen from a route
    // that was there already.
    rig.bridge->routes().setRoute(QStringLiteral("Family"));
    const size_t closesBefore = rig.commandsNamed("closePopouts").size();
    rig.state->lockNow();
    // Read straight after lockNow with no turn of the event loop between, so the route and the
    // cached reads have to be cleared inside that call. The window command and the publication
    // travel through the hub and are waited for further down.
    EXPECT_EQ(rig.bridge->routes().route(), QStringLiteral("Status"));
    EXPECT_FALSE(rig.bridge->models().modelInfo());
    EXPECT_FALSE(rig.bridge->refresh().health());
    EXPECT_TRUE(rig.bridge->updates().updateStatus().empty());
    ASSERT_TRUE(rig.drive([&] { return rig.commandsNamed("closePopouts").size() == closesBefore + 1; }));
    EXPECT_EQ(rig.commandsNamed("phase").back(), R"({"cmd":"phase","phase":"signin"})");
    ASSERT_TRUE(lastIs("glance")) << "locked, the summary comes back once the glance is read";
    EXPECT_EQ(rig.lastPublished()["locked"], true);
    EXPECT_EQ(rig.lastPublished()["status"]["line"], "Unlock to see details and change settings.");
    EXPECT_FALSE(rig.lastPublished().contains("user"));
}

TEST_F(ShellBridgeTest, AGarbledReadKeepsItsDefaultWhileTheOthersApply)
{
    startSignedIn();
    ASSERT_TRUE(rig.bridge->refresh().remote()) << "the first refresh read away access";
    // Changes the server's answer after the first refresh, so that a true value in the bridge can
    // only have come from the refresh under test and not from what was cached before.
    ASSERT_TRUE(rig.patch({{"updates", {{"available", true}}}}));
    // The answer has status 200 and is valid JSON, but both fields hold text where other types are
    // expected. The failure therefore lies in reading the body, not in the transport.
    ASSERT_TRUE(rig.fault({{"method", "GET"},
                           {"path", "/v1/vpn/status"},
                           {"status", 200},
                           {"body", {{"remote_access", "yes"}, {"device_count", "many"}}}}));
    ASSERT_TRUE(rig.run(rig.bridge->refresh().refreshExtras()));
    EXPECT_FALSE(rig.bridge->refresh().remote()) << "an unreadable status counts as not loaded";
    EXPECT_TRUE(isTrue(member(rig.bridge->updates().updateStatus(), "available")))
        << "the other reads still applied";
    EXPECT_TRUE(rig.bridge->models().modelInfo());
    EXPECT_TRUE(rig.bridge->family().activeDevices());
    EXPECT_TRUE(rig.bridge->refresh().health());
    ASSERT_TRUE(rig.drive([&] { return rig.lastPublished()["updateAvailable"] == Value(true); }));
    // Away was known before this refresh. Once its read fails the key is dropped altogether, not
    // published as false or with the earlier value.
    EXPECT_FALSE(rig.lastPublished().contains("away"));
}

TEST_F(ShellBridgeTest, ALockWhileTheReadsAreOutAppliesNothing)
{
    startSignedIn();
    // One of the nine reads is slow; the lock comes while it is still out.
    ASSERT_TRUE(rig.fault({{"method", "GET"}, {"path", "/v1/admin/model"}, {"delay_ms", 400}, {"times", 1}}));
    // Shared with the coroutine below, which can outlive this function's locals if an assertion
    // returns early.
    auto finished = std::make_shared<bool>(false);
    // Bridge and flag are passed as parameters, not captured. A coroutine copies its parameters
    // into its frame, while captures stay in the lambda object, here a temporary that is gone
    // after this statement while the coroutine is still suspended.
    [](ShellBridge* bridge, std::shared_ptr<bool> done) -> QCoro::Task<> {
        auto refreshing = bridge->refresh().refreshExtras();
        co_await std::move(refreshing);
        *done = true;
    }(rig.bridge.get(), finished);
    // The admin status read comes first and publishes; the nine reads are out after it.
    const size_t before = rig.published.size();
    // Growth of the list shows that the refresh has passed its first read. Locking any earlier
    // would test a refresh that had not yet sent the slow request.
    ASSERT_TRUE(rig.drive([&] { return rig.published.size() > before; }, 1ms));
    rig.state->lockNow();
    ASSERT_TRUE(rig.drive([&] { return *finished; }, 1ms, 5000));
    // Every cache has to stay empty, including those whose reads were answered well before the
    // slow one: results are not to be applied piecemeal to a locked session.
    EXPECT_FALSE(rig.bridge->models().modelInfo());
    EXPECT_FALSE(rig.bridge->refresh().remote());
    EXPECT_FALSE(rig.bridge->refresh().health());
    EXPECT_FALSE(rig.bridge->family().activeDevices());
    EXPECT_TRUE(rig.bridge->refresh().recentLog().isEmpty());
    // The lock's publication can trail the reads' end by a turn of the loop.
    EXPECT_TRUE(rig.drive([&] { return rig.lastPublished()["signedIn"] == Value(false); }, 1ms, 500));
    // Walks the publications since the refresh began. A signedIn sequence of true, true, false
    // passes; true, false, true fails at the third entry, because lockedSeen was set by the
    // second.
    bool lockedSeen = false;
    for (size_t i = before; i < rig.published.size(); ++i) {
        const bool signedIn = isTrue(rig.published[i]["signedIn"]);
        EXPECT_FALSE(lockedSeen && signedIn) << "a full view model after the lock";
        lockedSeen = lockedSeen || !signedIn;
    }
}

TEST_F(ShellBridgeTest, OnlyRealUseHoldsOffTheIdleLock)
{
    startSignedIn();
    // Each act says whether what it sent has been taken: a request once its answer is back. Nothing is
    // judged before that.
    const auto answered = [](const MethodResult& result) { return !result.isNoHandler(); };
    struct Case {
        const char* label;
        std::function<bool()> act;
        // Whether the act has to move lastActivity to the clock's present time.
        bool counts;
    };
    const std::vector<Case> cases{
        {"pointer input in the main window",
         [&] {
             rig.relay.report();
             return true;
         },
         true},
        {"another window's activity intent",
         [&] {
             rig.intent("activity");
             return true; // taken on a later turn: waited for below
         },
         true},
        {"a request the user made",
         [&] { return answered(rig.request("popout:troubleshooting", "troubleshooting")); }, true},
        {"a pop-out's own quiet refresh",
         [&] {
             // Same sender and same request as the case before; only the quiet argument differs,
             // so that argument alone decides whether the request counts as use.
             return answered(rig.request("popout:troubleshooting", "troubleshooting", {{"quiet", true}}));
         },
         false},
        {"a request from the quick menu (refused)",
         [&] { return answered(rig.request("quick", "troubleshooting")); }, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        // Separates "before" from "now". With the last activity at T and the clock at T+10 s, an
        // act that counts has to leave T+10 s and one that doesn't has to leave T; without the
        // step both would be the same moment.
        rig.clock.advance(10s);
        const QDateTime before = rig.state->lastActivity();
        const QDateTime now = rig.clock.now();
        ASSERT_TRUE(c.act()) << "never answered";
        ASSERT_TRUE(rig.answersLanded()); // and whatever the answer set off
        // The activity intent is acted on in a later turn, so the change is waited for. Cases that
        // must not count have nothing to wait for beyond the answers that have landed.
        if (c.counts)
            ASSERT_TRUE(rig.drive([&] { return rig.state->lastActivity() != before; }, 1ms, 50));
        // Two comparisons, because a single one would let through a third time that is neither the
        // old moment nor the present one.
        EXPECT_EQ(rig.state->lastActivity() == now, c.counts);
        EXPECT_EQ(rig.state->lastActivity() == before, !c.counts);
    }

    // The troubleshooting view's 5 s refresh alone never keeps the dashboard open.
    for (int i = 0; i < 70 && !rig.state->locked(); ++i) {
        // Up to 70 steps of 5 s give the idle lock 350 s of clock time to come, and the loop ends
        // as soon as it does. Each quiet request has to be answered, so the lock cannot be put
        // down to requests that never arrived.
        rig.clock.advance(5s);
        ASSERT_FALSE(
            rig.request("popout:troubleshooting", "troubleshooting", {{"quiet", true}}).isNoHandler());
    }
    EXPECT_TRUE(rig.state->locked());
}

TEST_F(ShellBridgeTest, UpdatingIsClearedAtOnceWhenTheInstallFails)
{
    startSignedIn();
    // Filled from the changed signal itself, which catches a state that is set and cleared again
    // before the event loop turns.
    std::vector<bool> seen; // what listeners read at each change
    QObject::connect(rig.bridge.get(), &ShellBridge::changed,
                     [&] { seen.push_back(rig.bridge->updates().updating()); });
    QSignalSpy said(rig.bridge.get(), &ShellBridge::said);
    rig.bridge->updates().applyUpdate = []() -> QCoro::Task<> {
        // The co_return after the throw is never reached, but it makes the lambda a coroutine. The
        // exception is then kept in the task and comes out where that is awaited, as from an
        // asynchronous update layer, instead of leaving the call itself.
        throw std::runtime_error("the update layer is gone");
        co_return;
    };
    const size_t before = rig.published.size();
    // Two layers: the outer value says that the task finished, the inner one is what updateNow
    // returned. It has to be unset here, as a failed install sends the person to no other page.
    const auto route = rig.run(rig.bridge->updates().updateNow());
    ASSERT_TRUE(route);
    EXPECT_FALSE(*route);
    EXPECT_FALSE(rig.bridge->updates().updating());
    // The search for false begins at the first true, so the order is checked: {false, true, false}
    // passes, {false, true} does not. If true never occurs both searches stop at the end and both
    // expectations fail.
    const auto set = std::find(seen.begin(), seen.end(), true);
    EXPECT_NE(set, seen.end()) << "listeners saw it set";
    EXPECT_NE(std::find(set, seen.end(), false), seen.end()) << "and then cleared";
    ASSERT_FALSE(seen.empty());
    EXPECT_FALSE(seen.back()) << "the last change they saw leaves it cleared";
    ASSERT_EQ(said.count(), 1);
    EXPECT_EQ(said.at(0).at(0).toString(), BridgeUpdates::kUpdateNotStartedText);
    // Setting and clearing have to be published separately. One publication holding only the final
    // state would leave the other windows without any sign of the attempt.
    ASSERT_TRUE(rig.drive([&] { return rig.published.size() >= before + 2; }));
    EXPECT_EQ(rig.published[before]["updating"], true);
    EXPECT_EQ(rig.lastPublished()["updating"], false);

    // A request that went through keeps "Updating…" until its timer runs out.
    rig.bridge->updates().applyUpdate = []() -> QCoro::Task<> { co_return; };
    ASSERT_TRUE(rig.run(rig.bridge->updates().updateNow()));
    EXPECT_TRUE(rig.bridge->updates().updating());
    // Tests both sides of the limit: still set one second short of updatingFlagClear, cleared
    // exactly on it. The flag is read straight after each advance, so the timer has to fire within
    // the advance itself.
    rig.clock.advance(rig.timings.updatingFlagClear - 1s);
    EXPECT_TRUE(rig.bridge->updates().updating());
    rig.clock.advance(1s);
    EXPECT_FALSE(rig.bridge->updates().updating());
    ASSERT_TRUE(rig.drive([&] { return rig.lastPublished()["updating"] == false; }));
}

// "Update now" with the engine's updater: a layer that finds nothing, or fails, ends "Updating…" at once and
// says so, instead of holding it for minutes.
TEST_F(ShellBridgeTest, UpdateNowEndsWhenTheLayerFindsNothingOrFails)
{
    startSignedIn();
    // Only the layer is a fake; the updater built on it is the real one. The layer is declared
    // first so that it is destroyed after the updater.
    test::FakeUpdateFramework framework;
    OruUpdater updater(framework, rig.prefs, rig.desktopEnd.get(), rig.timings);
    rig.bridge->updates().updater = &updater;
    rig.bridge->updates().applyUpdate = [&updater] { return updater.applyNow(); };
    struct Case {
        const char* name;
        bool offered; // the server's update status says an update is ready
        UpdateEvent::Kind end;
        QString said;
    };
    const Case cases[] = {
        {"nothing to install", false, UpdateEvent::Kind::notAvailable, BridgeUpdates::kUpToDateText},
        {"the layer fails", false, UpdateEvent::Kind::error, BridgeUpdates::kUpdateFailedText},
        // The update card still offers it: never "up to date" beside it.
        {"nothing to install while the server offers one", true, UpdateEvent::Kind::notAvailable,
         BridgeUpdates::kUpdateNotInstalledText},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(rig.patch(Value{{"updates", {{"available", c.offered}}}}));
        ASSERT_TRUE(rig.run(rig.bridge->refresh().refreshExtras()));
        // A new spy for each round starts from zero, so the count of one below belongs to this
        // case alone.
        QSignalSpy said(rig.bridge.get(), &ShellBridge::said);
        ASSERT_TRUE(rig.run(rig.bridge->updates().updateNow()));
        ASSERT_TRUE(rig.bridge->updates().updating());
        // A step on the way, not an outcome: the flag has to survive it. Events are handed
        // straight to the updater, so their effect can be checked with no wait.
        updater.handleEvent(UpdateEvent{UpdateEvent::Kind::checking, std::nullopt, std::nullopt});
        EXPECT_TRUE(rig.bridge->updates().updating());
        updater.handleEvent(UpdateEvent{c.end, std::nullopt, std::nullopt});
        EXPECT_FALSE(rig.bridge->updates().updating());
        ASSERT_EQ(said.count(), 1);
        EXPECT_EQ(said.at(0).at(0).toString().toStdString(), c.said.toStdString());
        ASSERT_TRUE(rig.drive([&] { return rig.lastPublished()["updating"] == false; }));
    }
    // A layer's report with no install asked for here says nothing.
    QSignalSpy said(rig.bridge.get(), &ShellBridge::said);
    updater.handleEvent(UpdateEvent{UpdateEvent::Kind::notAvailable, std::nullopt, std::nullopt});
    EXPECT_EQ(said.count(), 0);
}

// The engine ends while waits of the bridge are pending: the bridge goes first, then the updater and the
// server client end their waits. Nothing of the bridge may run after that (the sanitizers watch), nothing is
// logged.
TEST_F(ShellBridgeTest, AnEngineEndingWhileTheBridgeWaitsTouchesNothingOfIt)
{
    startSignedIn();
    test::LogCapture log;
    // The lambda below captures a copy, yet waiting and cancel are called on this one. Both work
    // because copies of a OneShot share one wait.
    OneShot<bool> layer;
    rig.bridge->updates().applyUpdate = [layer]() -> QCoro::Task<> {
        // A local of the coroutine, so it lives in the frame and not in the stored lambda. The
        // frame can then be resumed by the cancel after the bridge, and the lambda stored in it,
        // are gone.
        auto waiting = layer.awaiter();
        co_await waiting;
    };
    detach(rig.bridge->updates().updateNow(), "test");
    // Checked with no turn of the loop, so updateNow has to run as far as the layer's wait before
    // it first gives way.
    ASSERT_TRUE(layer.waiting());
    // The refresh's reads go out together: once another of them has been answered, the held one is out too.
    const auto updateReads = [&] {
        httplib::Client control("127.0.0.1", rig.server->port());
        auto res = control.Get("/_standin/requests");
        const std::string body = res ? res->body : std::string();
        int count = 0;
        // Counts how often the path occurs in the server's request log, restarting one character
        // after each hit. A failed control request gives an empty body and so a count of 0, which
        // leaves the wait below going.
        for (size_t at = body.find("update-status"); at != std::string::npos;
             at = body.find("update-status", at + 1))
            ++count;
        return count;
    };
    // Taken before the new refresh, because the one that followed the sign-in has already left
    // such a read in the log.
    const int before = updateReads();
    // Half a minute is far longer than the rest of the test takes, so this read is still open when
    // everything is torn down.
    ASSERT_TRUE(rig.fault(Value{{"method", "GET"}, {"path", "/v1/vpn/status"}, {"delay_ms", 30000}}));
    detach(rig.bridge->refresh().refreshExtras(), "test");
    ASSERT_TRUE(rig.drive([&] { return updateReads() > before; }));
    // Makes sure that a request really is in flight. Without one the shutdown would have no wait
    // to end and the test would pass without showing anything.
    ASSERT_FALSE(rig.state->client().transport().phases().isEmpty());
    rig.bridge.reset();
    layer.cancel();
    rig.state->client().transport().shutdown();
    // Waits that were ended may resume only on a later turn. These turns give them the chance to
    // run, which is when a touch of the destroyed bridge would show.
    for (int i = 0; i < 5; ++i)
        QCoreApplication::processEvents();
    // Only lines that report the cancel as a failed read or a failed update count against it;
    // other log lines are allowed.
    for (const QString& line : log.lines)
        EXPECT_FALSE(line.contains(QLatin1String("unreadable")) ||
                     line.contains(QLatin1String("update failed")))
            << "a cancel is no failure: " << line.toStdString();
}

TEST_F(ShellBridgeTest, UpdateNowSendsOfflineModeToTheUpdatesPage)
{
    startSignedIn();
    ASSERT_TRUE(rig.patch({{"remote", {{"offline_mode", true}}}}));
    ASSERT_TRUE(rig.run(rig.bridge->refresh().refreshExtras()));
    ASSERT_TRUE(rig.bridge->refresh().remote());
    ASSERT_TRUE(rig.bridge->refresh().remote()->offlineMode);
    // The count is taken first, so that only a showMain sent for this intent ends the wait.
    const size_t shows = rig.commandsNamed("showMain").size();
    rig.intent("updateNow");
    ASSERT_TRUE(rig.drive([&] { return rig.commandsNamed("showMain").size() > shows; }));
    EXPECT_EQ(rig.bridge->routes().route(), QStringLiteral("Settings/Updates"));
    // Offline mode turns the request into a change of page: no install is begun, so the flag stays
    // clear.
    EXPECT_FALSE(rig.bridge->updates().updating());
}

// Covers three outcomes: a value with ok true, a value with ok false and an error text, and an
// error reply. A refusal is thus still a successful reply on the channel. For value replies ok has
// to be set, as the loop dereferences it.
struct ReplyCase {
    const char* label;
    const char* from;
    const char* name;
    Value args;
    std::vector<std::string> keys; // of a value reply; empty for an error reply
    std::optional<bool> ok;
};

TEST_F(ShellBridgeTest, EachRequestAnswersInItsShape)
{
    startSignedIn();
    // Filters that are not in use are sent as null, not left out. The case after it sends no
    // arguments at all and has to get the same shape.
    const Value activityArgs{{"limit", 60},     {"offset", 0},      {"since", nullptr},
                             {"type", nullptr}, {"actor", nullptr}, {"q", ""}};
    const std::vector<ReplyCase> cases{
        {"troubleshooting",
         "popout:troubleshooting",
         "troubleshooting",
         Value::object(),
         {"ok", "health", "metrics", "hardware", "version"},
         true},
        {"activity", "popout:activity", "activity", activityArgs, {"ok", "entries", "actors", "types"}, true},
        {"activity without arguments",
         "popout:activity",
         "activity",
         Value::object(),
         {"ok", "entries", "actors", "types"},
         true},
        {"saveReport", "popout:troubleshooting", "saveReport", Value::object(), {"ok", "path"}, true},
        {"emailSupport", "popout:troubleshooting", "emailSupport", Value::object(), {"ok"}, true},
        {"an unknown name", "popout:troubleshooting", "format", Value::object(), {"ok", "error"}, false},
        {"from the quick menu", "quick", "troubleshooting", Value::object(), {"ok", "error"}, false},
        {"a limit that is not a number", "popout:activity", "activity", {{"limit", "ten"}}, {}, std::nullopt},
    };
    for (const ReplyCase& c : cases) {
        const MethodResult reply = rig.request(c.from, c.name, c.args);
        // An error reply carries no map to compare, so the round ends here. Its message has to
        // name the argument at fault, "limit".
        if (c.keys.empty()) {
            ASSERT_TRUE(reply.isError()) << c.label;
            EXPECT_EQ(reply.code, QStringLiteral("request-failed")) << c.label;
            EXPECT_TRUE(reply.message.contains(QStringLiteral("limit"))) << c.label;
            continue;
        }
        ASSERT_TRUE(reply.isSuccess()) << c.label;
        EXPECT_EQ(keysOf(reply.value), c.keys) << c.label;
        EXPECT_EQ(reply.value["ok"], *c.ok) << c.label;
    }
    // The loop looked at shapes only; from here on a few of the contents are checked as well.
    const MethodResult troubleshooting = rig.request("popout:troubleshooting", "troubleshooting");
    EXPECT_EQ(troubleshooting.value["version"], "1.4.0");
    EXPECT_FALSE(troubleshooting.value["health"].empty());
    const MethodResult activity = rig.request("popout:activity", "activity", activityArgs);
    EXPECT_FALSE(activity.value["entries"].empty());
    EXPECT_EQ(rig.request("popout:troubleshooting", "saveReport").value["path"],
              toStd(rig.home.path() + QStringLiteral("/Downloads/report.txt")));
    ASSERT_FALSE(rig.reports.empty());

    rig.state->lockNow();
    // The same sender and name were answered a moment ago. Being allowed therefore depends on the
    // session as well as on the window that asks.
    const MethodResult locked = rig.request("popout:troubleshooting", "troubleshooting");
    EXPECT_EQ(locked.value, (Value{{"ok", false}, {"error", "not allowed from another window"}}));
}

TEST_F(ShellBridgeTest, IntentsWhileSignedOutOnlyBringTheWindowForward)
{
    ASSERT_TRUE(rig.start());
    rig.intent("openConnect");
    ASSERT_TRUE(rig.drive([&] { return rig.commandsNamed("showMain").size() == 1; }));
    // The page asked for is dropped and no origin is noted, whereas openSettings below does set
    // its route while signed out.
    EXPECT_EQ(rig.bridge->routes().route(), QStringLiteral("Status"));
    EXPECT_TRUE(rig.bridge->routes().routeOrigins().isEmpty());

    rig.intent("openSettings");
    // Exactly two, one for each intent so far, so neither of them may raise the window twice.
    ASSERT_TRUE(rig.drive([&] { return rig.commandsNamed("showMain").size() == 2; }));
    EXPECT_EQ(rig.bridge->routes().route(), QStringLiteral("Settings")) << "seen after the next sign-in";

    // Sent with no session to act on it. The open that follows shows that intents are still being
    // handled afterwards.
    rig.intent("setAway", {{"on", true}});
    rig.intent("openOru");
    ASSERT_TRUE(rig.drive([&] { return !rig.opened.empty(); }));
    EXPECT_EQ(rig.opened.front().scheme(), QStringLiteral("https")) << "no companion app: the web page opens";
}

// "Open Oru" that nothing could open (no companion app, no browser) tells the person so, in the main window:
// shown for it when the quick menu asked. An open that worked says nothing.
TEST_F(ShellBridgeTest, AnOpenThatFailsIsToldToThePerson)
{
    ASSERT_TRUE(rig.start());
    QStringList said;
    QObject::connect(rig.bridge.get(), &ShellBridge::said, [&](const QString& text) { said << text; });
    // Shared between this test and the function stored in the bridge: changing answer here changes
    // what the next open returns, and the stored copy keeps the opener alive after the test body
    // has ended.
    auto opener = std::make_shared<RecordingOpener>();
    rig.bridge->actions().openUrl = [opener](QUrl url) { return opener->openUrl(std::move(url)); };
    struct Case {
        const char* name;
        bool fromMenu, opens;
    };
    const Case cases[] = {
        {"from the page, no browser", false, false},
        {"from the menu, no browser", true, false},
        {"from the page, opened", false, true},
        {"from the menu, opened", true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        said.clear();
        opener->opened.clear();
        opener->answer = c.opens;
        const size_t shownBefore = rig.commandsNamed("showMain").size();
        // The menu's request travels through the hub as an intent and has to be waited for, while
        // the page calls the action directly and its task is run to the end.
        if (c.fromMenu) {
            rig.intent("openOru");
            ASSERT_TRUE(rig.drive([&] { return !opener->opened.empty(); }));
        } else {
            ASSERT_TRUE(rig.run(rig.bridge->actions().openOru()));
        }
        ASSERT_EQ(opener->opened.size(), 1u);
        EXPECT_EQ(said, c.opens ? QStringList() : QStringList{"Couldn't open the page."});
        // Of the four cases only a failed open from the menu raises the window, since the message
        // appears there. The others have to leave the count as it was.
        if (c.fromMenu && !c.opens)
            EXPECT_TRUE(rig.drive([&] { return rig.commandsNamed("showMain").size() == shownBefore + 1; }));
        else
            EXPECT_EQ(rig.commandsNamed("showMain").size(), shownBefore);
    }
}

TEST_F(ShellBridgeTest, AwayOnlySwitchesOnForTrue)
{
    startSignedIn();
    // Away is switched on first, because the effect of the odd argument below could not be seen
    // from a state that was already off.
    ASSERT_TRUE(rig.run(rig.bridge->actions().setAway(true)));
    ASSERT_TRUE(rig.bridge->refresh().remote());
    ASSERT_TRUE(rig.bridge->refresh().remote()->remoteAccess);
    // Text is not the boolean true, so it counts as a request to switch off. It is neither ignored
    // nor read as a yes.
    rig.intent("setAway", {{"on", "yes"}});
    // The optional is tested before it is read, as a refresh can leave it empty for a time; an
    // empty one doesn't count as off.
    ASSERT_TRUE(rig.drive(
        [&] { return rig.bridge->refresh().remote() && !rig.bridge->refresh().remote()->remoteAccess; }));
    // The publication reaches the hub a moment after the bridge has the answer.
    EXPECT_TRUE(rig.drive([&] { return rig.lastPublished()["away"] == Value(false); }))
        << "published away: " << rig.lastPublished()["away"].dump();

    rig.intent("openConnect");
    ASSERT_TRUE(rig.drive([&] { return rig.bridge->routes().route() == QStringLiteral("Connect"); }));
    // The page the person came from is kept as the origin of the new one. Signed out, the same
    // intent left the origins empty.
    EXPECT_EQ(rig.bridge->routes().routeOrigins().value(QStringLiteral("Connect")), QStringLiteral("Status"));
}

// The same failure twice is said twice: the second try is not swallowed by a state the first one left.
TEST_F(ShellBridgeTest, TheSameToastTwiceShowsTwice)
{
    startSignedIn();
    rig.bridge->updates().applyUpdate = []() -> QCoro::Task<> {
        throw std::runtime_error("the update layer is gone");
        co_return;
    };
    QSignalSpy said(rig.bridge.get(), &ShellBridge::said);
    // Both rounds fail in the same way, and neither may stop on the flag or the notice left by the
    // other.
    for (int i = 0; i < 2; ++i)
        ASSERT_TRUE(rig.run(rig.bridge->updates().updateNow()));
    ASSERT_EQ(said.count(), 2);
    EXPECT_EQ(said.at(0).at(0).toString(), BridgeUpdates::kUpdateNotStartedText);
    EXPECT_EQ(said.at(1).at(0).toString(), BridgeUpdates::kUpdateNotStartedText);
    // The notice reads the same after one failure as after two, so only the signal count above
    // shows that the second was told.
    EXPECT_EQ(rig.bridge->notice(), BridgeUpdates::kUpdateNotStartedText);
}

TEST_F(ShellBridgeTest, TheMainWindowClosedLocksTheDashboard)
{
    startSignedIn();
    // Sent from the host's end of the hub channel, as the window system would, and not as an
    // intent from another window.
    rig.hubHostEnd->send(QStringLiteral("onMainClosed"));
    ASSERT_TRUE(rig.drive([&] { return rig.state->locked(); }));
    // Arrives while the dashboard is locked, and the route still changes, as it does for the
    // openSettings intent while signed out.
    rig.hubHostEnd->send(QStringLiteral("onOpenSettings"));
    ASSERT_TRUE(rig.drive([&] { return rig.bridge->routes().route() == QStringLiteral("Settings"); }));
}

TEST_F(ShellBridgeTest, TheDashboardRefreshesEveryMinute)
{
    startSignedIn();
    ASSERT_TRUE(rig.patch({{"updates", {{"available", true}}}}));
    // The patch changed only the server. Seeing the old value here proves that the bridge learns
    // of it through the refresh the clock sets off next.
    EXPECT_FALSE(isTrue(member(rig.bridge->updates().updateStatus(), "available")));
    rig.clock.advance(rig.timings.dashboardRefresh);
    ASSERT_TRUE(rig.drive([&] { return isTrue(member(rig.bridge->updates().updateStatus(), "available")); },
                          1ms, 3000))
        << "the minute's refresh read it";
}

} // namespace

namespace {

// One way of starting a download with the words it has to end on; the two flags are handed to
// download as they stand.
struct DownloadCase {
    const char* label;
    bool setActive;
    bool switchWhenDone;
    QString said; // after the version's display name
};

TEST_F(ShellBridgeTest, AWatchedDownloadEndsWithItsWord)
{
    startSignedIn();
    const std::vector<DownloadCase> cases{
        {"the active model", true, false, QStringLiteral(" is ready.")},
        {"a chosen version, switched to when done", false, true, QStringLiteral(" is ready and active.")},
    };
    for (const DownloadCase& c : cases) {
        ASSERT_TRUE(rig.bridge->models().modelInfo()) << c.label;
        // A copy, because the download and the refreshes around it can replace the bridge's model
        // info while tier and version are still needed for the comparisons below.
        const OruModelInfo info = *rig.bridge->models().modelInfo();
        const auto tier = info.activeTierInfo();
        const auto version = info.activeVersionInfo();
        ASSERT_TRUE(tier && version) << c.label;
        QSignalSpy said(rig.bridge.get(), &ShellBridge::said);
        const auto started =
            rig.run(rig.bridge->models().download(*tier, c.setActive, c.switchWhenDone, version));
        ASSERT_TRUE(started) << c.label;
        // The inner value is a text saying why the download was refused. Empty means that it
        // started.
        EXPECT_FALSE(*started) << c.label;
        ASSERT_TRUE(rig.bridge->models().pull()) << c.label;
        // Asked for while the first still runs, so it has to come back with a refusal and leave
        // the first one's watch and closing words alone.
        const auto second = rig.run(rig.bridge->models().download(*tier, true, false, version));
        ASSERT_TRUE(second);
        EXPECT_EQ(*second, QStringLiteral("Another download is still running.")) << c.label;
        ASSERT_TRUE(lastIs("pull")) << c.label;

        ASSERT_TRUE(rig.drive([&] { return said.count() > 0; })) << c.label;
        // The second case passes setActive false and switchWhenDone true, and only then does the
        // sentence end in "and active".
        EXPECT_EQ(said.front().front().toString(), version->displayName + c.said) << c.label;
        EXPECT_FALSE(rig.bridge->models().pull()) << c.label;
        // The key exists only while a pull is watched: awaited above when the download starts, it
        // has to be gone from the view model after the end.
        ASSERT_TRUE(rig.drive([&] { return !rig.lastPublished().contains("pull"); })) << c.label;
    }
    // A name that matches no fix still finishes as a task, with an empty result.
    const auto nothing = rig.run(rig.bridge->actions().runFix(QStringLiteral("notAFix")));
    ASSERT_TRUE(nothing);
    EXPECT_FALSE(*nothing);
}

// A refresh that sees the pull while `download` still waits for the server's answer to it leaves the watch
// to the download: one watch, and one word, the one the download asked for.
TEST_F(ShellBridgeTest, ARefreshDuringADownloadsStartStartsNoSecondWatch)
{
    startSignedIn();
    // A version the server has not downloaded yet.
    std::optional<OruModelTier> tier;
    for (const OruModelTier& t : rig.bridge->models().modelInfo()->tiers)
        if (t.tier == QLatin1String("small"))
            tier = t;
    ASSERT_TRUE(tier && !tier->versions.isEmpty());
    const std::optional<OruModelVersion> version = tier->versions.front();
    ASSERT_FALSE(version->downloaded);
    httplib::Client control("127.0.0.1", rig.server->port());
    auto pullLasts = [&](qint64 ms) {
        auto res = control.Post("/_standin/pull", Value{{"duration_ms", ms}}.dump(), "application/json");
        return res && res->status == 200;
    };
    // The pull already runs on the server (as when another window started it), and its start answers slowly.
    ASSERT_TRUE(pullLasts(3600 * 1000));
    // Goes through the client and past the bridge's models, so the server has a running pull of
    // which the bridge knows nothing yet.
    ASSERT_TRUE(rig.run(rig.state->client().pullModel(true, tier->tier, version->version)));
    // Holds back the answer to the bridge's own request for 1.5 s. The refresh below runs in that
    // gap, when the pull can be seen but download has not yet returned. It applies once, and the
    // request above was sent before it.
    ASSERT_TRUE(rig.fault(
        Value{{"method", "POST"}, {"path", "/v1/admin/model/pull"}, {"delay_ms", 1500}, {"times", 1}}));
    QSignalSpy said(rig.bridge.get(), &ShellBridge::said);
    // The outer optional stays empty until the coroutine has finished; the inner one is download's
    // own result, a refusal text or nothing. Hence the double dereference below.
    auto started = std::make_shared<std::optional<std::optional<QString>>>();
    // The task comes in by value and is moved into the coroutine's frame, which then owns it until
    // the download has answered.
    [](QCoro::Task<std::optional<QString>> t,
       std::shared_ptr<std::optional<std::optional<QString>>> out) -> QCoro::Task<> {
        *out = co_await std::move(t);
    }(rig.bridge->models().download(*tier, false, true, version), started);
    ASSERT_TRUE(rig.run(rig.bridge->refresh().refreshExtras()));
    ASSERT_TRUE(rig.drive([&] { return started->has_value(); }));
    EXPECT_FALSE(**started);
    ASSERT_TRUE(rig.bridge->models().pull());

    ASSERT_TRUE(pullLasts(0));
    ASSERT_TRUE(rig.drive([&] { return said.count() > 0; }));
    // These are the words for switchWhenDone true. A watch begun by the refresh would not have
    // known of that wish, so the text shows whose watch ended the pull.
    EXPECT_EQ(said.front().front().toString().toStdString(),
              (version->displayName + QStringLiteral(" is ready and active.")).toStdString());
    // A second watch would have seen the end by its next poll: let that pass, then a refresh, then count.
    ASSERT_TRUE(rig.drive([&] { return !rig.bridge->models().pull(); }));
    // Lets two polling intervals pass, enough for a second watch, had there been one, to poll and
    // speak.
    rig.clock.advance(rig.timings.modelPullWatch * 2);
    ASSERT_TRUE(rig.run(rig.bridge->refresh().refreshExtras()));
    EXPECT_EQ(said.count(), 1) << said.last().front().toString().toStdString();
}

TEST_F(ShellBridgeTest, HostSettingsThatCantBeReadKeepTheirDefaults)
{
    // Replaces the host's answers: hello still works so that the hub can connect, window commands
    // are recorded but refused, and every other call succeeds with null, which is no usable
    // setting.
    rig.hubHostEnd->setHandler([this](const MethodCall& call, const MethodReply& reply) {
        if (call.method == QLatin1String("hello"))
            reply.success(Value{{"role", "main"}, {"viewModel", Value::object()}});
        else if (call.method == QLatin1String("window"))
            rig.windowCommands.push_back({textOf(member(call.args, "cmd")), call.args}),
                reply.notImplemented();
        else
            reply.success(nullptr);
    });
    QSignalSpy changed(rig.bridge.get(), &ShellBridge::changed);
    ASSERT_TRUE(test::await(rig.hub->connect()));
    rig.bridge->start();
    ASSERT_TRUE(rig.drive([&] { return !rig.commandsNamed("dock").empty(); }));
    // The result is not used. The call only gives an "appearance" command time to turn up before
    // the next line checks that there is none.
    rig.drive([&] { return !rig.commandsNamed("appearance").empty(); }, 1ms, 50);
    EXPECT_TRUE(rig.commandsNamed("appearance").empty()) << "the sequence stops at the first failure";
    EXPECT_FALSE(rig.bridge->settings().showInDock());
    EXPECT_EQ(rig.bridge->settings().appearance(), QStringLiteral("system"));
    EXPECT_EQ(rig.bridge->settings().loginItemStatus(), QStringLiteral("notRegistered"));
}

TEST_F(ShellBridgeTest, TheLoginItemFollowsTheServersWish)
{
    struct Case {
        const char* hostWord;
        bool registers;
    };
    for (const Case& c : {Case{"notFound", true}, Case{"requiresApproval", false}}) {
        // A rig of its own for each word, as the host's answer has to be in place before the
        // bridge starts and asks for it.
        test::BridgeRig local;
        ASSERT_TRUE(local.started);
        local.loginItemWord = QString::fromLatin1(c.hostWord);
        ASSERT_TRUE(local.start());
        // A value here means that the server's wish has been read. It is true in both rounds, so
        // the host's word alone decides whether a register call follows.
        ASSERT_TRUE(local.drive([&] { return local.bridge->settings().startAtLogin().has_value(); }));
        const auto registered = [&] {
            for (const auto& [method, args] : local.desktopCalls)
                if (method == QLatin1String("loginItem") && args == "register")
                    return true;
            return false;
        };
        // The status is asked after the glance; a register would follow it at once.
        local.drive(registered, 10ms, c.registers ? 600 : 100);
        // In the round that expects no call, the wait above runs to its limit, so its limit is the
        // smaller one; the other round ends as soon as the call is seen.
        EXPECT_EQ(*local.bridge->settings().startAtLogin(), true) << c.hostWord;
        EXPECT_EQ(local.bridge->settings().loginItemStatus(), QString::fromLatin1(c.hostWord));
        EXPECT_EQ(registered(), c.registers) << c.hostWord;
    }
}

TEST_F(ShellBridgeTest, AnOlderLoginItemCheckAnsweredLastNeverOverwritesANewerOne)
{
    test::BridgeRig local;
    ASSERT_TRUE(local.started);
    local.loginItemWord = QStringLiteral("enabled");
    ASSERT_TRUE(local.start());
    ASSERT_TRUE(
        local.drive([&] { return local.bridge->settings().loginItemStatus() == QLatin1String("enabled"); }));

    // The host keeps back its answer to the next login item call, so the test can deliver it after
    // a newer one.
    local.holdNextLoginItem = true;
    // The task is kept without being awaited. It is already under way, as the held call on the
    // next line shows.
    auto older = local.bridge->settings().reconcileLoginItem();
    ASSERT_TRUE(local.drive([&] { return local.heldLoginItem.has_value(); }));
    local.loginItemWord = QStringLiteral("requiresApproval");
    // The newer check runs from start to end while the older one still waits, and sets
    // "requiresApproval".
    ASSERT_TRUE(local.run(local.bridge->settings().reconcileLoginItem()));
    EXPECT_EQ(local.bridge->settings().loginItemStatus(), QStringLiteral("requiresApproval"));

    // Now the older answer, "enabled", arrives. It was true when asked for, but a later check has
    // been applied since, so it has to be discarded.
    local.heldLoginItem->success(textValue(QStringLiteral("enabled")));
    ASSERT_TRUE(local.run(std::move(older)));
    EXPECT_EQ(local.bridge->settings().loginItemStatus(), QStringLiteral("requiresApproval"));
}

TEST_F(ShellBridgeTest, ARefusedLoginItemCallKeepsTheStatusItHad)
{
    test::BridgeRig local;
    ASSERT_TRUE(local.started);
    local.loginItemWord = QStringLiteral("enabled");
    ASSERT_TRUE(local.start());
    ASSERT_TRUE(
        local.drive([&] { return local.bridge->settings().loginItemStatus() == QLatin1String("enabled"); }));
    local.loginItemRefuses = true;
    for (int i = 0; i < 2; ++i) { // the second refusal must still find the status the first one kept
        // Asks for on in the first round and for off in the second. Both calls have to finish
        // although the host refuses them.
        ASSERT_TRUE(test::await(local.bridge->settings().setStartAtLogin(i == 0)));
        EXPECT_EQ(local.bridge->settings().loginItemStatus(), QStringLiteral("enabled"))
            << "refusal " << i + 1;
    }
}

} // namespace

namespace {

TEST_F(ShellBridgeTest, ALockAndUnlockDuringARefreshNeverShowsTheOlderSession)
{
    startSignedIn();
    // The old session's update read is slow and says something the server no longer says.
    ASSERT_TRUE(rig.fault({{"method", "GET"},
                           {"path", "/v1/admin/update-status"},
                           {"status", 200},
                           {"body", {{"available", true}, {"latest_version", "9.9.9"}}},
                           {"delay_ms", 600},
                           {"times", 1}}));
    // Set by the old session's refresh when it ends, so the test can tell that its late answer has
    // been dealt with.
    auto finished = std::make_shared<bool>(false);
    [](ShellBridge* bridge, std::shared_ptr<bool> done) -> QCoro::Task<> {
        auto refreshing = bridge->refresh().refreshExtras();
        co_await std::move(refreshing);
        *done = true;
    }(rig.bridge.get(), finished);
    const size_t before = rig.published.size();
    ASSERT_TRUE(rig.drive([&] { return rig.published.size() > before; }, 1ms));
    // The lock comes once the old session's update read is out and held at the server: a lock before
    // the nine reads went out drops them unsent, and the new session's own read would meet the fault.
    ASSERT_TRUE(rig.drive([&] { return rig.faultsLeft() == 0; }, 1ms));

    // The held read now belongs to a session that is over. Its fault has been used up, so the
    // reads that follow the unlock get the server's true answer.
    rig.state->lockNow();
    const auto unlocked = rig.run(rig.state->unlock(QString::fromLatin1(test::kHouseholdPassword)));
    ASSERT_TRUE(unlocked);
    // An empty inner result is the good case: the password was accepted.
    ASSERT_FALSE(*unlocked);
    ASSERT_TRUE(rig.drive([&] { return *finished; }, 1ms, 5000));
    // Waiting for the old refresh and for the new session's health makes sure that both had their
    // chance to write before the version is looked at.
    ASSERT_TRUE(rig.drive([&] { return rig.bridge->refresh().health().has_value(); }));
    // Compared for being different, since the server's own status need not name a version at all.
    EXPECT_NE(textOf(member(rig.bridge->updates().updateStatus(), "latest_version")),
              QStringLiteral("9.9.9"));
    EXPECT_NE(rig.lastPublished()["updateVersion"], "9.9.9");
}

// Keeps the order of the list, and gives an empty list both for no devices and for a list that was
// never read. That is why the test checks that the current list is not empty before relying on it.
QStringList deviceIds(const std::optional<QList<OruDevice>>& devices)
{
    QStringList ids;
    for (const OruDevice& device : devices.value_or(QList<OruDevice>{}))
        ids << device.id;
    return ids;
}

TEST_F(ShellBridgeTest, AnOlderFamilyReadLandingLastKeepsTheNewerLists)
{
    startSignedIn();
    // The first refresh's device list is held at the server and names a phone the server no longer has.
    const Value gone = {{"id", "d-gone"}, {"device_name", "Old phone"}, {"status", "active"}};
    // Holds one device list at the server until it is released, then no longer applies. The next
    // refresh therefore gets the real list while the first still waits.
    ASSERT_TRUE(rig.fault({{"method", "GET"},
                           {"path", "/v1/devices/family"},
                           {"status", 200},
                           {"body", {{"devices", Value::array({gone})}}},
                           {"hold", true},
                           {"times", 1}}));
    auto olderDone = std::make_shared<bool>(false);
    [](ShellBridge* bridge, std::shared_ptr<bool> done) -> QCoro::Task<> {
        auto refreshing = bridge->refresh().refreshExtras();
        co_await std::move(refreshing);
        *done = true;
    }(rig.bridge.get(), olderDone);
    // No fault left means that the older request has reached the server and taken it. Had the
    // newer refresh started sooner, it could have been the one held.
    ASSERT_TRUE(rig.drive([&] { return rig.faultsLeft() == 0; }, 1ms));

    // A newer refresh reads the lists as the server has them while the older one waits.
    ASSERT_TRUE(rig.run(rig.bridge->refresh().refreshExtras()));
    ASSERT_FALSE(*olderDone) << "the older read was not held";
    // The serial marks which read the lists came from. It has to be the same after the older
    // answer lands, which shows that the answer was dropped and not merely equal in content.
    const quint64 newer = rig.bridge->family().familyReadSerial();
    const QStringList current = deviceIds(rig.bridge->family().familyDevices());
    ASSERT_FALSE(current.isEmpty());
    // The phone exists only in the held answer, so finding it later would mean that the older list
    // had been applied.
    ASSERT_FALSE(current.contains(QStringLiteral("d-gone")));

    ASSERT_TRUE(rig.releaseHeld());
    // Only after the older refresh has ended is it certain that its list had the chance to land;
    // checking sooner would prove nothing.
    ASSERT_TRUE(rig.drive([&] { return *olderDone; }, 1ms, 5000));
    EXPECT_EQ(deviceIds(rig.bridge->family().familyDevices()), current) << "the older list landed over it";
    EXPECT_EQ(rig.bridge->family().familyReadSerial(), newer);
    // The families read along with the devices have to survive as well, not be emptied when the
    // older read is discarded.
    EXPECT_TRUE(rig.bridge->family().connectedFamilies());
}

} // namespace
