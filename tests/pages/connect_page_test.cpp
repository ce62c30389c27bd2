/*
 * Runs ConnectPage and its PairingSession on a fake clock, mostly against a scripted pairing
 * client instead of the server. A test queues the codes to hand out, opens the page, and then
 * moves time with advance(), which also lets the page react. Changing the script while the page is
 * open plays the phone joining or the server refusing a stop. Window lookups, the route and the
 * script's own records show the result. One test leaves the client out and pairs through the
 * bridge's, over scripted HTTP.
 */
#include "app/core/bridge/routes.h"
#include "app/pages/connect_page.h"
#include "app/pairing/code_ring.h"
#include "app/pairing/pairing_session.h"
#include "app/pairing/qr_code_view.h"
#include "app/shell/controls/soft_button.h"
#include "pages/security_pages_fixture.h"

#include <QAccessible>
#include <QLabel>
#include <QRegularExpression>
#include <deque>
#include <functional>
#include <set>

namespace oru::test {
namespace {

using namespace std::chrono_literals;

// The session's three server calls, answered from the test's script after delays on the fake clock.
class ScriptedPairing final : public PairingClient {
public:
    explicit ScriptedPairing(FakeClock& clock) : m_clock(clock) {}

    // Handed out from the front, one for each call. An empty queue and a queued nullopt both
    // answer that there is no pairing, so a test must queue a code before it opens a page that
    // should show one.
    std::deque<std::optional<OruPairing>> pairings;
    // Status by device id. An id without an entry answers nullopt; adding "active" while the page
    // is open is how a test lets the phone join.
    std::map<QString, QString> statuses;
    // Ids whose revoke answers false. Such a call leaves no trace in `revoked`, which records
    // successes only.
    std::set<QString> refusedRevokes;
    // Zero answers without waiting for the clock. Anything longer needs advance() to move past it,
    // which lets a test look at the page in between.
    std::chrono::milliseconds pairDelay = 0ms, revokeDelay = 0ms;
    int pairCalls = 0;
    std::vector<QString> revoked;

    QCoro::Task<std::optional<OruPairing>> startPairing() override
    {
        // Counted before the queue is looked at, so a call that finds no code shows up too.
        ++pairCalls;
        std::optional<OruPairing> answer;
        if (!pairings.empty()) {
            // Taken before the delay, so codes go out in the order of the calls, however long the
            // answers take.
            answer = pairings.front();
            pairings.pop_front();
        }
        if (pairDelay > 0ms)
            co_await oru::delay(m_clock, pairDelay);
        co_return answer;
    }
    QCoro::Task<std::optional<QString>> deviceStatus(QString id) override
    {
        const auto it = statuses.find(id);
        co_return it == statuses.end() ? std::nullopt : std::optional<QString>(it->second);
    }
    QCoro::Task<bool> revokeDevice(QString id) override
    {
        // Decided when the call arrives. Changing `refusedRevokes` during the delay affects the
        // next call, not this one.
        const bool ok = !refusedRevokes.contains(id);
        if (revokeDelay > 0ms)
            co_await oru::delay(m_clock, revokeDelay);
        // Recorded after the delay, so a revoke still under way is not yet listed.
        if (ok)
            revoked.push_back(id);
        co_return ok;
    }

private:
    // Held by reference: the clock has to outlive this client and the calls waiting on it.
    FakeClock& m_clock;
};

// A pairing without a typed code or link. The page then shows `pairingCode` under "PAIRING CODE"
// and draws the QR code from `qrPayload`.
OruPairing plainPairing(const QString& id, const QString& code)
{
    OruPairing p;
    p.id = id;
    p.pairingCode = code;
    p.qrPayload = QStringLiteral("{\"v\":1,\"c\":\"x\"}");
    return p;
}

// Keeps the plain fields and adds the typed ones, so a test can see that the page prefers the
// typed code and the link when both kinds are there.
OruPairing typedPairing(const QString& id, const QString& expiresAt)
{
    OruPairing p = plainPairing(id, QStringLiteral("ABCDEF"));
    p.pairCode = QStringLiteral("K7P2-QX9M");
    p.pairCodeExpiresAt = expiresAt;
    p.pairLink = QStringLiteral("https://join.oru.example/p/abc");
    return p;
}

class ConnectPageTest : public SecurityPagesTest {
protected:
    void SetUp() override
    {
        signedIn();
        server = std::make_shared<ScriptedPairing>(clock);
    }
    ConnectPage* open(bool dark = false) { return show(new ConnectPage(*bridge, server), dark); }
    // Moving the clock makes waits due; settling lets what they wake run and reach the widgets.
    // Checks made without the second step could read the page as it was before.
    void advance(std::chrono::milliseconds by)
    {
        clock.advance(by);
        settle();
    }
    // The name tells which kind of code is on show, "Code to type" or "Pairing code". Tests check
    // for null before they read the text where the label may be absent.
    QLabel* code(const QString& name) const { return named<QLabel>(name); }
    bool qrShown() const
    {
        // Asks whether the view would be seen within the window, so a view that exists but is
        // hidden counts as not shown.
        auto* qr = window->window->findChild<QrCodeView*>();
        return qr && qr->isVisibleTo(window->window.get());
    }

