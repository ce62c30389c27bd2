/*
 * Runs the troubleshooting view against scripted requests and a clock moved by hand, and checks
 * the function that merges each reply into what is already shown. A widget test sets replies or
 * holds, opens the view, drains pending work, then reads back rows, tiles, texts and toasts
 * through accessible names. Replies and holds have to be in place before the view opens, because
 * opening it sends the first check. Much of the code is about two kinds of request, visible checks
 * and quiet timed refreshes, whose replies can land out of order.
 */
#include "app/shell/cards/tile.h"
#include "app/shell/controls/loader.h"
#include "app/shell/controls/soft_button.h"
#include "app/shell/glass/glass_modal.h"
#include "app/windows/troubleshooting_view.h"
#include "popout_fixture.h"
#include "support/accessible_walk.h"
#include "support/view_check.h"

#include <gtest/gtest.h>

namespace {

using namespace std::chrono_literals;
using oru::TroubleshootingView;
using oru::Value;
using oru::test::drain;
using oru::test::FakeRequests;
using oru::test::PopoutHarness;

// The verdict has three states: true, false, and a discarded value, which leaves the check without
// an "ok" key. The view words them as healthy, needs a look and not in use.
Value check(const char* label, Value ok, const char* detail)
{
    Value c{{"label", label}, {"detail", detail}};
    // A discarded JSON value is a marker and not data, so it must not be stored; a null here would
    // still create the key.
    if (!ok.is_discarded())
        c["ok"] = ok;
    return c;
}

// A good reply in which the CPU figure and the checks vary; the rest is fixed, so expected tile
// strings can be written out, such as "12%. M2 · 8-core". It carries no reply time, and the speed
// tile still says "no reply yet" after it lands.
Value reply(double cpu, Value checks = Value::array())
{
    return Value{{"ok", true},
                 {"health", {{"checks", checks}}},
                 {"metrics", {{"cpu_percent", cpu}, {"ram_used_gb", 9.5}, {"ram_total_gb", 16}}},
                 {"hardware", {{"chip", "Apple M2"}, {"cpu_cores", 8}}},
                 {"version", "1.4.0"}};
}

// Compared as a whole string with the view's texts, so the curly apostrophe has to match too.
const QString kCouldNotReadChecks = QStringLiteral(
    "Couldn’t read the health checks. The server may be restarting; try Run again in a moment.");

// One check for each verdict state. Tests compare the rows as an ordered list, so reordering these
// changes what they expect.
const Value kChecks =
    Value::array({check("Server", true, "Answering"), check("Away access", false, "Turned off"),
                  check("Dreaming", Value(Value::value_t::discarded), "")});

// One row of the merge table: what the view holds, the reply that lands, and what it holds
// afterwards.
struct MergeCase {
    const char* label;
    // None means no check has finished yet. That differs from an empty object, which is what a
    // failed visible check leaves behind: a quiet reply fills the first completely but gives the
    // second only its tiles.
    std::optional<Value> data;
    Value reply;
    bool quiet;
    // True when a newer reply was taken before this one landed, so the figures in data are fresher
    // than those in reply.
    bool stale;
    std::optional<Value> expected;
};

class MergeRules : public ::testing::TestWithParam<MergeCase> {};

TEST_P(MergeRules, KeepChecksFromVisibleRunsAndTilesFromTheNewestReply)
{
    const MergeCase& c = GetParam();
    EXPECT_EQ(oru::mergeTroubleshooting(c.data, c.reply, c.quiet, c.stale), c.expected) << c.label;
}

// Each section holds 1 here and 2 in kNew, so a merged value shows which reply each part came
// from. Checks 1 with CPU 2, for instance, means old checks beside new tiles.
const Value kOld{{"ok", true},
                 {"health", {{"checks", {1}}}},
                 {"metrics", {{"cpu", 1}}},
                 {"hardware", {{"c", 1}}},
                 {"version", "1"}};
const Value kNew{{"ok", true},
                 {"health", {{"checks", {2}}}},
                 {"metrics", {{"cpu", 2}}},
                 {"hardware", {{"c", 2}}},
                 {"version", "2"}};
const Value kFailed{{"ok", false}, {"error", "not allowed from another window"}};
// The number 1 is not the boolean true. This reply carries readable checks as well, so a looser
// test of "ok" would let them through.
const Value kNotExactlyTrue{{"ok", 1}, {"health", {{"checks", {2}}}}};

// Metrics and hardware form the tiles and follow the newest good reply, while health and version
// follow the visible check. So the quiet good case ends with checks 1, CPU 2 and version "1". A
// late failed visible check drops health but keeps the rest, which leaves the checks unread
// without losing newer figures.
INSTANTIATE_TEST_SUITE_P(
    Table, MergeRules,
    ::testing::Values(
        MergeCase{"visible, good: the whole reply", kOld, kNew, false, false, kNew},
        MergeCase{"visible, failed: empty", kOld, kFailed, false, false, Value::object()},
        MergeCase{"visible, ok not exactly true: empty", kOld, kNotExactlyTrue, false, false,
                  Value::object()},
        MergeCase{"quiet, good: tiles only", kOld, kNew, true, false,
                  Value{{"ok", true},
                        {"health", {{"checks", {1}}}},
                        {"metrics", {{"cpu", 2}}},
                        {"hardware", {{"c", 2}}},
                        {"version", "1"}}},
        MergeCase{"quiet before any data: everything", std::nullopt, kNew, true, false, kNew},
        MergeCase{"quiet after a failed check: tiles on an empty map", Value::object(), kNew, true, false,
                  Value{{"metrics", {{"cpu", 2}}}, {"hardware", {{"c", 2}}}}},
        MergeCase{"quiet, failed: unchanged", kOld, kFailed, true, false, kOld},
        MergeCase{"quiet, failed, no data yet: still none", std::nullopt, kFailed, true, false, std::nullopt},
        MergeCase{"quiet, late: unchanged", kNew, kOld, true, true, kNew},
        MergeCase{"visible, late and failed: the newer tiles, its checks unread", kNew, kFailed, false, true,
                  Value{{"ok", true}, {"metrics", {{"cpu", 2}}}, {"hardware", {{"c", 2}}}, {"version", "2"}}},
        MergeCase{"visible, late and failed, nothing shown yet: empty", std::nullopt, kFailed, false, true,
                  Value::object()},
        MergeCase{"visible, late: its checks with the newer tiles", kNew, kOld, false, true,
                  Value{{"ok", true},
                        {"health", {{"checks", {1}}}},
                        {"metrics", {{"cpu", 2}}},
                        {"hardware", {{"c", 2}}},
                        {"version", "1"}}}));

class TroubleshootingTest : public ::testing::Test {
protected:
    // Draining lets the first check's reply land before this returns, unless the test holds it.
    // The pointer is for tests that delete the view themselves.
    TroubleshootingView* open(PopoutHarness& h)
    {
        auto* view = h.put(new TroubleshootingView(requests.fn(), h.clock, h.timings));
        drain();
        return view;
    }

