/*
 * Tests MacNotices against a fake host at the other end of a method channel pair. Each
 * consideration turns the current health and update state into keyed notices, and a key not yet
 * shown is dealt with on its second consecutive sighting: posted when alerts are on, merely
 * recorded when they are off. Calls travel through HubClient and the channel to FakeHost, which
 * records their arguments and answers, while the shown keys go into a preference store that
 * carries them over a restart.
 */
#include "app/core/hub_client.h"
#include "app/core/mac_notices.h"
#include "app/core/preference_store.h"
#include "services_fakes.h"
#include "support/test_env.h"

#include <QtGlobal>
#include <gtest/gtest.h>
#include <memory>
#include <vector>

namespace oru::test {
namespace {

// The host's end of the hub: keeps the alert setting, records posts, and answers what a test scripts.
class FakeHost {
public:
    FakeHost()
    {
        auto [engineEnd, hostEnd] = MethodChannel::createPair(QStringLiteral("oru/hub"));
        m_engineEnd = std::move(engineEnd);
        m_hostEnd = std::move(hostEnd);
        // The handler keeps this, so a FakeHost must stay at the address where it was built.
        m_hostEnd->setHandler(
            [this](const MethodCall& call, const MethodReply& reply) { handle(call, reply); });
        hub = std::make_unique<HubClient>(m_engineEnd.get());
    }

    std::unique_ptr<HubClient> hub;
    std::vector<Value> posts;      // arguments of every "post", "cmd" included
    std::vector<Value> notifyArgs; // arguments of every "notify"
    bool alerts = true;
    // Stays in force for later calls until a test replaces it, and overrides the reply only:
    // handle still updates alerts.
    std::optional<MethodResult> notifyAnswer; // instead of the setting
    std::optional<MethodResult> postAnswer;   // instead of null

    QStringList postedIds() const
    {
        QStringList out;
        for (const Value& p : posts)
            out.append(textOf(member(p, "id")));
        return out;
    }

private:
    void handle(const MethodCall& call, const MethodReply& reply)
    {
        ASSERT_EQ(call.method, QStringLiteral("window"));
        const QString cmd = textOf(member(call.args, "cmd"));
        if (cmd == QLatin1String("notify")) {
            // A notify without "on" only asks for the setting; with a boolean it changes the
            // setting first, so the default reply already has the new value.
            notifyArgs.push_back(call.args);
            if (member(call.args, "on").is_boolean())
                alerts = member(call.args, "on").get<bool>();
            reply(notifyAnswer.value_or(MethodResult::success(alerts)));
        } else if (cmd == QLatin1String("post")) {
            posts.push_back(call.args);
            reply(postAnswer.value_or(MethodResult::success()));
        } else {
            reply.notImplemented();
        }
    }

    std::unique_ptr<MethodChannel> m_engineEnd;
    std::unique_ptr<MethodChannel> m_hostEnd;
};

Problem problem(const QString& id)
{
    return Problem{id, id + QStringLiteral(" title"), id + QStringLiteral(" body"), std::nullopt,
                   std::nullopt};
}

Health healthWith(const QStringList& problemIds)
{
    Health h;
    h.kind = problemIds.isEmpty() ? QStringLiteral("good") : QStringLiteral("attention");
    for (const QString& id : problemIds)
        h.problems.append(problem(id));
    return h;
}

Value readyUpdate(qint64 build, const char* version = "1.4.0")
{
    return Value{{"available", true}, {"latest_version", version}, {"latest_build", build}};
}

class MacNoticesTest : public ::testing::Test {
protected:
    void consider(MacNotices& notices, std::optional<Health> health, Value update = Value::object())
    {
        ASSERT_TRUE(await(notices.consider(std::move(health), std::move(update))));
    }
    // The default update is an empty object, which has no "available" flag and so yields no
    // notice.
    void consider(std::optional<Health> health, Value update = Value::object())
    {
        consider(notices, std::move(health), std::move(update));
    }
    Value stored() const
    {
        // Null means the key is not in the store, which keeps that apart from the empty array left
        // behind when the last shown key is forgotten.
        return preferences.value(QString::fromLatin1(MacNotices::kShownKey)).value_or(nullptr);
    }