    // Shared with the page, so the script can still be changed, and its records read, while the
    // page uses it.
    std::shared_ptr<ScriptedPairing> server;
};

TEST_F(ConnectPageTest, WaitsWithASpinnerThenShowsTheTypedCodeAndCountdown)
{
    // Ten minutes left on the code.
    server->pairings.push_back(typedPairing(QStringLiteral("d1"), QStringLiteral("2026-03-14T09:40:00Z")));
    // Holds the first answer back, so that the page can be seen without a code; advance(1s) below
    // delivers it.
    server->pairDelay = 1s;
    open();
    settle();
    EXPECT_FALSE(qrShown());
    EXPECT_TRUE(showsText(QStringLiteral("Waiting for the phone…")));
    EXPECT_FALSE(showsText(QStringLiteral("OR TYPE THIS CODE")));
    EXPECT_FALSE(showsText(QStringLiteral("PAIRING CODE")));

    advance(1s);
    ASSERT_TRUE(qrShown());
    // The QR code carries the link, although the pairing has a `qrPayload` as well.
    EXPECT_EQ(window->window->findChild<QrCodeView*>()->content(),
              QStringLiteral("https://join.oru.example/p/abc"));
    EXPECT_EQ(spoken(window->window->findChild<QrCodeView*>()), QStringLiteral("The code as a QR code"));
    EXPECT_TRUE(showsText(QStringLiteral("OR TYPE THIS CODE")));
    EXPECT_FALSE(showsText(QStringLiteral("PAIRING CODE")));
    ASSERT_NE(code(QStringLiteral("Code to type")), nullptr);
    EXPECT_EQ(code(QStringLiteral("Code to type"))->text(), QStringLiteral("K7P2-QX9M"))
        << "a typed code is never split";
    EXPECT_TRUE(showsText(QStringLiteral("Waiting for the phone…")));
    EXPECT_TRUE(showsText(QStringLiteral("Works for 10 more minutes, for one device")));
}

// What a screen reader reads of the code in the tree's order: the caption, the label's name and then the code
// as drawn, then the time left; a new code replaces the old one there too.
TEST_F(ConnectPageTest, TheCodeReadsAsDrawnInReadingOrder)
{
    // The two codes differ in form, letters with a dash and digits alone, and neither may be
    // regrouped when read. This one runs an hour longer than the first, so it is still valid after
    // the jump in time below.
    OruPairing later = typedPairing(QStringLiteral("d2"), QStringLiteral("2026-03-14T11:30:00Z"));
    later.pairCode = QStringLiteral("40718263");
    server->pairings.push_back(typedPairing(QStringLiteral("d1"), QStringLiteral("2026-03-14T10:30:00Z")));
    server->pairings.push_back(later);
    open();
    settle();
    const auto readAloud = [&] {
        QStringList out;
        // A std::function, because the lambda calls itself for the children. Going depth first,
        // with the name before the description, gives the order the checks below rely on.
        const std::function<void(QAccessibleInterface*)> walk = [&](QAccessibleInterface* face) {
            // Leaves out the whole subtree of an invisible element, so a hidden code or caption
            // can't satisfy a check.
            if (!face || face->state().invisible)
                return;
            for (QAccessible::Text t : {QAccessible::Name, QAccessible::Description})
                if (const QString text = face->text(t); !text.isEmpty())
                    out << text;
            for (int i = 0; i < face->childCount(); ++i)
                walk(face->child(i));
        };
        walk(QAccessible::queryAccessibleInterface(window->window.get()));
        return out;
    };
    for (const QString& code : {QStringLiteral("K7P2-QX9M"), QStringLiteral("40718263")}) {
        SCOPED_TRACE(code.toStdString());
        const QStringList read = readAloud();
        const qsizetype caption = read.indexOf(QStringLiteral("OR TYPE THIS CODE"));
        const qsizetype name = read.indexOf(QStringLiteral("Code to type"));
        ASSERT_GE(caption, 0);
        // value() gives an empty string past the end, so a missing code fails the comparison
        // instead of reading out of range. A missing name has index -1 and fails the order check
        // below, as the caption's index is at least 0.
        ASSERT_EQ(read.value(name + 1), code) << read.join(" | ").toStdString();
        EXPECT_LT(caption, name);
        EXPECT_GT(read.indexOf(QRegularExpression(QStringLiteral("Works for .*"))), name)
            << read.join(" | ").toStdString();
        // From 09:30, 3000 s lead to 10:20, ten minutes before the first code ends at 10:30. The
        // second pass of the loop then expects the second code.
        advance(3000s); // the next code comes before this one lapses
    }
}

TEST_F(ConnectPageTest, CountdownMovesWithTheRepaintOnTheFakeClock)
{
    server->pairings.push_back(typedPairing(QStringLiteral("d1"), QStringLiteral("2026-03-14T09:32:00Z")));
    open();
    settle();
    // Looked up once and read after each step, so the test also counts on repaints keeping this
    // ring.
    auto* ring = window->window->findChild<CodeRing*>();
    ASSERT_NE(ring, nullptr);
    struct Step {
        std::chrono::milliseconds by;
        QString text;
        double fraction;
    };
    // 09:30 start, code until 09:32; the page repaints every 30 s.
    const Step steps[] = {
        {0ms, QStringLiteral("Works for 2 more minutes, for one device"), 2.0 / 60},
        {29s, QStringLiteral("Works for 2 more minutes, for one device"), 2.0 / 60},
        {31s, QStringLiteral("Works for a minute more, for one device"), 1.0 / 60},
        {60s, QStringLiteral("This code has expired."), 0.0},
    };
    for (const Step& s : steps) {
        advance(s.by);
        SCOPED_TRACE(s.text.toStdString());
        EXPECT_TRUE(showsText(s.text));
        EXPECT_DOUBLE_EQ(ring->fraction(), s.fraction);
    }
}

TEST_F(ConnectPageTest, PairingCodeShownInGroupsOfThreeOnlyWhenSixLong)
{
    // Only the length of six is split. Five and eight lie on either side of it, and the empty code
    // must stay empty without gaining a space, though its caption is still shown.
    const std::pair<QString, QString> cases[] = {
        {QStringLiteral("ABCDEF"), QStringLiteral("ABC DEF")},
        {QStringLiteral("ABCDE"), QStringLiteral("ABCDE")},
        {QStringLiteral("ABCDEFGH"), QStringLiteral("ABCDEFGH")},
        {QString(), QString()},
    };
    for (const auto& [given, shown] : cases) {
        SCOPED_TRACE(given.toStdString());
        server->pairings.push_back(plainPairing(QStringLiteral("d-") + given, given));
        open();
        settle();
        EXPECT_TRUE(showsText(QStringLiteral("PAIRING CODE")));
        EXPECT_FALSE(showsText(QStringLiteral("OR TYPE THIS CODE")));
        ASSERT_NE(code(QStringLiteral("Pairing code")), nullptr);
        EXPECT_EQ(code(QStringLiteral("Pairing code"))->text(), shown);
        EXPECT_TRUE(qrShown()) << "the QR payload stands in for a link";
    }
}

TEST_F(ConnectPageTest, RedrawsKeepTheOneSessionAndItsCode)
{
    server->pairings.push_back(plainPairing(QStringLiteral("d1"), QStringLiteral("ABCDEF")));
    // Bait: a redraw that asked for a code again would show this one, and the last check would
    // find "GHI JKL".
    server->pairings.push_back(plainPairing(QStringLiteral("d2"), QStringLiteral("GHIJKL")));
    ConnectPage* page = open();
    settle();
    PairingSession* session = &page->session();
    for (int i = 0; i < 3; ++i) {
        emit bridge->changed();
        advance(30s); // a repaint each time
    }
    EXPECT_EQ(&page->session(), session);
    EXPECT_EQ(server->pairCalls, 1) << "a redraw never asks for a new code";
    EXPECT_EQ(code(QStringLiteral("Pairing code"))->text(), QStringLiteral("ABC DEF"));
}

TEST_F(ConnectPageTest, BackLeadsToTheOriginOrTheStatusPage)
{
    struct Case {
        const char* why;
        std::optional<QString> from;
        QString button;
        QString expected;
    };
    const Case cases[] = {
        {"close, from the family page", QStringLiteral("Family"), QStringLiteral("Close"),
         QStringLiteral("Family")},
        {"back link, from the family page", QStringLiteral("Family"), QStringLiteral("Back to Family"),
         QStringLiteral("Family")},
        {"close, no origin", std::nullopt, QStringLiteral("Close"), QStringLiteral("Status")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        // A new bridge for each row starts with no remembered origin, which the last row needs.
        // The page of the row before must be gone by now, since it was built on the old bridge;
        // leave() at the end of the loop sees to that.
        bridge = std::make_unique<ShellBridge>(*state, *hub);
        if (c.from)
            bridge->routes().open(QStringLiteral("Connect"), *c.from);
        server->pairings.push_back(plainPairing(QStringLiteral("d1"), QStringLiteral("ABCDEF")));
        open();
        settle();
        ASSERT_TRUE(press(c.button));
        EXPECT_EQ(bridge->routes().route(), c.expected);
        EXPECT_TRUE(server->revoked.empty()) << "going back withdraws nothing";
        leave();
    }
}

TEST_F(ConnectPageTest, PhoneJoinedShowsOnlyConnectedAndDone)
{
    bridge->routes().open(QStringLiteral("Connect"), QStringLiteral("Family"));
    server->pairings.push_back(plainPairing(QStringLiteral("d1"), QStringLiteral("ABCDEF")));
    open();
    settle();
    // Set only after the page has shown its code, so the change is found by the session's next
    // look at the status, which falls within the two seconds below.
    server->statuses[QStringLiteral("d1")] = QStringLiteral("active");
    advance(2s);
    EXPECT_TRUE(showsText(QStringLiteral("Phone connected. Sign in there to finish.")));
    EXPECT_FALSE(showsText(QStringLiteral("Waiting for the phone…")));
    EXPECT_FALSE(showsText(QStringLiteral("PAIRING CODE")));
    EXPECT_FALSE(qrShown());
    // The buttons that could withdraw or abandon the pairing are gone, leaving Done as the way
    // out.
    EXPECT_EQ(named(QStringLiteral("Stop")), nullptr);
    EXPECT_EQ(named(QStringLiteral("Close")), nullptr);
    ASSERT_TRUE(press(QStringLiteral("Done")));
    EXPECT_EQ(bridge->routes().route(), QStringLiteral("Family"));
}

// The phone joins while the keys are on Stop or Close: they go to Done, which takes their place, not on to
// whatever else the window holds.
TEST_F(ConnectPageTest, KeysOnStopOrCloseGoToDoneWhenThePhoneJoins)
{
    for (const char* button : {"Stop", "Close"}) {
        SCOPED_TRACE(button);
        server->pairings.clear();
        // Both passes use the id "d1". An "active" left from the first would connect the second
        // page before its button could take the focus.
        server->statuses.clear();
        server->pairings.push_back(plainPairing(QStringLiteral("d1"), QStringLiteral("ABCDEF")));
        open();
        settle();
        // QApplication::focusWidget() answers only for the active window, so the test has to wait
        // for activation before it gives the button the focus.
        QApplication::setActiveWindow(window->window.get());
        ASSERT_TRUE(QTest::qWaitForWindowActive(window->window.get()));
        QWidget* had = named(QString::fromLatin1(button));
        ASSERT_NE(had, nullptr);
        had->setFocus(Qt::TabFocusReason);
        server->statuses[QStringLiteral("d1")] = QStringLiteral("active");
        advance(2s);
        ASSERT_TRUE(showsText(QStringLiteral("Phone connected. Sign in there to finish.")));
        EXPECT_EQ(QApplication::focusWidget(), named(QStringLiteral("Done")));
    }
}

TEST_F(ConnectPageTest, FailedStopSaysSoAndAnotherStopClearsItWhileItRuns)
{
    bridge->routes().open(QStringLiteral("Connect"), QStringLiteral("Status"));
    bridge->routes().setRoute(QStringLiteral("Connect"));
    server->pairings.push_back(plainPairing(QStringLiteral("d1"), QStringLiteral("ABCDEF")));
    ConnectPage* page = open();
    settle();
    // The refusal and the delay are set before the press: the delay keeps the stop under way long
    // enough to see the busy button, and the refusal is what arrives after it.
    server->refusedRevokes.insert(QStringLiteral("d1"));
    server->revokeDelay = 1s;
    ASSERT_TRUE(press(QStringLiteral("Stop")));
    settle();
    EXPECT_TRUE(page->isStopping());
    auto* stop = named<SoftButton>(QStringLiteral("Stop"));
    ASSERT_NE(stop, nullptr);
    EXPECT_TRUE(stop->isBusy());
    advance(1s);
    EXPECT_FALSE(page->isStopping());
    EXPECT_FALSE(stop->isBusy());
    EXPECT_TRUE(showsText(QStringLiteral("Couldn't stop it just now. Try again.")));
    EXPECT_EQ(code(QStringLiteral("Pairing code"))->text(), QStringLiteral("ABC DEF")) << "the code stays";
    EXPECT_EQ(bridge->routes().route(), QStringLiteral("Connect"));

    // The same id is now accepted. Its single entry in `revoked` below comes from this second
    // stop, as the refused one left none.
    server->refusedRevokes.clear();
    ASSERT_TRUE(press(QStringLiteral("Stop")));
    settle();
    EXPECT_FALSE(showsText(QStringLiteral("Couldn't stop it just now. Try again.")))
        << "cleared while it runs";
    advance(1s);
    EXPECT_EQ(server->revoked, std::vector<QString>{QStringLiteral("d1")});
    EXPECT_EQ(bridge->routes().route(), QStringLiteral("Status"));
}

TEST_F(ConnectPageTest, LeavingDisposesTheSessionAndReadsTheDashboardOnce)
{
    server->pairings.push_back(plainPairing(QStringLiteral("d1"), QStringLiteral("ABCDEF")));
    ConnectPage* page = open();
    settle();
    // A QPointer turns null when its object is destroyed, which shows that the session ended with
    // the page.
    QPointer<PairingSession> session = &page->session();
    const size_t reads = countOf("GET", "/v1/admin/status");
    leave();
    EXPECT_TRUE(session.isNull());
    // Waits only for the first read. The ten seconds after it give a second read, or a session
    // still running, the chance to show up in the exact counts below.
    ASSERT_TRUE(until([&] { return countOf("GET", "/v1/admin/status") > reads; }));
    advance(10s);
    EXPECT_EQ(countOf("GET", "/v1/admin/status"), reads + 1);
    EXPECT_EQ(server->pairCalls, 1);
    EXPECT_TRUE(server->revoked.empty()) << "leaving withdraws nothing; only Stop does";
}

TEST_F(ConnectPageTest, AStopAnsweredAfterLeavingTouchesNothing)
{
    server->pairings.push_back(plainPairing(QStringLiteral("d1"), QStringLiteral("ABCDEF")));
    server->revokeDelay = 1s;
    open();
    settle();
    // The revoke takes a second and the clock stands still, so the page is left with its stop
    // unanswered.
    ASSERT_TRUE(press(QStringLiteral("Stop")));
    leave();
    // Chosen to differ from the page a finished stop leads to here, the status page; moving there
    // would be noticed. Two seconds are enough for the answer to arrive.
    bridge->routes().setRoute(QStringLiteral("Family"));
    advance(2s);
    EXPECT_EQ(bridge->routes().route(), QStringLiteral("Family")) << "a page that is gone goes nowhere";
}

// The page's own client: the server client of the bridge's desktop state, against the scripted server.
TEST_F(ConnectPageTest, PairsThroughTheBridgesServerClient)
{
    http.on("POST", "/v1/devices/pair",
            ScriptedAnswer::json(
                201, R"({"device":{"id":"dev-9"},"pairing_code":"XYZ123","qr_payload":{"v":1}})"));
    // Without a client argument the page uses its own, so this also covers turning the server's
    // JSON into a pairing.
    show(new ConnectPage(*bridge));
    ASSERT_TRUE(until([&] {
        // Settles on each try, so the page can take in the answer. The label may not exist yet,
        // hence the null check before its text is read.
        settle();
        return code(QStringLiteral("Pairing code")) &&
               code(QStringLiteral("Pairing code"))->text() == "XYZ 123";
    }));
    EXPECT_EQ(countOf("POST", "/v1/devices/pair"), 1u);
}

TEST_F(ConnectPageTest, Pictures)
{
    for (bool dark : {false, true}) {
        // The clock doesn't move before the first picture, so the answer stays pending and the
        // page keeps waiting. The delay has to go back to zero before the next page opens, or that
        // one would wait too.
        server->pairDelay = 1s;
        server->pairings.push_back(std::nullopt);
        open(dark);
        png(QStringLiteral("connect-page-waiting"), dark);
        server->pairDelay = 0ms;

        server->pairings.push_back(
            typedPairing(QStringLiteral("t1"), QStringLiteral("2026-03-14T09:48:00Z")));
        open(dark);
        png(QStringLiteral("connect-page-typed-code"), dark);

        server->pairings.push_back(plainPairing(QStringLiteral("p1"), QStringLiteral("ABCDEF")));
        // Replaces the whole set, so only "p1" is refused. The delay for revokes is zero here, and
        // advance(0ms) merely settles the page until the refusal is shown.
        server->refusedRevokes = {QStringLiteral("p1")};
        open(dark);
        settle();
        ASSERT_TRUE(press(QStringLiteral("Stop")));
        advance(0ms);
        png(QStringLiteral("connect-page-stop-failed"), dark);

        server->pairings.push_back(plainPairing(QStringLiteral("p2"), QStringLiteral("ABCDEF")));
        server->statuses[QStringLiteral("p2")] = QStringLiteral("active");
        open(dark);
        // As in the joining tests, two seconds let the session find the "active" status before the
        // picture is taken.
        advance(2s);
        png(QStringLiteral("connect-page-paired"), dark);
    }
}

} // namespace
} // namespace oru::test
