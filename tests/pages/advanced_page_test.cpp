/*
 * Drives AdvancedPage against a scripted server, with the bridge between them. A test sets what
 * the status route answers, has the bridge refresh, and then reads the page's sentence and switch,
 * so the order matters: a new server status reaches the page only through a refresh. Presses go
 * the other way, as a POST whose outcome shows in the toast and in the status the bridge reads
 * afterwards. The request log tells a press that sent nothing from one that was refused.
 */
#include "app/core/bridge/refresh.h"
#include "app/core/bridge/routes.h"
#include "app/pages/advanced_page.h"
#include "app/shell/controls/oru_switch.h"
#include "pages/security_pages_fixture.h"

#include <QLabel>

namespace oru::test {
namespace {

// The switch's label doubles as the name by which the tests find and press it. The info button's
// name is built from it with "About " in front.
const QString kSwitch = QStringLiteral("Connect directly when away from home");

// Builds the status answer with only the fields these tests vary. The defaults describe a home
// reachable from away and not offline, so remote(true, false, 0) leaves the missing relay
// connection as the one reason for a pause.
Value remote(bool enabled, bool available, qint64 sessions, bool away = true, bool offline = false)
{
    return Value{
        {"remote_access", away},
        {"offline_mode", offline},
        {"direct_connections",
         {{"rollout", true}, {"enabled", enabled}, {"available", available}, {"active_sessions", sessions}}}};
}

class AdvancedPageTest : public SecurityPagesTest {
protected:
    // The server's remote status as the bridge reads it on its next refresh.
    void serverHolds(const Value& status)
    {
        // The answer is serialized here, so a later status needs another call, followed by
        // refresh() for the bridge to notice it.
        http.on("GET", "/v1/vpn/status", ScriptedAnswer::json(200, status.dump()));
    }
    bool refresh() { return run(bridge->refresh().refreshExtras()); }
    AdvancedPage* open(bool dark = false) { return show(new AdvancedPage(*bridge), dark); }
    OruSwitch* toggle() const { return named<OruSwitch>(kSwitch); }
};

TEST_F(AdvancedPageTest, SentenceAndSwitchFollowTheBridge)
{
    signedIn();
    open();
    struct Case {
        const char* why;
        Value status;
        QString sentence;
        bool on;
    };
    // The rows differ by as little as possible. "Off" still reports 2 sessions, to show that the
    // count is not mentioned while the feature is disabled. The offline row also has away access
    // off, so it settles which of two pauses is named. In the three paused rows the switch stays
    // on, because it shows the setting and not whether connections work now.
    const Case cases[] = {
        {"off", remote(false, true, 2), QStringLiteral("Off. Phones use the relay when away from home."),
         false},
        {"three phones", remote(true, true, 3), QStringLiteral("Connected directly: 3 phones right now."),
         true},
        {"offline wins over away access off", remote(true, false, 0, false, true),
         QStringLiteral("On. Paused while offline mode is on."), true},
        {"away access off", remote(true, false, 0, false, false),
         QStringLiteral("On. Paused while away-from-home access is off."), true},
        {"waiting for the relay", remote(true, false, 0),
         QStringLiteral("On. It works once this Mac connects to the secure relay."), true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        serverHolds(c.status);
        // Without a successful refresh the page would still show the previous row's status, and
        // the checks below would judge the wrong case.
        ASSERT_TRUE(refresh());
        settle();
        EXPECT_TRUE(showsText(c.sentence));
        ASSERT_NE(toggle(), nullptr);
        EXPECT_EQ(toggle()->value(), c.on);
        EXPECT_TRUE(toggle()->hasAction());
    }
    ASSERT_TRUE(press(QStringLiteral("Back to Settings")));
    EXPECT_EQ(bridge->routes().route(), QStringLiteral("Settings"));
}

TEST_F(AdvancedPageTest, WithoutAStatusTheSwitchIsOffDimmedAndInert)
{
    signedIn();
    open();
    settle();
    // Signing in and opening the page must not have fetched a status by themselves, or the rest
    // would test a known "off" instead of an unknown state.
    ASSERT_FALSE(bridge->refresh().remoteStatus().has_value());
    ASSERT_NE(toggle(), nullptr);
    EXPECT_FALSE(toggle()->value());
    EXPECT_FALSE(toggle()->hasAction());
    EXPECT_FALSE(showsText(QStringLiteral("Off. Phones use the relay when away from home.")));
    // The press itself succeeds, as the switch is there to be pressed; that it does nothing shows
    // in the missing POST and toast.
    ASSERT_TRUE(press(kSwitch));
    settle();
    EXPECT_EQ(countOf("POST", "/v1/vpn/direct-connections"), 0u);
    EXPECT_TRUE(toasts().empty());
}

TEST_F(AdvancedPageTest, ChangingSendsRefreshesAndSaysOneToast)
{
    signedIn();
    // The starting value decides what the first press asks for: off here, so the rows ask for on,
    // then off, then on again. Each row builds on the state the one before it left, so they can't
    // be reordered freely.
    serverHolds(remote(false, true, 0));
    ASSERT_TRUE(refresh());
    open();
    struct Case {
        const char* why;
        int status;      // of the change
        Value afterward; // what the server then reports
        bool expectOn;
        QString toast;
    };
    const Case cases[] = {
        {"accepted on", 200, remote(true, true, 0), true,
         QStringLiteral("Direct connections on. Phones connect directly when they can.")},
        {"accepted off", 200, remote(false, true, 0), false,
         QStringLiteral("Direct connections off. Phones use the relay when away.")},
        {"refused", 500, remote(false, true, 0), false,
         QStringLiteral("Couldn’t save. Try again in a moment.")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        // Toasts of the previous row would otherwise end the wait below at once and spoil the
        // exact comparison.
        said->clear();
        const size_t statusReads = countOf("GET", "/v1/vpn/status");
        const bool wanted = !toggle()->value();
        http.on("POST", "/v1/vpn/direct-connections", ScriptedAnswer::json(c.status, "{}"));
        // Set before the press, because the refresh that follows the change reads it. In the
        // refused row it still says off, which is what the switch must then show.
        serverHolds(c.afterward);
        ASSERT_TRUE(press(kSwitch));
        EXPECT_EQ(toggle()->value(), !wanted) << "nothing flips before the server says so";
        ASSERT_TRUE(until([&] { return !toasts().empty(); }));
        settle();
        EXPECT_GT(countOf("GET", "/v1/vpn/status"), statusReads) << "the bridge read the server again";
        EXPECT_EQ(toasts(), std::vector<QString>{c.toast});
        EXPECT_EQ(toggle()->value(), c.expectOn) << "the switch shows what the server holds";
    }
    // Compared as parsed JSON, so spacing in the body doesn't matter. One matching request is
    // enough.
    bool sentOn = false;
    for (const auto& request : http.requests())
        if (request.path == "/v1/vpn/direct-connections" &&
            parseJson(QByteArray::fromStdString(request.body)) ==
                std::optional<Value>(Value{{"enabled", true}}))
            sentOn = true;
    EXPECT_TRUE(sentOn);
}

// The refresh after a change is the bridge's, whether or not the page is still there; the toast is the
// page's.
TEST_F(AdvancedPageTest, AChangeWhosePageWentStillRefreshesTheBridgeAndSaysNothing)
{
    signedIn();
    serverHolds(remote(false, true, 0));
    ASSERT_TRUE(refresh());
    QPointer<AdvancedPage> page = open();
    // A held answer keeps the request in flight until release(), which leaves time to delete the
    // page in between.
    ScriptedAnswer held = ScriptedAnswer::json(200, "{}");
    held.hold = true;
    http.on("POST", "/v1/vpn/direct-connections", held);
    serverHolds(remote(true, true, 0));
    said->clear();
    ASSERT_TRUE(press(kSwitch));
    ASSERT_TRUE(until([&] { return countOf("POST", "/v1/vpn/direct-connections") == 1; }));
    // Counted once the POST has arrived, so that a higher count later comes from a read after the
    // change was sent.
    const size_t statusReads = countOf("GET", "/v1/vpn/status");
    delete page.data();
    settle();
    http.release();
    ASSERT_TRUE(until([&] {
        return bridge->refresh().remoteStatus() && bridge->refresh().remoteStatus()->directEnabled;
    })) << "the bridge was left unrefreshed";
    EXPECT_GT(countOf("GET", "/v1/vpn/status"), statusReads);
    EXPECT_TRUE(toasts().empty());
}

TEST_F(AdvancedPageTest, InfoButtonOpensAndClosesWhatToExpect)
{
    signedIn();
    serverHolds(remote(true, true, 1));
    ASSERT_TRUE(refresh());
    AdvancedPage* page = open();
    // Looks the label up on each call instead of keeping a pointer, which stays right if the page
    // replaces it. Both the label's visibility and its text must match.
    const auto detailsShown = [&] {
        auto* details = window->window->findChild<QLabel*>(QStringLiteral("oruDirectDetails"));
        return details && details->isVisibleTo(window->window.get()) &&
               details->text().contains("What to expect: ");
    };
    EXPECT_FALSE(detailsShown());
    ASSERT_TRUE(press(QStringLiteral("About ") + kSwitch));
    EXPECT_TRUE(page->detailsShown());
    EXPECT_TRUE(detailsShown());
    // A change from the bridge keeps the paragraph open.
    emit bridge->changed();
    EXPECT_TRUE(detailsShown());
    ASSERT_TRUE(press(QStringLiteral("About ") + kSwitch));
    EXPECT_FALSE(page->detailsShown());
    EXPECT_FALSE(detailsShown());
}

TEST_F(AdvancedPageTest, Pictures)
{
    signedIn();
    // These pictures come before the first refresh, while no status is known; after it this state
    // can't be had again in this test.
    for (bool dark : {false, true}) {
        open(dark);
        png(QStringLiteral("advanced-page-unknown"), dark);
    }
    serverHolds(remote(true, true, 3));
    ASSERT_TRUE(refresh());
    for (bool dark : {false, true}) {
        // A new page for each theme starts with the paragraph closed, so the plain picture has to
        // be taken before the press.
        open(dark);
        png(QStringLiteral("advanced-page"), dark);
        ASSERT_TRUE(press(QStringLiteral("About ") + kSwitch));
        png(QStringLiteral("advanced-page-details"), dark);
    }
}

} // namespace
} // namespace oru::test
