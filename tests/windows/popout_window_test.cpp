/*
 * Checks pop-out windows from the choice of view by kind, through their hub requests and their
 * place in an engine, to saved pictures of their states. Tests of the views feed the window from
 * FakeRequests inside a PopoutHarness; tests of requests and of the whole engine talk over a
 * MethodChannel pair whose host end has a scripted handler. Replies and deferred deletes run on
 * later turns of the event loop, so a test drains or awaits between acting and checking. Two
 * tables supply the cases for the kinds and the pictures.
 */
#include "app/core/hub_client.h"
#include "app/entry.h"
#include "app/shell/frame/activity_reporter.h"
#include "app/shell/glass/glass_modal.h"
#include "app/windows/activity_view.h"
#include "app/windows/filter_menu.h"
#include "app/windows/popout_parts.h"
#include "app/windows/popout_window.h"
#include "app/windows/troubleshooting_view.h"
#include "core/services_fakes.h"
#include "engine/engine_context.h"
#include "popout_fixture.h"
#include "support/fake_clock.h"
#include "support/view_check.h"

#include <QLayout>
#include <QPointer>
#include <QTest>
#include <QVBoxLayout>
#include <gtest/gtest.h>

namespace {

using oru::MethodCall;
using oru::MethodChannel;
using oru::MethodReply;
using oru::Value;
using oru::test::drain;
using oru::test::FakeRequests;
using oru::test::PopoutHarness;

// One row of the kinds table: `role` goes through popoutKind to give `kind`, and `kind` through
// popoutTitle to give `title`. `activity` says which of the two views must appear; false means the
// troubleshooting view.
struct KindCase {
    const char* role;
    const char* kind;
    const char* title;
    bool activity;
};

class PopoutKinds : public ::testing::TestWithParam<KindCase> {};

// Follows one role all the way: to its kind, its title, the view class that gets built, the texts
// on screen and the name of the first request sent.
TEST_P(PopoutKinds, RoleNamesTheViewAndItsTitle)
{
    const KindCase& c = GetParam();
    EXPECT_EQ(oru::popoutKind(c.role), c.kind);
    EXPECT_EQ(oru::popoutTitle(c.kind), c.title);

    // Declared before the harness so that it outlives it, since the function handed to the window
    // captures this object. No replies are set, so requests stay waiting and the checks see the
    // view before an answer.
    FakeRequests requests;
    PopoutHarness h;
    auto* window = h.put(new oru::PopoutWindow(c.kind, requests.fn(), h.clock, h.timings));
    drain();
    // Exactly one of these two casts may succeed, so a window with the wrong view or with none
    // fails here.
    EXPECT_EQ(qobject_cast<oru::ActivityView*>(window->view()) != nullptr, c.activity) << c.role;
    EXPECT_EQ(qobject_cast<oru::TroubleshootingView*>(window->view()) != nullptr, !c.activity) << c.role;
    EXPECT_TRUE(h.texts().contains(c.title));
    EXPECT_TRUE(h.texts().contains("Oru Server"));
    // Stops the test before calls[0] is read from an empty deque.
    ASSERT_FALSE(requests.calls.empty());
    EXPECT_EQ(requests.calls[0].name, c.activity ? "activity" : "troubleshooting");
}

// Matching is exact: "popout:Activity" loses its prefix but keeps its capital, so it gets the
// troubleshooting view. A role without the prefix, such as "quick", passes through as its own
// kind, and unknown or empty kinds also end at troubleshooting.
INSTANTIATE_TEST_SUITE_P(Table, PopoutKinds,
                         ::testing::Values(KindCase{"popout:activity", "activity", "Activity", true},
                                           KindCase{"popout:troubleshooting", "troubleshooting",
                                                    "Troubleshooting", false},
                                           KindCase{"popout:Activity", "Activity", "Troubleshooting", false},
                                           KindCase{"", "", "Troubleshooting", false},
                                           KindCase{"quick", "quick", "Troubleshooting", false}));

// The hub's end of a pop-out engine: answers "request" calls the way a test says.
class HubRequestTest : public ::testing::Test {
protected:
    // The handler looks up `answer` at each call, so a test can swap it between two asks without
    // setting the handler again. Arguments are recorded first, so they are kept even when `answer`
    // never replies.
    void SetUp() override
    {
        auto [hostEnd, engineEnd] = MethodChannel::createPair("oru/hub");
        host = std::move(hostEnd);
        engine = std::move(engineEnd);
        client = std::make_unique<oru::HubClient>(engine.get());
        host->setHandler([this](const MethodCall& call, const MethodReply& reply) {
            seen.push_back(call.args);
            answer(reply);
        });
    }

