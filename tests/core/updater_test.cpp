/*
 * Checks the updater between its two neighbours: the update layer, which it configures and listens
 * to, and the desktop host, which it tells what it may do. Calls go down to both and are recorded
 * by the fakes; events come back up from the layer and turn into stages passed to onStage, plus
 * host calls. init() has to come first where events matter, as it attaches the listener, while
 * checks and host preferences work without it. The last tests use the platform's feedless layer
 * and the lookup of the updater through an engine.
 */
#include "app/core/oru_updater.h"
#include "app/core/preference_store.h"
#include "app/core/product_settings.h"
#include "engine/engine_context.h"
#include "engine/timings.h"
#include "services_fakes.h"
#include "support/test_env.h"

#include <gtest/gtest.h>

using namespace oru;
using namespace oru::test;
using namespace std::chrono_literals;

namespace {

using Strings = std::vector<std::string>;

class UpdaterTest : public ::testing::Test {
protected:
    UpdaterTest()
    {
        // Joins stage and detail with a colon, as in "downloading:1.5.0"; a stage without detail
        // is recorded bare.
        updater.onStage = [this](const QString& stage, const std::optional<QString>& detail) {
            stages.push_back(stage.toStdString() + (detail ? ":" + detail->toStdString() : std::string()));
        };
    }
    // Everything sent so far has reached the host once a later call has been answered.
    void settle()
    {
        // Uses an appVersion call as a marker behind whatever an event has sent. The size check
        // proves that the marker was recorded, so the pop removes it and not a call under test.
        const size_t before = desk.calls.size();
        ASSERT_TRUE(await(updater.appVersion()));
        ASSERT_GT(desk.calls.size(), before);
        desk.calls.pop_back();
    }