    FakeHost host;
    MemoryPreferenceStore preferences;
    MacNotices notices{*host.hub, preferences};
};

TEST_F(MacNoticesTest, ALastingProblemIsPostedOnceOnItsSecondSighting)
{
    const Health h = healthWith({"backup"});
    consider(h);
    EXPECT_TRUE(host.posts.empty()) << "one sighting may be a glitch";
    EXPECT_EQ(notices.pending(), QStringList{"problem:backup"});

    consider(h);
    ASSERT_EQ(host.posts.size(), 1u);
    EXPECT_EQ(
        host.posts[0],
        (Value{
            {"cmd", "post"}, {"id", "problem:backup"}, {"title", "backup title"}, {"body", "backup body"}}));
    EXPECT_EQ(stored(), Value::array({"problem:backup"}));

    consider(h);
    EXPECT_EQ(host.posts.size(), 1u);
}

TEST_F(MacNoticesTest, SightingsMustBeConsecutive)
{
    consider(healthWith({"away"}));
    // One healthy round resets the count: away is seen once, forgotten, seen once again, and
    // reaches two only with the last call.
    consider(healthWith({}));
    consider(healthWith({"away"}));
    EXPECT_TRUE(host.posts.empty());
    consider(healthWith({"away"}));
    EXPECT_EQ(host.postedIds(), QStringList{"problem:away"});
}

TEST_F(MacNoticesTest, AConsiderationWithoutHealthChangesNothing)
{
    consider(healthWith({"deliveries"}));
    // Without health the update is passed over as well: update:500 is not pending afterwards. The
    // sighting before this call still counts, so the next one is the second.
    consider(std::nullopt, readyUpdate(500));
    EXPECT_EQ(notices.pending(), QStringList{"problem:deliveries"});
    consider(healthWith({"deliveries"}));
    EXPECT_EQ(host.postedIds(), QStringList{"problem:deliveries"});
}

TEST_F(MacNoticesTest, AProblemThatEndedIsPostedAgainWhenItReturns)
{
    consider(healthWith({"runtime-stopped"}));
    consider(healthWith({"runtime-stopped"}));
    // One healthy consideration is enough to forget a shown problem. Its return then starts from
    // zero and again needs two sightings before the post.
    consider(healthWith({}));
    EXPECT_EQ(stored(), Value::array()) << "the ended problem is forgotten in the store too";
    consider(healthWith({"runtime-stopped"}));
    consider(healthWith({"runtime-stopped"}));
    EXPECT_EQ(host.postedIds(), (QStringList{"problem:runtime-stopped", "problem:runtime-stopped"}));
}

TEST_F(MacNoticesTest, PassingProblemsNeverBecomeNotices)
{
    // These four ids give no notice at all, so they are not even pending; three rounds are one
    // more than a post would need.
    const Health h = healthWith({"runtime", "model-missing", "sleep", "safety-check"});
    for (int i = 0; i < 3; ++i)
        consider(h);
    EXPECT_TRUE(host.posts.empty());
    EXPECT_TRUE(notices.shown().isEmpty());
    EXPECT_TRUE(notices.pending().isEmpty());
}

TEST_F(MacNoticesTest, ProblemsArePostedInHealthOrderBeforeTheUpdate)
{
    // The sleep problem gives no notice and drops out; the other four keep the order of the health
    // report, and the update follows them.
    const Health h = healthWith({"sleep", "deliveries", "away", "backup", "runtime-stopped"});
    consider(h, readyUpdate(412));
    consider(h, readyUpdate(412));
    EXPECT_EQ(host.postedIds(), (QStringList{"problem:deliveries", "problem:away", "problem:backup",
                                             "problem:runtime-stopped", "update:412"}));
    EXPECT_EQ(
        host.posts.back(),
        (Value{{"cmd", "post"},
               {"id", "update:412"},
               {"title", "An update is ready"},
               {"body", "Oru Server 1.4.0 (build 412) is ready to install. Open Oru Server to update."}}));
}

TEST_F(MacNoticesTest, AnUpdateIsPostedOnceEvenAcrossARestart)
{
    consider(healthWith({}), readyUpdate(412));
    consider(healthWith({}), readyUpdate(412));
    consider(healthWith({}), Value{{"available", false}});
    EXPECT_EQ(host.postedIds(), QStringList{"update:412"});
    EXPECT_EQ(stored(), Value::array({"update:412"})) << "update keys stay after the update is gone";

    FakeHost hostAfterRestart;
    MacNotices again(*hostAfterRestart.hub, preferences);
    // The new object learns the earlier keys from load; without it update:412 would count as new
    // and be posted again on its second sighting.
    ASSERT_TRUE(await(again.load()));
    EXPECT_EQ(again.shown(), QStringList{"update:412"});
    for (int i = 0; i < 3; ++i)
        consider(again, healthWith({}), readyUpdate(412));
    EXPECT_TRUE(hostAfterRestart.posts.empty());

    // The key contains the build, so 413 is a new condition that has to collect two sightings of
    // its own.
    consider(again, healthWith({}), readyUpdate(413));
    consider(again, healthWith({}), readyUpdate(413));
    EXPECT_EQ(hostAfterRestart.postedIds(), QStringList{"update:413"});
}

TEST(CurrentNotices, UpdateKeysAndWhatCountsAsReady)
{
    struct Case {
        const char* update;
        QStringList keys;
    };
    // A build above 0 gives the key and loses its fraction, 412.7 becoming 412; otherwise a
    // non-empty version is used, and with neither there is no notice. The "available" flag must be
    // a real boolean, so the string "true" does not count.
    const std::vector<Case> cases = {
        {R"({"available": true, "latest_version": "1.4.0", "latest_build": 412.7})", {"update:412"}},
        {R"({"available": true, "latest_build": 9})", {"update:9"}},
        {R"({"available": true, "latest_version": "2.0"})", {"update:2.0"}},
        {R"({"available": true, "latest_version": "2.0", "latest_build": 0})", {"update:2.0"}},
        {R"({"available": true})", {}},
        {R"({"available": true, "latest_version": "", "latest_build": 0})", {}},
        {R"({"available": "true", "latest_build": 9})", {}},
        {R"({"latest_build": 9})", {}},
    };
    for (const Case& c : cases) {
        QStringList keys;
        for (const Notice& n : currentNotices(healthWith({}), Value::parse(c.update)))
            keys.append(n.key);
        EXPECT_EQ(keys, c.keys) << c.update;
    }
}

TEST_F(MacNoticesTest, WithAlertsOffConditionsAreRecordedButNotPosted)
{
    ASSERT_EQ(await(notices.setEnabled(false)), std::optional<bool>(false));
    EXPECT_EQ(host.notifyArgs.back(), (Value{{"cmd", "notify"}, {"on", false}}));
    EXPECT_FALSE(notices.enabled());

    // Sightings are counted as usual with alerts off; at the second one the keys go into the shown
    // set without a post.
    consider(healthWith({"backup"}), readyUpdate(412));
    consider(healthWith({"backup"}), readyUpdate(412));
    EXPECT_TRUE(host.posts.empty());
    EXPECT_EQ(notices.shown(), (QStringList{"problem:backup", "update:412"}));

    // Switching alerts on leaves the shown set as it is, so both keys still count as dealt with.
    ASSERT_EQ(await(notices.setEnabled(true)), std::optional<bool>(true));
    consider(healthWith({"backup"}), readyUpdate(412));
    consider(healthWith({"backup"}), readyUpdate(412));
    EXPECT_TRUE(host.posts.empty()) << "what was passed over is not posted later";
}

TEST_F(MacNoticesTest, LoadTakesTheHostSettingAndTheRememberedKeys)
{
    struct Case {
        const char* name;
        MethodResult answer;
        bool before;
        bool after;
        bool logged;
    };
    const std::vector<Case> cases = {
        {"off", MethodResult::success(false), true, false, false},
        {"on", MethodResult::success(true), false, true, false},
        {"no value means on", MethodResult::success(), false, true, false},
        {"error keeps the setting", MethodResult::error("boom", "host is gone"), false, false, true},
        {"no host keeps the setting", MethodResult::noHandler(), true, true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FakeHost h;
        MemoryPreferenceStore store;
        // The number 3 is not a string and is dropped on load; the two strings around it survive
        // in their order.
        store.setValue(QString::fromLatin1(MacNotices::kShownKey),
                       Value::array({"update:7", 3, "problem:away"}));
        MacNotices n(*h.hub, store);
        // A new MacNotices starts enabled, so only a case that begins with false needs this step.
        if (!c.before) {
            h.notifyAnswer = MethodResult::success(false);
            ASSERT_TRUE(await(n.setEnabled(false)));
        }
        h.notifyAnswer = c.answer;
        // Created after the setup above, so the count of one line covers load alone.
        LogCapture log;
        ASSERT_TRUE(await(n.load()));
        EXPECT_EQ(n.enabled(), c.after);
        EXPECT_EQ(n.shown(), (QStringList{"update:7", "problem:away"}));
        // Here load sends no "on" field: it asks for the host's setting and does not change it.
        EXPECT_EQ(h.notifyArgs.back(), (Value{{"cmd", "notify"}}));
        if (c.logged) {
            ASSERT_EQ(log.lines.size(), 1);
            EXPECT_TRUE(log.lines[0].startsWith(QStringLiteral("shell: notification setting unavailable: ")))
                << log.lines[0].toStdString();
        } else {
            EXPECT_TRUE(log.lines.isEmpty());
        }
    }
}

TEST_F(MacNoticesTest, LoadReplacesTheShownSetAndIgnoresAnUnreadableOne)
{
    consider(healthWith({"away"}));
    consider(healthWith({"away"}));
    ASSERT_EQ(notices.shown(), QStringList{"problem:away"});

    // An unreadable value and a missing one differ: a value that is not a list leaves the set in
    // memory alone, while no value at all empties it.
    preferences.setValue(QString::fromLatin1(MacNotices::kShownKey), Value("not a list"));
    ASSERT_TRUE(await(notices.load()));
    EXPECT_EQ(notices.shown(), QStringList{"problem:away"});

    preferences.remove(QString::fromLatin1(MacNotices::kShownKey));
    ASSERT_TRUE(await(notices.load()));
    EXPECT_TRUE(notices.shown().isEmpty());
}

TEST_F(MacNoticesTest, SetEnabledTakesTheHostAnswerOrTheWish)
{
    // A boolean answer wins over the wish, while an answer without a value and an error both let
    // the wish through. The second step leaves the setting false, so the last one shows that even
    // an error does not stop the change to true.
    host.notifyAnswer = MethodResult::success(true);
    EXPECT_EQ(await(notices.setEnabled(false)), std::optional<bool>(true)) << "the host has the last word";
    EXPECT_TRUE(notices.enabled());

    host.notifyAnswer = MethodResult::success();
    EXPECT_EQ(await(notices.setEnabled(false)), std::optional<bool>(false));

    host.notifyAnswer = MethodResult::error("boom");
    EXPECT_EQ(await(notices.setEnabled(true)), std::optional<bool>(true));
    EXPECT_TRUE(notices.enabled());
}

TEST_F(MacNoticesTest, AFailedPostIsLoggedAndStillCountsAsShown)
{
    // The refusal applies to each post, so both problems are tried and logged separately.
    host.postAnswer = MethodResult::error("denied", "no permission");
    LogCapture log;
    consider(healthWith({"backup", "away"}));
    consider(healthWith({"backup", "away"}));
    EXPECT_EQ(host.postedIds(), (QStringList{"problem:backup", "problem:away"}))
        << "one failure stops nothing";
    EXPECT_EQ(log.lines, (QStringList{"shell: notification not posted: no permission",
                                      "shell: notification not posted: no permission"}));
    // A refused post is not tried again: both keys joined the shown set at the second
    // consideration.
    consider(healthWith({"backup", "away"}));
    EXPECT_EQ(host.posts.size(), 2u);
}

} // namespace
} // namespace oru::test