    // The view on the glass it is drawn on, as in its pictures and as a person reads its contrast.
    void openOnGlass(PopoutHarness& h, bool dark)
    {
        auto* glass = new oru::test::FakeDesktopGlass(dark);
        auto* layout = new QVBoxLayout(glass);
        // Without margins the view covers the whole glass, so no bare edge shows around it.
        layout->setContentsMargins(0, 0, 0, 0);
        layout->addWidget(new TroubleshootingView(requests.fn(), h.clock, h.timings));
        h.put(glass);
        drain();
    }

    // Gives the visible rows as label, verdict and detail in one string, for example "Server,
    // healthy. Answering". Hidden rows are left out, so an empty list means no checks are on
    // screen.
    QStringList checkRows(PopoutHarness& h)
    {
        QStringList out;
        for (QWidget* w : h.win.window->findChildren<QWidget*>("oruCheckRow"))
            if (w->isVisibleTo(h.win.window.get()))
                out << w->accessibleName();
        return out;
    }

    // Gives the visible tiles as title, value and detail, for example "Memory: 9.5 GB. of 16 GB".
    // Tiles without an accessible name are skipped.
    QStringList tiles(PopoutHarness& h)
    {
        QStringList out;
        for (oru::Tile* t : h.win.window->findChildren<oru::Tile*>())
            if (t->isVisibleTo(h.win.window.get()) && !t->accessibleName().isEmpty())
                out << t->accessibleName();
        return out;
    }

