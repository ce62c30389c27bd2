/*
 * Feeds the status page hand-written view models and checks which cards, buttons and texts it
 * shows, then where its buttons lead. The helpers build the JSON, the fixture stores it, and a new
 * page reads it back through a callback. Each test looks the page up again through the shell
 * instead of keeping the pointer. Tests of the status page sign in before they show a model; the
 * banner test at the end needs no session.
 */
#include "app/core/bridge/routes.h"
#include "app/pages/safety_check_banner.h"
#include "app/pages/status_page.h"
#include "app/shell/cards/status_card.h"
#include "app/shell/cards/update_card.h"
#include "app/shell/controls/big_button.h"
#include "app/shell/controls/press.h"
#include "app/shell/controls/thin_progress.h"
#include "page_fixture.h"

namespace oru::test {
namespace {

// The action is a Value, not a string, so that a problem without a fix can pass nullptr and arrive
// as JSON null.
Value problem(const char* id, const char* title, const char* body, Value action, const char* label = "")
{
    return {
        {"id", id}, {"title", title}, {"body", body}, {"action", std::move(action)}, {"actionLabel", label}};
}

Value withHealth(const char* kind, Value problems, const char* line = "")
{
    return {{"signedIn", true},
            {"status", "running"},
            {"health",
             {{"kind", kind}, {"title", "Needs a look"}, {"line", line}, {"problems", std::move(problems)}}}};
}

class StatusPageTest : public PageTest {
protected:
    // The model is stored before the page is built, and the callback captures the fixture, so the
    // page gets a copy of whatever the field holds at the moment it asks.
    StatusPage* showModel(Value vm, bool dark = false)
    {
        model = std::move(vm);
        return showPage(new StatusPage(*bridge, [this] { return model; }), dark);
    }
    // Searches the shell on each call and gives null when no status page is there. problemCards
    // uses the result unchecked, so show a page first.
    StatusPage* page() const { return shell->findChild<StatusPage*>(); }
    int problemCards() const { return page()->findChildren<ProblemCard*>().size(); }