    FakeUpdateFramework framework;
    MemoryPreferenceStore prefs;
    FakeDesktopHost desk;
    Timings timings;
    // Comes after the four members it is built from, which must exist before it and outlive it.
    OruUpdater updater{framework, prefs, desk.app.get(), timings};
    Strings stages;
};

TEST_F(UpdaterTest, InitConfiguresTheLayerSwitchesItsAutoInstallOffThenListens)
{
    ASSERT_TRUE(await(updater.init()));
    // The listener is attached last, when feed and interval are already set.
    EXPECT_EQ(framework.calls, (Strings{"feed", "interval", "listener"}));
    EXPECT_EQ(framework.feed, QUrl(settings::kUpdateFeedUrl));
    EXPECT_EQ(framework.interval, 21600s);
    // The layer's own automatic install is switched off so that installs start from the updater.
    // Relaunching stays off until applyNow() asks for it.
    EXPECT_EQ(desk.log(), (Strings{"setUpdaterAutoInstall(false)", "setInstallAndRelaunch(false)"}));
    ASSERT_TRUE(framework.listener);
    EXPECT_TRUE(stages.empty());
}

TEST_F(UpdaterTest, AFailedInitIsLoggedAndListensToNothing)
{
    LogCapture log;
    framework.failFeed = true;
    // The failure does not reach the caller: init() finishes normally, having stopped at the feed,
    // before the listener and before the host calls.
    ASSERT_TRUE(await(updater.init()));
    EXPECT_FALSE(framework.listener);
    EXPECT_TRUE(desk.calls.empty());
    EXPECT_TRUE(log.has(QStringLiteral("updater: init failed: feed refused")));
}

TEST_F(UpdaterTest, CheckNowAsksInTheForegroundAndPassesFailuresOn)
{
    ASSERT_TRUE(await(updater.checkNow()));
    // The feed is set again before the check, so this works without init(). The host is not
    // prepared, which sets a plain check apart from applyNow().
    EXPECT_EQ(framework.calls, (Strings{"feed", "check"}));
    EXPECT_TRUE(desk.calls.empty());

    framework.failCheck = true;
    bool threw = false;
    // The exception surfaces where the task is awaited, so the catch has to sit inside a
    // coroutine. The updater and the flag come in as parameters because a coroutine keeps its
    // parameters in its frame, but not the captures of its lambda.
    ASSERT_TRUE(await([](OruUpdater& u, bool& flag) -> QCoro::Task<> {
        try {
            auto checking = u.checkNow();
            co_await std::move(checking);
        } catch (const std::runtime_error&) {
            flag = true;
        }
    }(updater, threw)));
    EXPECT_TRUE(threw);
}

TEST_F(UpdaterTest, ApplyNowReportsRequestedAndPreparesTheHostBeforeTheCheck)
{
    ASSERT_TRUE(await(updater.init()));
    desk.calls.clear();
    framework.calls.clear();
    Strings hostAtCheck;
    Strings stagesAtCheck;
    // Takes a snapshot at the moment of the check, since the final logs alone could not show what
    // came before it. The layer may send events from within the check, so the host must know by
    // then that it is to install and relaunch.
    framework.onCheck = [&] {
        hostAtCheck = desk.log();
        stagesAtCheck = stages;
        framework.fire(UpdateEvent::Kind::checking);
    };
    ASSERT_TRUE(await(updater.applyNow()));
    EXPECT_EQ(framework.calls, (Strings{"feed", "check"}));
    EXPECT_EQ(stagesAtCheck, (Strings{"requested"}));
    EXPECT_EQ(hostAtCheck, (Strings{"setUpdaterAutoInstall(false)", "setInstallAndRelaunch(true)"}));
    EXPECT_EQ(stages, (Strings{"requested", "checking"}));
}

TEST_F(UpdaterTest, ApplyNowGoesOnWhenTheStageReportFails)
{
    LogCapture log;
    // A report that throws is logged and dropped; losing the server's progress display must not
    // cost the user the install.
    updater.onStage = [](const QString&, const std::optional<QString>&) {
        throw std::runtime_error("offline");
    };
    ASSERT_TRUE(await(updater.applyNow()));
    EXPECT_EQ(framework.calls, (Strings{"feed", "check"}));
    EXPECT_TRUE(log.has(QStringLiteral("updater: stage report failed: offline")));
}

TEST_F(UpdaterTest, EveryEventOfTheLayerBecomesAStageAndTellsTheHostWhatItMayDo)
{
    ASSERT_TRUE(await(updater.init()));
    // The first three fields are the event as the layer sends it, the last two what must follow.
    // The detail of a stage is the text for an error and otherwise the version. Both endings
    // without an install, error and notAvailable, withdraw the permission to terminate and the
    // relaunch; downloaded and aboutToQuit grant termination. The last row carries a version and a
    // text to show that an unknown kind is ignored whatever it holds.
    struct Case {
        UpdateEvent::Kind kind;
        std::optional<QString> version;
        std::optional<QString> text;
        Strings stages;
        Strings host;
    } cases[] = {
        {UpdateEvent::Kind::error,
         std::nullopt,
         QStringLiteral("feed unreadable"),
         {"error:feed unreadable"},
         {"setAllowTerminate(false)", "setInstallAndRelaunch(false)"}},
        {UpdateEvent::Kind::error,
         std::nullopt,
         std::nullopt,
         {"error"},
         {"setAllowTerminate(false)", "setInstallAndRelaunch(false)"}},
        {UpdateEvent::Kind::checking, std::nullopt, std::nullopt, {"checking"}, {}},
        {UpdateEvent::Kind::available, QStringLiteral("1.5.0"), std::nullopt, {"downloading:1.5.0"}, {}},
        {UpdateEvent::Kind::available, std::nullopt, std::nullopt, {"downloading"}, {}},
        {UpdateEvent::Kind::notAvailable,
         std::nullopt,
         std::nullopt,
         {"none"},
         {"setAllowTerminate(false)", "setInstallAndRelaunch(false)"}},
        {UpdateEvent::Kind::downloaded,
         QStringLiteral("1.5.0"),
         std::nullopt,
         {"installing:1.5.0"},
         {"setAllowTerminate(true)"}},
        {UpdateEvent::Kind::aboutToQuit,
         QStringLiteral("1.5.0"),
         std::nullopt,
         {"restarting:1.5.0"},
         {"setAllowTerminate(true)"}},
        {UpdateEvent::Kind::other, QStringLiteral("1.5.0"), QStringLiteral("x"), {}, {}},
    };
    for (const auto& c : cases) {
        stages.clear();
        desk.calls.clear();
        framework.fire(c.kind, c.version, c.text);
        // fire() returns without waiting for the host calls an event causes, so the log is read
        // only after a later call has been answered.
        settle();
        EXPECT_EQ(stages, c.stages) << int(c.kind);
        EXPECT_EQ(desk.log(), c.host) << int(c.kind);
    }
}

TEST_F(UpdaterTest, AutoInstallIsAPreferenceAndOnlySwitchingItOffReachesTheLayer)
{
    EXPECT_FALSE(updater.autoInstallEnabled());
    ASSERT_TRUE(await(updater.setAutoInstall(true)));
    EXPECT_TRUE(updater.autoInstallEnabled());
    EXPECT_EQ(prefs.flag(OruUpdater::kAutoInstallKey), true);
    // Switching on is only remembered in the preferences. The layer's own switch stays off, as the
    // poll starts automatic installs itself.
    EXPECT_TRUE(desk.calls.empty());

    ASSERT_TRUE(await(updater.setAutoInstall(false)));
    EXPECT_FALSE(updater.autoInstallEnabled());
    EXPECT_EQ(desk.log(), (Strings{"setUpdaterAutoInstall(false)"}));
}

TEST_F(UpdaterTest, HostPreferencesGoThroughTheDesktopChannelAndFailuresAreOnlyLogged)
{
    ASSERT_TRUE(await(updater.setAutomaticChecks(false)));
    ASSERT_TRUE(await(updater.setBetaUpdates(true)));
    ASSERT_TRUE(await(updater.setTermsGate(7)));
    // Zero is sent on like another number; it is how a gate is lifted, so it must not be dropped
    // as empty.
    ASSERT_TRUE(await(updater.setTermsGate(0)));
    EXPECT_EQ(desk.log(), (Strings{"setUpdaterAutomaticChecks(false)", "setBetaUpdates(true)",
                                   "setTermsGate(7)", "setTermsGate(0)"}));

    LogCapture log;
    // The host now refuses these calls. Each task still completes, and the log line names the
    // updater's method with the host's error code and message.
    desk.failWith = QStringList{"setUpdaterAutomaticChecks", "setBetaUpdates", "setTermsGate"};
    ASSERT_TRUE(await(updater.setAutomaticChecks(true)));
    ASSERT_TRUE(await(updater.setBetaUpdates(true)));
    ASSERT_TRUE(await(updater.setTermsGate(3)));
    EXPECT_TRUE(log.has(QStringLiteral("updater: setAutomaticChecks failed: host-failed: it broke")));
    EXPECT_TRUE(log.has(QStringLiteral("updater: setBetaUpdates failed: host-failed: it broke")));
    EXPECT_TRUE(log.has(QStringLiteral("updater: setTermsGate failed: host-failed: it broke")));
}

TEST_F(UpdaterTest, AppVersionNeverFails)
{
    auto version = await(updater.appVersion());
    ASSERT_TRUE(version);
    EXPECT_EQ(version->build, QStringLiteral("412"));
    EXPECT_EQ(version->version, QStringLiteral("1.4.0"));

    // The build is a number here, not text. It reads as empty while the version survives, so one
    // odd field does not spoil the other.
    desk.version = Value{{"version", "2.0"}, {"build", 9}};
    version = await(updater.appVersion());
    ASSERT_TRUE(version);
    EXPECT_EQ(version->build, QString());
    EXPECT_EQ(version->version, QStringLiteral("2.0"));

    desk.failWith = QStringList{"appVersion"};
    version = await(updater.appVersion());
    ASSERT_TRUE(version);
    EXPECT_TRUE(version->build.isEmpty() && version->version.isEmpty());

    // Goes on from a host that answers with an error to one with no handler, then to no channel at
    // all. Each gives an empty version and build rather than an exception, so callers have to
    // check for empty text.
    desk.host->setHandler({});
    version = await(updater.appVersion());
    ASSERT_TRUE(version);
    EXPECT_TRUE(version->build.isEmpty() && version->version.isEmpty());

    OruUpdater hostless(framework, prefs, nullptr, timings);
    version = await(hostless.appVersion());
    ASSERT_TRUE(version);
    EXPECT_TRUE(version->build.isEmpty() && version->version.isEmpty());
}

TEST_F(UpdaterTest, WithoutAHostEveryCallIsLoggedAndNothingFails)
{
    LogCapture log;
    OruUpdater hostless(framework, prefs, nullptr, timings);
    ASSERT_TRUE(await(hostless.init()));
    // No onStage is set on this updater either, so applyNow() also has to manage without a
    // receiver for its stages.
    ASSERT_TRUE(await(hostless.applyNow()));
    EXPECT_TRUE(log.has(QStringLiteral("updater: setUpdaterAutoInstall failed: no desktop channel")));
    EXPECT_TRUE(log.has(QStringLiteral("updater: setInstallAndRelaunch failed: no desktop channel")));
    // The first three entries are from init(), the last two from applyNow(): the layer is still
    // asked although none of the host calls got through.
    EXPECT_EQ(framework.calls, (Strings{"feed", "interval", "listener", "feed", "check"}));
}

// This platform's own layer has no feed to install from: a check reports "checking", then "none".
TEST(FeedlessUpdates, ACheckReportsNoUpdateAndLeavesTheHostNotQuitting)
{
    FeedlessUpdateFramework framework;
    MemoryPreferenceStore prefs;
    FakeDesktopHost desk;
    Timings timings;
    OruUpdater updater(framework, prefs, desk.app.get(), timings);
    Strings stages;
    updater.onStage = [&](const QString& stage, const std::optional<QString>&) {
        stages.push_back(stage.toStdString());
    };
    ASSERT_TRUE(await(updater.init()));
    EXPECT_EQ(framework.scheduledCheckInterval(), 21600s);
    desk.calls.clear();
    ASSERT_TRUE(await(updater.applyNow()));
    // Two host calls come from applyNow() and two from the "none" event. The latter may arrive
    // after applyNow() has finished, hence the wait for four.
    ASSERT_TRUE(QTest::qWaitFor([&] { return desk.calls.size() >= 4; }, 5000));
    EXPECT_EQ(stages, (Strings{"requested", "checking", "none"}));
    // The relaunch granted for the install is taken back once there is nothing to install;
    // otherwise the host would keep it for a later quit.
    EXPECT_EQ(desk.log(), (Strings{"setUpdaterAutoInstall(false)", "setInstallAndRelaunch(true)",
                                   "setAllowTerminate(false)", "setInstallAndRelaunch(false)"}));
}

TEST(UpdaterOfEngine, OneUpdaterPerEngineOverTheEnginesOwnLayer)
{
    EngineContext engine(QStringLiteral("main"));
    registerEngineBasics(engine);
    auto framework = std::make_shared<FakeUpdateFramework>();
    // Registered before the first lookup, so that the updater is built over this layer; the calls
    // recorded below show that it was.
    engine.setService<UpdateFramework>(framework);
    OruUpdater& first = OruUpdater::of(engine);
    EXPECT_EQ(&OruUpdater::of(engine), &first);
    ASSERT_TRUE(await(first.checkNow()));
    EXPECT_EQ(framework->calls, (Strings{"feed", "check"}));

    // Same name as the first engine, yet a different updater: the lookup goes by the engine
    // object, not by its name.
    EngineContext other(QStringLiteral("main"));
    registerEngineBasics(other);
    EXPECT_NE(&OruUpdater::of(other), &first);
}

} // namespace