    int spinners(PopoutHarness& h)
    {
        int n = 0;
        for (oru::OruSpinner* s : h.win.window->findChildren<oru::OruSpinner*>())
            n += s->isVisibleTo(h.win.window.get()) ? 1 : 0;
        return n;
    }

    // Belongs to the fixture while the harness is local to each test body, so it is still there
    // when the harness goes. For the same reason its calls and holds carry over when one test
    // builds several harnesses.
    FakeRequests requests;
};

TEST_F(TroubleshootingTest, FirstCheckShowsTheSpinnerThenOneRowPerCheck)
{
    PopoutHarness h;
    // Holding the reply freezes the view in its checking state, so the spinners, dashes and busy
    // button can be read before the answer is given.
    requests.hold.insert("troubleshooting");
    open(h);
    ASSERT_EQ(requests.calls.size(), 1u);
    EXPECT_EQ(requests.calls[0].args, Value::object()) << "a visible check is not quiet";
    EXPECT_EQ(spinners(h), 2) << "the checks' spinner and the busy button's";
    EXPECT_EQ(tiles(h), (QStringList{"CPU: –. ", "Memory: –. ", "Reply speed: –. no reply yet"}));
    auto* run = h.byName<oru::SoftButton>("Checking…");
    ASSERT_NE(run, nullptr);
    EXPECT_TRUE(run->isBusy());

    FakeRequests::answer(requests.calls[0], reply(12, kChecks));
    drain();
    EXPECT_EQ(checkRows(h), (QStringList{"Server, healthy. Answering",
                                         "Away access, needs a look. Turned off", "Dreaming, not in use. "}));
    EXPECT_EQ(tiles(h), (QStringList{"CPU: 12%. M2 · 8-core", "Memory: 9.5 GB. of 16 GB",
                                     "Reply speed: –. no reply yet"}));
    EXPECT_TRUE(h.texts().contains("Checked just now"));
    ASSERT_NE(h.byName("Run again"), nullptr);
    QApplication::setActiveWindow(h.win.window.get());
    ASSERT_TRUE(QTest::qWaitForWindowActive(h.win.window.get()));
    const QStringList problems = oru::test::accessibilityProblems(h.win.window.get());
    EXPECT_TRUE(problems.isEmpty()) << problems.join("\n").toStdString();

    requests.hold.insert("troubleshooting");
    h.click(h.byName("Run again"));
    drain();
    EXPECT_TRUE(h.texts().contains("Checking…")) << "the closing line follows the check";
    // Presses the button while its check is still held. The count of two below is the opening
    // check plus the one "Run again".
    h.click(h.byName("Checking…"));
    drain();
    EXPECT_EQ(requests.named("troubleshooting").size(), 2u) << "no second check while one is out";
}

TEST_F(TroubleshootingTest, AFailedCheckSaysSoWithoutTheClosingLineAndQuietRefreshesOnlyRenewTheTiles)
{
    PopoutHarness h;
    requests.replies["troubleshooting"] = Value{{"ok", false}, {"error", "no-window"}};
    open(h);
    EXPECT_TRUE(h.texts().contains(kCouldNotReadChecks));
    EXPECT_FALSE(h.texts().contains("Checked just now"));
    EXPECT_EQ(spinners(h), 0);

    // This reply has good checks, but it arrives through the timed refresh. Merged into the empty
    // map left by the failure, it adds the tiles and nothing else.
    requests.replies["troubleshooting"] = reply(30, kChecks);
    h.clock.advance(5s);
    drain();
    EXPECT_TRUE(h.texts().contains(kCouldNotReadChecks)) << "checks stay unread until Run again";
    EXPECT_TRUE(tiles(h).contains("CPU: 30%. M2 · 8-core"));
}

TEST_F(TroubleshootingTest, TheTimedRefreshIsQuietRenewsTheTilesAndKeepsTheChecks)
{
    PopoutHarness h;
    requests.replies["troubleshooting"] = reply(12, kChecks);
    open(h);
    // Changes both the CPU figure and the Server check, so the assertions can tell the renewed
    // half from the kept half.
    requests.replies["troubleshooting"] = reply(55, Value::array({check("Server", false, "Stopped")}));
    // Stops one millisecond short of the five-second period to pin the boundary from both sides.
    // The ten seconds further down then add two more requests, making four.
    h.clock.advance(4999ms);
    drain();
    EXPECT_EQ(requests.calls.size(), 1u);
    h.clock.advance(1ms);
    drain();
    ASSERT_EQ(requests.calls.size(), 2u);
    EXPECT_EQ(requests.calls[1].args, (Value{{"quiet", true}}));
    EXPECT_TRUE(tiles(h).contains("CPU: 55%. M2 · 8-core"));
    EXPECT_EQ(checkRows(h).first(), "Server, healthy. Answering");
    EXPECT_NE(h.byName("Run again"), nullptr) << "a quiet refresh never shows as checking";
    h.clock.advance(10s);
    drain();
    EXPECT_EQ(requests.calls.size(), 4u);
}

TEST_F(TroubleshootingTest, ALateQuietReplyNeverOverwritesANewerOne)
{
    PopoutHarness h;
    requests.replies["troubleshooting"] = reply(12, kChecks);
    open(h);
    requests.hold.insert("troubleshooting");
    // Two periods pass with the first refresh still unanswered, so the timer does not wait for a
    // reply. Call 0 is the opening check, and calls 1 and 2 are the refreshes.
    h.clock.advance(5s);
    h.clock.advance(5s);
    drain();
    auto sent = requests.named("troubleshooting");
    ASSERT_EQ(sent.size(), 3u);
    // The newest request is answered first, with 70. The older one then brings 40, which must be
    // dropped.
    FakeRequests::answer(*sent[2], reply(70));
    drain();
    FakeRequests::answer(*sent[1], reply(40));
    drain();
    EXPECT_TRUE(tiles(h).contains("CPU: 70%. M2 · 8-core"));
}

// "Run again" is out when a timed refresh lands; the check then fails: the newer figures stay.
TEST_F(TroubleshootingTest, ALateFailedCheckKeepsTheFiguresOfANewerReply)
{
    PopoutHarness h;
    requests.hold.insert("troubleshooting");
    open(h);
    h.clock.advance(5s);
    drain();
    auto sent = requests.named("troubleshooting");
    ASSERT_EQ(sent.size(), 2u);
    // Nothing is shown yet, so this quiet reply is taken whole, checks included. The failure of
    // the opening check afterwards has to remove those rows and still leave the 55% in place.
    FakeRequests::answer(*sent[1], reply(55, kChecks));
    drain();
    ASSERT_TRUE(tiles(h).contains("CPU: 55%. M2 · 8-core"));
    FakeRequests::answer(*sent[0], Value{{"ok", false}, {"error", "the server went away"}});
    drain();
    EXPECT_TRUE(tiles(h).contains("CPU: 55%. M2 · 8-core"));
    EXPECT_NE(h.byName("Run again"), nullptr) << "the visible check is over";
    EXPECT_TRUE(checkRows(h).isEmpty());
    EXPECT_FALSE(h.texts().contains("Checked just now"));
    EXPECT_TRUE(h.texts().contains(kCouldNotReadChecks));
}

// "Run again" with checks shown; a quiet refresh lands while it is out, then it fails: its checks read as
// unread, the refresh's figures stay.
TEST_F(TroubleshootingTest, AFailedRunAgainAfterANewerRefreshNeverReadsAsChecked)
{
    for (bool dark : {false, true}) {
        SCOPED_TRACE(dark ? "dark" : "light");
        // Every request of the last round was answered.
        requests.hold.clear();
        // The requests object outlives each round's harness. Left uncleared, the light round's
        // three calls would be counted in the dark round and shift the indexes used below.
        requests.calls.clear();
        PopoutHarness h(dark);
        requests.replies["troubleshooting"] = reply(12, kChecks);
        // On the glass it is drawn on, as in its pictures.
        openOnGlass(h, dark);
        ASSERT_TRUE(h.texts().contains("Checked just now"));
        requests.hold.insert("troubleshooting");
        h.click(h.byName("Run again"));
        h.clock.advance(5s);
        drain();
        // In order: the opening check, "Run again", and the timed refresh that fired while it was
        // out. The last two are answered in reverse.
        auto sent = requests.named("troubleshooting");
        ASSERT_EQ(sent.size(), 3u);
        FakeRequests::answer(*sent[2], reply(55, kChecks));
        drain();
        FakeRequests::answer(*sent[1], Value{{"ok", false}, {"error", "the server went away"}});
        drain();
        EXPECT_TRUE(tiles(h).contains("CPU: 55%. M2 · 8-core"));
        EXPECT_TRUE(checkRows(h).isEmpty());
        EXPECT_FALSE(h.texts().contains("Checked just now"));
        EXPECT_TRUE(h.texts().contains(kCouldNotReadChecks));
        EXPECT_NE(h.byName("Run again"), nullptr);
        oru::test::viewPng(h.win.window.get(),
                           QStringLiteral("troubleshooting-failed-run-") + (dark ? "dark" : "light"));
    }
}

TEST_F(TroubleshootingTest, RestartAsksFirstAndSendsOnlyWhenConfirmed)
{
    PopoutHarness h;
    requests.replies["troubleshooting"] = reply(12, kChecks);
    requests.replies["restartServer"] = Value{{"ok", true}};
    open(h);
    // Cancel goes first, and the single restart request counted after the loop shows that it sent
    // nothing.
    for (const char* answer : {"Cancel", "Restart"}) {
        h.click(h.byName("Restart"));
        oru::GlassModal* modal = oru::GlassModal::topIn(h.win.window.get());
        ASSERT_NE(modal, nullptr);
        EXPECT_TRUE(oru::test::shownTexts(modal).contains("Restart Oru Server?"));
        EXPECT_TRUE(
            oru::test::shownTexts(modal).contains("Oru stops for a moment and starts again. Phones reconnect "
                                                  "on their own. You’ll sign in again on this "
                                                  "Mac."));
        // Looked up inside the modal, because the view behind it has a "Restart" button of its
        // own.
        h.click(oru::test::findByName<oru::Press>(modal, answer));
        drain();
    }
    ASSERT_EQ(requests.named("restartServer").size(), 1u);
    EXPECT_EQ(requests.named("restartServer")[0]->args, Value::object());
    EXPECT_TRUE(h.toasts().isEmpty());
}

// A time from the same day reads as a clock time and one four days back as its weekday: 10 March
// is the Tuesday before Saturday the 14th. Details that are not times, such as "Never" and "12",
// pass through unchanged.
TEST_F(TroubleshootingTest, ATimeAsTheDetailIsWordedLikeTheAppsOtherTimes)
{
    PopoutHarness h; // Saturday 14 March 2026, 9:30 UTC
    requests.replies["troubleshooting"] =
        reply(12, Value::array({check("Backups", true, "2026-03-14T08:05:00Z"),
                                check("Older", true, "2026-03-10T08:05:00Z"), check("Never", true, "Never"),
                                check("Number", true, "12")}));
    open(h);
    EXPECT_EQ(checkRows(h), (QStringList{"Backups, healthy. 8:05 AM", "Older, healthy. Tuesday",
                                         "Never, healthy. Never", "Number, healthy. 12"}));
    EXPECT_FALSE(h.texts().join(' ').contains("2026-03")) << "no raw time on screen";
}

TEST_F(TroubleshootingTest, PicturesOfTheViewAndItsRestartConfirmation)
{
    for (bool dark : {false, true}) {
        PopoutHarness h(dark);
        h.win.env->setReduceMotion(true);
        requests.replies["troubleshooting"] = reply(12, kChecks);
        // On the glass it is drawn on, so contrast is measured as a person sees it.
        openOnGlass(h, dark);
        const QString mode = dark ? "dark" : "light";
        oru::test::viewPng(h.win.window.get(), "troubleshooting-" + mode);
        h.click(h.byName("Restart"));
        drain();
        oru::GlassModal* modal = oru::GlassModal::topIn(h.win.window.get());
        ASSERT_NE(modal, nullptr);
        // The confirmation has to take up the window's light or dark look and not fall back to a
        // default.
        EXPECT_EQ(oru::Look::of(modal).dark, dark);
        oru::test::viewPng(h.win.window.get(), "troubleshooting-restart-" + mode);
        h.click(oru::test::findByName<oru::Press>(modal, "Cancel"));
        drain();
    }
}

// One press of a report or support button, how its request ends, and the toasts that should
// follow. An empty toast list means the view stays silent.
struct ReportCase {
    const char* label;
    const char* button;
    const char* request;
    std::optional<Value> reply; // none: the request throws
    QStringList toasts;
};

class ReportToasts : public ::testing::TestWithParam<ReportCase> {};

TEST_P(ReportToasts, SayWhatHappened)
{
    const ReportCase& c = GetParam();
    // Declared before the harness, so it is destroyed after it, the same order the fixture gives
    // the other tests.
    FakeRequests requests;
    PopoutHarness h;
    requests.replies["troubleshooting"] = reply(12, kChecks);
    requests.hold.insert(c.request);
    h.put(new TroubleshootingView(requests.fn(), h.clock, h.timings));
    drain();
    h.click(h.byName(c.button));
    drain();
    // Only saving has a busy label. The second press lands while the request is held, and the
    // count of one below shows that it was ignored.
    if (QString(c.button) == "Save diagnostics report") {
        EXPECT_NE(h.byName("Saving…"), nullptr) << c.label;
        h.click(h.byName("Saving…"));
        drain();
    }
    ASSERT_EQ(requests.named(c.request).size(), 1u) << c.label;
    EXPECT_EQ(requests.named(c.request)[0]->args, Value::object());
    if (c.reply)
        FakeRequests::answer(*requests.named(c.request)[0], *c.reply);
    else
        FakeRequests::fail(*requests.named(c.request)[0]);
    drain();
    EXPECT_EQ(h.toasts(), c.toasts) << c.label;
    // Checked after failures and thrown requests too, since a button stuck on "Saving…" could not
    // be used again.
    EXPECT_NE(h.byName("Save diagnostics report"), nullptr) << "never left saving";
}

// As in the merge table, only a true "ok" counts as success: the text "yes" leads to the same
// toast as a request that throws. When the mail program does open, there is no toast.
INSTANTIATE_TEST_SUITE_P(
    Table, ReportToasts,
    ::testing::Values(ReportCase{"saved",
                                 "Save diagnostics report",
                                 "saveReport",
                                 Value{{"ok", true}, {"path", "/home/u/Downloads/r.txt"}},
                                 {"Report saved to Downloads."}},
                      ReportCase{"not saved",
                                 "Save diagnostics report",
                                 "saveReport",
                                 Value{{"ok", false}, {"path", nullptr}},
                                 {"Couldn’t save the report."}},
                      ReportCase{"save throws",
                                 "Save diagnostics report",
                                 "saveReport",
                                 std::nullopt,
                                 {"Couldn’t save the report."}},
                      ReportCase{"mail opened", "Email support", "emailSupport", Value{{"ok", true}}, {}},
                      ReportCase{"no mail program",
                                 "Email support",
                                 "emailSupport",
                                 Value{{"ok", "yes"}},
                                 {"Email support@oru.example and attach the saved report."}},
                      ReportCase{"mail throws",
                                 "Email support",
                                 "emailSupport",
                                 std::nullopt,
                                 {"Email support@oru.example and attach the saved report."}}));

TEST_F(TroubleshootingTest, ClosingWithRequestsOutIsQuietAndStopsTheTimer)
{
    PopoutHarness h;
    requests.hold = {"troubleshooting", "saveReport"};
    auto* view = open(h);
    h.click(h.byName("Save diagnostics report"));
    const size_t armed = h.clock.armedTimers();
    // Deleting a child widget also detaches it from its parent, so the window will not delete it
    // again. Both requests are still unanswered here.
    delete view;
    EXPECT_LT(h.clock.armedTimers(), armed);
    // Long enough for four timed refreshes, so a surviving timer would push the request count
    // above one.
    h.clock.advance(20s);
    drain();
    EXPECT_EQ(requests.named("troubleshooting").size(), 1u);
}

} // namespace