    Value model = Value::object();
};

TEST_F(StatusPageTest, ViewModelsInATable)
{
    signIn();
    // A failed ASSERT inside a helper returns from that helper alone; this line is what stops the
    // test itself.
    ASSERT_FALSE(HasFatalFailure());
    const Value sleep =
        problem("sleep", "This Mac goes to sleep", "Phones can’t reach Oru then.", "keepAwake", "Keep awake");
    const Value noFix = problem("disk", "The disk is nearly full", "Free some space.", nullptr);
    struct Case {
        const char* name;
        Value vm;
        int cards;
        bool line;
        bool turnOff;
        QStringList buttons;
    };
    // Problems become cards only under "attention": "good" and "offline" carry the sleep problem
    // too and still expect 0 cards. In "attention-two" the problem with a null action gets a card
    // like the other, so 2 cards go with one listed button.
    const Case cases[] = {
        {"empty", Value::object(), 0, true, false, {}},
        {"good", withHealth("good", Value::array({sleep})), 0, true, false, {}},
        {"attention-one", withHealth("attention", Value::array({sleep})), 1, false, false, {"Keep awake"}},
        {"attention-two",
         withHealth("attention", Value::array({sleep, noFix}), "Each one is below."),
         2,
         true,
         false,
         {"Keep awake"}},
        {"offline", withHealth("offline", Value::array({sleep})), 0, true, true, {}},
    };
    for (const Case& c : cases) {
        for (bool dark : {false, true}) {
            showModel(c.vm, dark);
            EXPECT_EQ(problemCards(), c.cards) << c.name;
            auto* card = page()->findChild<StatusCard*>();
            ASSERT_NE(card, nullptr) << c.name;
            EXPECT_EQ(card->line().has_value(), c.line) << c.name;
            EXPECT_EQ(shownByName(page(), "Turn off") != nullptr, c.turnOff) << c.name;
            for (const QString& button : c.buttons)
                EXPECT_NE(shownByName(page(), button), nullptr) << c.name << " " << button.toStdString();
            EXPECT_EQ(shownByName(page(), "Connect a phone") != nullptr, true) << c.name;
            EXPECT_EQ(page()->findChild<UpdateCard*>(), nullptr) << c.name;
            pagePng(QStringLiteral("status-%1-%2").arg(c.name, dark ? "dark" : "light"));
        }
    }
    showModel(withHealth("attention", Value::array({sleep})));
    EXPECT_TRUE(shownTexts(page()).contains("Phones can’t reach Oru then."));
}

TEST_F(StatusPageTest, DownloadTileAndUpdateCard)
{
    signIn();
    ASSERT_FALSE(HasFatalFailure());
    struct Case {
        Value pull;
        const char* percent;
        double value;
    };
    // The label is rounded but the bar is not: 41.6 reads "42%" while the bar stands at 0.416. A
    // download without a pct counts as 0.
    const Case cases[] = {{{{"name", "Oru Small"}, {"pct", 41.6}, {"tier", "small"}}, "42%", 0.416},
                          {{{"name", "Oru Small"}}, "0%", 0.0}};
    for (const Case& c : cases) {
        showModel({{"pull", c.pull}});
        auto* bar = page()->findChild<ThinProgress*>();
        ASSERT_NE(bar, nullptr) << c.percent;
        EXPECT_DOUBLE_EQ(bar->value(), c.value);
        EXPECT_EQ(bar->accessibleName(), "Model download");
        EXPECT_TRUE(shownTexts(page()).contains(c.percent));
        EXPECT_TRUE(shownTexts(page()).contains("Downloading Oru Small…"));
    }
    // Taken after the loop, so the picture shows the second case, with the bar at 0%.
    pagePng("status-download-light");
    showModel({{"pull", Value::object()}});
    EXPECT_EQ(page()->findChild<ThinProgress*>(), nullptr);

    // Only a JSON true brings up the update card; the text "true" does not count.
    for (const Value& flag : {Value(false), Value("true"), Value(nullptr)}) {
        showModel({{"updateAvailable", flag}});
        EXPECT_EQ(page()->findChild<UpdateCard*>(), nullptr) << flag.dump();
    }
    for (bool dark : {false, true}) {
        showModel({{"updateAvailable", true}, {"updateVersion", "2.1"}}, dark);
        ASSERT_NE(page()->findChild<UpdateCard*>(), nullptr);
        pagePng(dark ? "status-update-dark" : "status-update-light");
    }
    page()->findChild<UpdateCard*>()->whatsNewLink()->activate();
    EXPECT_EQ(bridge->routes().route(), "Settings/Updates");
    // This link leaves no origin behind, whereas "Connect a phone" records "Status" as the place
    // it was opened from.
    EXPECT_TRUE(bridge->routes().routeOrigins().isEmpty());
}

TEST_F(StatusPageTest, ButtonsReachTheBridge)
{
    signIn();
    ASSERT_FALSE(HasFatalFailure());
    showModel(Value::object());
    ASSERT_TRUE(pressNamed(page(), "Connect a phone"));
    EXPECT_EQ(bridge->routes().route(), "Connect");
    EXPECT_EQ(bridge->routes().routeOrigins().value("Connect"), "Status");
}

TEST_F(StatusPageTest, FailedFixesShowTheBridgesText)
{
    signIn();
    ASSERT_FALSE(HasFatalFailure());
    showModel(withHealth("offline", Value::array()));
    ASSERT_TRUE(pressNamed(page(), "Turn off"));
    EXPECT_TRUE(until([&] { return toasts().contains("Couldn’t turn off offline mode just now."); }));
}

TEST_F(StatusPageTest, SafetyCheckAsksFirst)
{
    signIn();
    ASSERT_FALSE(HasFatalFailure());
    const Value safety = problem("safety", "A safety check is turned off", "Turn it back on.",
                                 "turnSafetyCheckOn", "Turn back on");
    showModel(withHealth("attention", Value::array({safety})));
    for (Answer answer : {Answer::cancel, Answer::dismiss}) {
        ASSERT_TRUE(pressNamed(page(), "Turn back on"));
        ASSERT_TRUE(answerDialog(answer));
        EXPECT_TRUE(dialogTexts.contains("Turn the safety check back on?"));
        EXPECT_TRUE(dialogTexts.contains("Oru Server restarts to finish. Phones reconnect on their own. "
                                         "You’ll sign in again on this Mac."));
    }
    // Counted after both refusals, so neither cancelling nor dismissing may have sent the request.
    // The confirmed press below then brings the count to exactly 1.
    EXPECT_EQ(countOf("POST", "/v1/admin/safety-check"), 0u) << "nothing is sent without a yes";

    ASSERT_TRUE(pressNamed(page(), "Turn back on"));
    ASSERT_TRUE(answerDialog(Answer::confirm, "Turn back on"));
    EXPECT_TRUE(until([&] {
        return toasts().contains("Oru couldn’t turn it back on. Try Restart Oru Server in Troubleshooting.");
    }));
    EXPECT_EQ(countOf("POST", "/v1/admin/safety-check"), 1u);
}

TEST_F(StatusPageTest, AnswerAfterThePageIsGoneTouchesNothing)
{
    signIn();
    ASSERT_FALSE(HasFatalFailure());
    showModel(withHealth("offline", Value::array()));
    guarded = page();
    ASSERT_TRUE(pressNamed(page(), "Turn off"));
    // Deleted directly after the press, so the answer to "Turn off" finds no page to report to.
    delete guarded.data();
    EXPECT_TRUE(pageGone());
    // PUT and POST are added up, so the wait ends whichever of the two the request uses.
    EXPECT_TRUE(drive(
        [&] { return countOf("PUT", "/v1/vpn/offline-mode") + countOf("POST", "/v1/vpn/offline-mode") > 0; },
        std::chrono::milliseconds(50), 200));
    // Lets the answer be handled first; checked any earlier, the toast list could be empty merely
    // because nothing had come back yet.
    settle();
    EXPECT_TRUE(toasts().isEmpty());
}

TEST_F(StatusPageTest, BannerPictures)
{
    for (bool dark : {false, true}) {
        // Declared inside the loop, so each theme expects exactly one call of its own banner's
        // callback.
        int pressed = 0;
        auto* banner = showPage(new SafetyCheckBanner([&] { ++pressed; }), dark);
        EXPECT_TRUE(shownTexts(banner).contains("A safety check is turned off"));
        ASSERT_NE(banner->findChild<QWidget*>("safety-check-on"), nullptr);
        ASSERT_TRUE(pressNamed(banner, "Turn back on"));
        EXPECT_EQ(pressed, 1);
        pagePng(dark ? "status-banner-dark" : "status-banner-light");
    }
}

} // namespace
} // namespace oru::test