    // Gives an optional, so a test must check it before dereferencing. Comparing it straight with
    // a Value is fine: an empty optional is unequal to any value, and the check fails instead of
    // crashing.
    std::optional<Value> ask(Value args = Value::object())
    {
        return oru::test::await(oru::hubRequest(client.get(), "activity", std::move(args)));
    }

    std::unique_ptr<MethodChannel> host;
    std::unique_ptr<MethodChannel> engine;
    // Built on the raw pointer of `engine`; declared after it, so it is destroyed first.
    std::unique_ptr<oru::HubClient> client;
    std::function<void(const MethodReply&)> answer;
    std::vector<Value> seen;
};

// Goes from good replies through odd ones to refused, unimplemented and ignored calls, and ends
// with the host and then the client gone. The order matters, because the last two steps take the
// fixture apart.
TEST_F(HubRequestTest, RepliesComeBackAsMapsAndEveryFailureAsNotOk)
{
    answer = [](const MethodReply& r) { r.success(Value{{"ok", true}, {"entries", Value::array()}}); };
    EXPECT_EQ(ask(Value{{"limit", 60}}), (Value{{"ok", true}, {"entries", Value::array()}}));
    // The caller's arguments travel nested: asking "activity" with limit 60 arrives as a name plus
    // an "args" map holding the 60.
    EXPECT_EQ(seen.back(), (Value{{"name", "activity"}, {"args", {{"limit", 60}}}}));

    answer = [](const MethodReply& r) { r.success(Value::array({1, 2})); };
    EXPECT_EQ(ask(), Value::object()) << "a list is no map";
    answer = [](const MethodReply& r) { r.success(); };
    EXPECT_EQ(ask(), Value::object()) << "no reply is an empty map";

    // The third answer drops the reply without using it; the caller must still get a map with ok
    // false and an error text.
    for (auto fail : std::vector<std::function<void(const MethodReply&)>>{
             [](const MethodReply& r) { r.error("no-window", "main is not open"); },
             [](const MethodReply& r) { r.notImplemented(); }, [](const MethodReply&) {}}) {
        answer = fail;
        const auto reply = ask();
        ASSERT_TRUE(reply);
        EXPECT_EQ((*reply)["ok"], false);
        EXPECT_TRUE((*reply)["error"].is_string());
    }

    host.reset();
    const auto gone = ask();
    ASSERT_TRUE(gone) << "never hangs once the host is gone";
    EXPECT_EQ((*gone)["ok"], false);
    // From here ask() passes a null client, which must also end in a not-ok map.
    client.reset();
    const auto noClient = ask();
    ASSERT_TRUE(noClient);
    EXPECT_EQ((*noClient)["ok"], false);
}

// A pop-out's filter menus and its restart question belong to its engine's own root, not to the host's
// window round it: they take that root's look and go when the pop-out goes.
TEST(PopoutShell, MenusAndQuestionsBelongToThePopoutsOwnRoot)
{
    for (const QString& kind : {QStringLiteral("activity"), QStringLiteral("troubleshooting")}) {
        SCOPED_TRACE(kind.toStdString());
        oru::EngineContext engine(QStringLiteral("popout:") + kind);
        oru::test::registerEngineBasics(engine);
        oru::HubClient hub(nullptr);
        PopoutHarness h;
        auto* root = h.put(new QWidget); // the engine's root, inside the host's window
        new QVBoxLayout(root);
        FakeRequests requests;
        auto* popout = new oru::PopoutWindow(kind, requests.fn(), h.clock, h.timings);
        oru::mountInShell(engine, hub, root, popout);
        drain();
        // A QPointer turns null when its widget is destroyed, which lets the last check ask about
        // a deleted widget without touching it.
        QPointer<QWidget> opened;
        if (kind == QLatin1String("activity")) {
            h.click(h.byName("Filter: Last 7 days"));
            opened = oru::ChoiceMenu::openUnder(popout);
        } else {
            h.click(h.byName("Restart"));
            opened = oru::GlassModal::topIn(popout);
        }
        ASSERT_TRUE(opened);
        EXPECT_EQ(opened->parentWidget(), root);
        // Deletes the root while the harness window still stands, so the menu or question can't be
        // going merely because the outer window went. drain() then runs any deferred deletes.
        delete root;
        drain();
        EXPECT_TRUE(opened.isNull()) << "gone with the pop-out";
    }
}

// A pop-out engine as the host starts it: one burst of clicks is one "activity" intent, not one per reporter.
TEST(PopoutEngine, ABurstOfClicksSendsOneActivityIntent)
{
    oru::EngineContext engine(QStringLiteral("popout:activity"));
    // Shared with the engine, so the test can move the time the engine sees.
    auto clock = std::make_shared<oru::test::FakeClock>();
    engine.setService<oru::Clock>(clock);
    engine.setService<oru::Timings>(std::make_shared<oru::Timings>());
    auto [hostEnd, engineEnd] = MethodChannel::createPair(QStringLiteral("oru/hub"));
    int activity = 0;
    // Checks the method as well as the name, because the view's data request is also named
    // "activity" and must not be counted as an intent. Whatever else arrives gets a not-ok map, so
    // nothing is left waiting.
    hostEnd->setHandler([&activity](const MethodCall& call, const MethodReply& reply) {
        if (call.method == QLatin1String("hello"))
            reply.success(Value{{"role", "popout:activity"}, {"viewModel", Value::object()}});
        else if (call.method == QLatin1String("intent") && call.args["name"] == "activity")
            ++activity, reply.success();
        else
            reply.success(Value{{"ok", false}, {"error", "not here"}});
    });
    engine.attachChannel(std::move(engineEnd));
    oru::popoutMain(engine);
    // The view is not expected to be there as soon as popoutMain returns, so this turns the event
    // loop for up to five seconds until it is.
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return engine.rootView() && engine.rootView()->findChild<oru::PopoutWindow*>(); }, 5000));
    QWidget* root = engine.rootView();
    root->resize(440, 600);
    root->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(root));
    drain();
    // Drops whatever was counted while the window came up, so the checks below count clicks alone.
    activity = 0;

    auto* window = root->findChild<oru::PopoutWindow*>();
    // The test doesn't advance the clock between these clicks, so all three belong to one gap.
    for (int i = 0; i < 3; ++i)
        QTest::mouseClick(window, Qt::LeftButton, {}, QPoint(40, 20));
    drain();
    EXPECT_EQ(activity, 1) << "at most one report per gap";

    // Moves on by exactly the minimum gap, taken from default Timings like those given to the
    // engine. The limit is thus inclusive, and the running count goes from 1 to 2.
    clock->advance(oru::Timings().activityReportMin);
    QTest::mouseClick(window, Qt::LeftButton, {}, QPoint(40, 20));
    drain();
    EXPECT_EQ(activity, 2) << "the next gap reports again";
    delete root;
}

TEST(PopoutParts, HairlineBoxLeavesNoRoomBelowOnlyForPadSix)
{
    // Each pair is the pad and the expected bottom margin: 8 gives 8 above and 8 below, while 6
    // gives 6 above and 0 below.
    for (const auto& [pad, below] : std::vector<std::pair<int, int>>{{8, 8}, {6, 0}, {10, 10}}) {
        oru::HairlineBox box(new QWidget, pad);
        const QMargins m = box.layout()->contentsMargins();
        EXPECT_EQ(m.top(), pad);
        EXPECT_EQ(m.bottom(), below) << pad;
        EXPECT_EQ(m.left(), 0);
    }
}

// Pictures of each view's states for review, light and dark.
Value activityReply()
{
    auto row = [](const char* ts, const char* type, const char* device, const char* detail, int tokens) {
        return Value{{"timestamp", ts},
                     {"request_type", type},
                     {"device_name", device},
                     {"detail", detail},
                     {"token_count", tokens}};
    };
    // Times are set against the harness clock, 14 March 2026 at 9:30 UTC: the rows run from 20
    // seconds ago, through earlier today and yesterday, to 27 February, more than seven days back.
    // "security", "connections" and "other" occur in rows but not in "types", and one device name
    // is long enough to strain the layout.
    return Value{{"ok", true},
                 {"entries",
                  {row("2026-03-14T09:29:40Z", "chat", "Mia’s phone", "", 412),
                   row("2026-03-14T09:12:00Z", "memory", "Sam’s laptop", "Saved a shopping list", 0),
                   row("2026-03-14T02:05:00Z", "daydream", "Oru", "", 0),
                   row("2026-03-13T19:40:00Z", "security", "Grandma’s tablet with a very long name", "", 0),
                   row("2026-03-13T08:00:00Z", "connections", "Kitchen iPad", "Sent to the Nakamuras", 0),
                   row("2026-03-10T18:00:00Z", "other", "Mia’s phone", "", 3),
                   row("2026-02-27T18:00:00Z", "chat", "Sam’s laptop", "", 58)}},
                 {"actors", {"Mia", "Sam"}},
                 {"types", {"chat", "memory", "daydream"}}};
}

// Holds three kinds of check: ok true, ok false, and "Dreaming" with no ok key at all, so a view
// can't take the key for granted. The metrics mix fractions with whole numbers.
Value troubleshootingReply()
{
    return Value{
        {"ok", true},
        {"health",
         {{"checks",
           {{{"label", "Server"}, {"ok", true}, {"detail", "Answering on this Mac"}},
            {{"label", "Away access"}, {"ok", false}, {"detail", "Phones can’t reach Oru away from home."}},
            {{"label", "Dreaming"}, {"detail", "Turned off in Settings"}},
            {{"label", "Backups"}, {"ok", true}, {"detail", "Last backup 2:00 AM"}}}}}},
        {"metrics",
         {{"cpu_percent", 23.4}, {"ram_used_gb", 9.52}, {"ram_total_gb", 16}, {"tok_per_sec", 41}}},
        {"hardware", {{"chip", "Apple M2 Pro"}, {"cpu_cores", 10}}},
        {"version", "1.4.0"}};
}

struct PictureCase {
    const char* name;
    const char* kind;
    std::optional<Value> reply; // none: held, so the loading state shows
};

class PopoutPictures : public ::testing::TestWithParam<PictureCase> {};

// Builds each case afresh in light and dark, checks how high the heading sits, and saves a picture
// of the whole harness window.
TEST_P(PopoutPictures, SavedInBothModes)
{
    const PictureCase& c = GetParam();
    for (bool dark : {false, true}) {
        FakeRequests requests;
        // Sets the reply under both request names, so the case needn't know which one its view
        // asks for. Without a reply the request waits until FakeRequests is destroyed, which
        // answers it as closed once the harness is gone.
        if (c.reply) {
            requests.replies["activity"] = *c.reply;
            requests.replies["troubleshooting"] = *c.reply;
        }
        PopoutHarness h(dark);
        // Set before the view is built, so the view starts out with reduced motion.
        h.win.env->setReduceMotion(true);
        auto* glass = new oru::test::FakeDesktopGlass(dark);
        auto* layout = new QVBoxLayout(glass);
        layout->setContentsMargins(0, 0, 0, 0);
        auto* popout = new oru::PopoutWindow(c.kind, requests.fn(), h.clock, h.timings);
        layout->addWidget(popout);
        h.put(glass);
        drain();
        // The system draws the title bar above this content: no gap is left for its buttons.
        const QString title = std::string(c.kind) == "activity" ? "Activity" : "Troubleshooting";
        QWidget* heading = oru::test::findByName<QWidget>(popout, title);
        ASSERT_NE(heading, nullptr);
        // Measures the heading's top edge in the pop-out's own coordinates, so the glass around it
        // doesn't count. It may start at most 20 pixels down.
        EXPECT_LE(heading->mapTo(popout, QPoint(0, 0)).y(), 20);
        const QString path = oru::test::viewPng(h.win.window.get(),
                                                QString("popout-%1-%2").arg(c.name, dark ? "dark" : "light"));
        EXPECT_TRUE(QFile::exists(path));
    }
}

INSTANTIATE_TEST_SUITE_P(
    Views, PopoutPictures,
    ::testing::Values(PictureCase{"activity-loading", "activity", std::nullopt},
                      PictureCase{"activity-rows", "activity", activityReply()},
                      PictureCase{"activity-empty", "activity",
                                  Value{{"ok", true}, {"entries", Value::array()}}},
                      PictureCase{"troubleshooting-loading", "troubleshooting", std::nullopt},
                      PictureCase{"troubleshooting-checks", "troubleshooting", troubleshootingReply()},
                      PictureCase{"troubleshooting-failed", "troubleshooting", Value{{"ok", false}}}),
    [](const auto& info) {
        // GoogleTest allows only letters, digits and underscores in these names, so
        // "activity-rows" becomes "activity_rows"; the picture's file name keeps the hyphen.
        std::string n = info.param.name;
        std::replace(n.begin(), n.end(), '-', '_');
        return n;
    });

} // namespace
