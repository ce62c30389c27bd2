/*
 * Drives the activity list through a fake request layer and a fake clock, from the outgoing query
 * to the rows, headings and menus on screen. A test first sets a canned reply or a hold, then
 * opens the view, which sends its first load at once, and then acts on it by clicks, keys or
 * accessible actions. Held requests are answered by hand, so the state between question and reply
 * can be checked. Time moves only when a test advances or sets the clock, and drain() lets queued
 * work finish before anything is checked. Table tests cover the day words, time words, row texts
 * and the start of "Today" without opening the view.
 */
#include "app/shell/controls/soft_button.h"
#include "app/windows/activity_row.h"
#include "app/windows/activity_view.h"
#include "app/windows/filter_menu.h"
#include "popout_fixture.h"
#include "support/accessible_walk.h"
#include "support/geometry_watch.h"
#include "support/view_check.h"

#include <QLineEdit>
#include <QPointer>
#include <QScrollArea>
#include <QScrollBar>
#include <gtest/gtest.h>

namespace {

using namespace std::chrono_literals;
using oru::ActivityRow;
using oru::ActivityView;
using oru::ChoiceMenu;
using oru::DayHeading;
using oru::Value;
using oru::test::drain;
using oru::test::FakeRequests;
using oru::test::PopoutHarness;

// Builds one log entry as the server would send it. The defaults matter little; tests mostly vary
// the timestamp, which decides the heading, and the device, which makes a row recognisable.
Value entry(const QString& timestamp, const QString& type = "chat", const QString& device = "Mia’s phone",
            const QString& detail = "asked about dinner")
{
    return Value{{"timestamp", oru::toStd(timestamp)},
                 {"request_type", oru::toStd(type)},
                 {"device_name", oru::toStd(device)},
                 {"detail", oru::toStd(detail)},
                 {"token_count", 12}};
}

// Builds a successful reply whose entries share one timestamp, so a page falls under a single
// heading. The count matters: 60 equals the limit the view asks for and makes it offer older
// entries, while 59 ends the list. The actors and types fill the two filter menus.
Value page(int count, const QString& timestamp = "2026-03-14T09:00:00Z")
{
    Value entries = Value::array();
    for (int i = 0; i < count; ++i)
        entries.push_back(entry(timestamp, "chat", QStringLiteral("device %1").arg(i)));
    return Value{
        {"ok", true}, {"entries", entries}, {"actors", {"Mia", "Sam"}}, {"types", {"chat", "daydream"}}};
}

// Reads the day headings in object tree order. isVisibleTo(root) skips headings hidden inside the
// view but doesn't need the root itself to be on screen.
QStringList headings(QWidget* root)
{
    QStringList out;
    for (DayHeading* h : root->findChildren<DayHeading*>())
        if (h->isVisibleTo(root))
            out << h->word();
    return out;
}

// Gives the accessible name, or an empty string for a null widget, so a lost focus shows up as a
// failed comparison and not as a crash.
QString nameOf(QWidget* w)
{
    QAccessibleInterface* face = w ? QAccessible::queryAccessibleInterface(w) : nullptr;
    return face ? face->text(QAccessible::Name) : QString();
}

// Collects the rows not hidden under root, in object tree order. Tests index into the result, for
// example [59] for the last row of a first page of 60.
std::vector<ActivityRow*> rows(QWidget* root)
{
    std::vector<ActivityRow*> out;
    for (ActivityRow* r : root->findChildren<ActivityRow*>())
        if (r->isVisibleTo(root))
            out.push_back(r);
    return out;
}

// Each test gets fresh requests. The harness is a local of the test body, so it goes before the
// fixture member that its view sends requests through.
class ActivityViewTest : public ::testing::Test {
protected:
    // The view sends its first load in here, so a reply or a hold for "activity" has to be set
    // before the call.
    ActivityView* open(PopoutHarness& harness)
    {
        auto* view = harness.put(new ActivityView(requests.fn(), harness.clock, harness.timings));
        drain();
        return view;
    }

    // Opens a chip's menu and picks the entry labelled `label`; none closes it without a choice.
    void pick(PopoutHarness& h, const QString& chip, const std::optional<QString>& label)
    {
        // A chip is named after its current choice, so the name to pass changes with each pick:
        // after "dreaming" is chosen, "Filter: All types" is found as "Filter: dreaming".
        h.click(h.byName(chip));
        ChoiceMenu* menu = ChoiceMenu::openUnder(h.win.window.get());
        // A failed ASSERT leaves only this helper, not the test that called it; the checks after
        // the call still run and may fail as a consequence.
        ASSERT_NE(menu, nullptr) << chip.toStdString();
        if (!label) {
            menu->close();
            drain();
            return;
        }
        auto* item = oru::test::findByName<oru::Press>(menu, *label);
        ASSERT_NE(item, nullptr) << label->toStdString();
        h.click(item);
        drain();
    }

    // Opens the chip's menu, reads its labels in order and closes it without a choice, which sends
    // no load. If no menu opens the list is empty, and the caller's comparison fails.
    QStringList menuLabels(PopoutHarness& h, const QString& chip)
    {
        h.click(h.byName(chip));
        QStringList out;
        if (ChoiceMenu* menu = ChoiceMenu::openUnder(h.win.window.get())) {
            for (oru::Press* p : menu->findChildren<oru::Press*>())
                out << p->label();
            menu->close();
        }
        drain();
        return out;
    }

    // Shared by every harness a test creates, so replies and holds set in one pass of a loop still
    // apply in the next.
    FakeRequests requests;
};

TEST_F(ActivityViewTest, FirstLoadAsksForTheLastWeekAndShowsLoadingUntilTheReply)
{
    PopoutHarness h;
    // The hold must come before open(), or the reply would already be in and the loading line
    // gone.
    requests.hold.insert("activity");
    open(h);
    ASSERT_EQ(requests.calls.size(), 1u);
    EXPECT_EQ(requests.calls[0].name, "activity");
    // Compares the whole argument map, so an extra or dropped key fails too. The clock stands at
    // 09:30 UTC on 14 March, and seven days back gives 7 March at the same time. An unset type or
    // actor goes out as null, an empty search as an empty string.
    EXPECT_EQ(requests.calls[0].args, (Value{{"limit", 60},
                                             {"offset", 0},
                                             {"since", "2026-03-07T09:30:00.000Z"},
                                             {"type", nullptr},
                                             {"actor", nullptr},
                                             {"q", ""}}));
    EXPECT_TRUE(h.texts().contains("Loading activity…"));
    EXPECT_TRUE(
        h.texts().contains("Request content is end-to-end encrypted. Only metadata is kept here, for the "
                           "last 30 days."));
    EXPECT_NE(h.byName("Filter: Last 7 days"), nullptr);
    EXPECT_NE(h.byName("Filter: All types"), nullptr);
    EXPECT_NE(h.byName("Filter: Everyone"), nullptr);

    // Both entries are from 09:00 on the clock's own day, hence two rows under the single heading
    // "Today".
    FakeRequests::answer(requests.calls[0], page(2));
    drain();
    EXPECT_FALSE(h.texts().contains("Loading activity…"));
    EXPECT_EQ(rows(h.win.window.get()).size(), 2u);
    EXPECT_EQ(headings(h.win.window.get()), QStringList{"Today"});
}

TEST_F(ActivityViewTest, RowsAreGroupedUnderOneHeadingPerDay)
{
    PopoutHarness h;
    Value reply = page(0);
    // Newest first, with days of two, one and two entries. From Saturday 14 March, the 13th is
    // "Yesterday" and the 11th, three days back, goes by its weekday.
    reply["entries"] = {entry("2026-03-14T08:00:00Z"), entry("2026-03-14T07:00:00Z"),
                        entry("2026-03-13T20:00:00Z"), entry("2026-03-11T10:00:00Z"),
                        entry("2026-03-11T09:00:00Z")};
    requests.replies["activity"] = reply;
    QWidget* view = open(h);
    EXPECT_EQ(headings(view), (QStringList{"Today", "Yesterday", "Wednesday"}));
    std::vector<bool> firsts;
    for (ActivityRow* r : rows(view))
        firsts.push_back(r->isFirst());
    // The first row of each day is marked, which here means rows one, three and four.
    EXPECT_EQ(firsts, (std::vector<bool>{true, false, true, true, false})) << "no rule right under a heading";
}

// Day headings count calendar days on the wall clock, also across a change of the clock.
TEST_F(ActivityViewTest, HeadingsFollowCalendarDaysAcrossADaylightSavingChange)
{
    const QTimeZone berlin("Europe/Berlin");
    // Without time zone data on the machine the later checks would mean nothing, so the test stops
    // here.
    ASSERT_TRUE(berlin.isValid());
    // Clocks went forward at 02:00 on Sunday 29 March 2026: that day had 23 hours.
    PopoutHarness h(false, berlin, QDateTime(QDate(2026, 3, 30), QTime(4, 0), Qt::UTC));
    Value reply = page(0);
    reply["entries"] = {entry("2026-03-29T22:30:00Z"),  // 00:30 on the 30th
                        entry("2026-03-29T21:30:00Z"),  // 23:30 on the 29th
                        entry("2026-03-28T23:30:00Z"),  // 00:30 on the 29th, still winter time
                        entry("2026-03-28T22:30:00Z")}; // 23:30 on Saturday the 28th
    requests.replies["activity"] = reply;
    QWidget* view = open(h);
    // The clock reads 06:00 on Monday the 30th in Berlin. The oldest entry is only 29.5 hours old,
    // so dividing elapsed time by 24 hours would call it "Yesterday"; counting dates makes it two
    // days back.
    EXPECT_EQ(headings(view), (QStringList{"Today", "Yesterday", "Saturday"}));
}

// One row of the day word table: the entry's time, the present time and the word expected for the
// pair.
struct DayCase {
    const char* label;
    QDateTime t;
    QDateTime now;
    const char* word;
};

class DayWord : public ::testing::TestWithParam<DayCase> {};

TEST_P(DayWord, CountsCalendarDays)
{
    EXPECT_EQ(oru::dayWord(GetParam().t, GetParam().now), GetParam().word) << GetParam().label;
}

// Takes a wall clock time in Berlin, so the table can be written in local dates while the zone
// supplies the offset for that day.
QDateTime berlin(int y, int m, int d, int hh, int mm)
{
    return QDateTime(QDate(y, m, d), QTime(hh, mm), QTimeZone("Europe/Berlin"));
}

// Zero days back or a future date gives "Today", one gives "Yesterday", two to six give the
// weekday, and from seven on it is month and day, since a weekday would then name today's own. The
// clock change cases show why hours can't be counted: 00:10 on 29 March to 00:05 on the 30th is 22
// h 55 min, yet one calendar day. September is shortened to "Sept" while March is written out.
INSTANTIATE_TEST_SUITE_P(
    Table, DayWord,
    ::testing::Values(
        DayCase{"same day", berlin(2026, 6, 10, 0, 1), berlin(2026, 6, 10, 23, 59), "Today"},
        DayCase{"future", berlin(2026, 6, 11, 9, 0), berlin(2026, 6, 10, 9, 0), "Today"},
        DayCase{"previous day, a minute apart", berlin(2026, 6, 9, 23, 59), berlin(2026, 6, 10, 0, 0),
                "Yesterday"},
        DayCase{"spring forward: a 23-hour day", berlin(2026, 3, 29, 0, 10), berlin(2026, 3, 30, 0, 5),
                "Yesterday"},
        DayCase{"spring forward: two days", berlin(2026, 3, 28, 0, 10), berlin(2026, 3, 30, 0, 5),
                "Saturday"},
        DayCase{"fall back: a 25-hour day", berlin(2026, 10, 25, 23, 50), berlin(2026, 10, 26, 0, 5),
                "Yesterday"},
        DayCase{"fall back: two days", berlin(2026, 10, 24, 23, 0), berlin(2026, 10, 26, 22, 0), "Saturday"},
        DayCase{"five days back", berlin(2026, 6, 5, 12, 0), berlin(2026, 6, 10, 9, 0), "Friday"},
        DayCase{"six days back", berlin(2026, 6, 4, 12, 0), berlin(2026, 6, 10, 9, 0), "Thursday"},
        DayCase{"seven days back", berlin(2026, 9, 7, 12, 0), berlin(2026, 9, 14, 9, 0), "Sept 7"},
        DayCase{"long ago", berlin(2026, 3, 3, 12, 0), berlin(2026, 6, 10, 9, 0), "March 3"}));

// One row of the time word table. The present is derived from the entry's time, so a case only
// states the distance.
struct WhenCase {
    const char* label;
    // Seconds from the entry to the present; a negative value puts the entry in the future.
    qint64 agoSeconds;
    QTime at;
    const char* word;
};

class WhenWord : public ::testing::TestWithParam<WhenCase> {};

TEST_P(WhenWord, ShortAgoThenClockTime)
{
    // The date is fixed because only the time of day and the distance decide the word.
    const QDateTime t(QDate(2026, 6, 10), GetParam().at, Qt::UTC);
    EXPECT_EQ(oru::whenWord(t, t.addSecs(GetParam().agoSeconds)), GetParam().word) << GetParam().label;
}

// Units are cut, not rounded: 359 seconds is "5 min" and 5 h 59 min is "5h". At exactly six hours
// the word turns into the entry's clock time. A future entry also shows its clock time, not "now".
// The last two cases pin the 12-hour clock, where 00:07 is 12:07 AM and 12:30 is PM.
INSTANTIATE_TEST_SUITE_P(Table, WhenWord,
                         ::testing::Values(WhenCase{"59 s", 59, QTime(9, 0), "now"},
                                           WhenCase{"5 min 59 s", 359, QTime(9, 0), "5 min"},
                                           WhenCase{"61 min", 61 * 60, QTime(9, 0), "1h"},
                                           WhenCase{"5 h 59 min", 6 * 3600 - 60, QTime(9, 0), "5h"},
                                           WhenCase{"6 h", 6 * 3600, QTime(9, 5), "9:05 AM"},
                                           WhenCase{"future", -60, QTime(15, 40), "3:40 PM"},
                                           WhenCase{"after midnight", 7 * 3600, QTime(0, 7), "12:07 AM"},
                                           WhenCase{"noon", 7 * 3600, QTime(12, 30), "12:30 PM"}));

// One row of the row text table: a raw entry and the accessible name it must lead to.
struct RowCase {
    const char* label;
    Value entry;
    const char* spoken;
};

class RowText : public ::testing::TestWithParam<RowCase> {};

// Builds the row without a view around it, with the present fixed at 09:30 UTC, so the spoken text
// depends on the entry alone. The expected text is read as UTF-8 because of its curly apostrophes
// and middle dot.
TEST_P(RowText, SaysTypeDeviceDetailAndTime)
{
    const QDateTime now(QDate(2026, 3, 14), QTime(9, 30), Qt::UTC);
    ActivityRow row(GetParam().entry, now, true);
    EXPECT_EQ(row.accessibleName(), QString::fromUtf8(GetParam().spoken)) << GetParam().label;
}

INSTANTIATE_TEST_SUITE_P(
    Table, RowText,
    ::testing::Values(RowCase{"full",
                              Value{{"timestamp", "2026-03-14T09:25:00Z"},
                                    {"request_type", "memory"},
                                    {"device_name", "Sam’s laptop"},
                                    {"detail", " saved a note "},
                                    {"token_count", 40}},
                              "memory, Sam’s laptop, saved a note, 5 min"},
                      RowCase{"blank detail, no tokens",
                              Value{{"timestamp", "2026-03-14T09:29:30Z"},
                                    {"request_type", "chat"},
                                    {"detail", "   "},
                                    {"token_count", 0}},
                              "chat, , Encrypted message, now"},
                      RowCase{"one token, no plural form",
                              Value{{"request_type", "daydream"}, {"token_count", 1.9}},
                              "dreaming, , Encrypted message · 1 tokens, "},
                      RowCase{"connections are families", Value{{"request_type", "connections"}},
                              "families, , Encrypted message, "},
                      RowCase{"not a map", Value::object(), "other, , Encrypted message, "},
                      RowCase{"unreadable time",
                              Value{{"timestamp", "yesterday"}, {"request_type", "security"}},
                              "security, , Encrypted message, "}));

// A reply with as many entries as the limit suggests there is more; the next request then starts
// at the number of rows held.
TEST_F(ActivityViewTest, AFullPageOffersOlderEntriesWhichAppendFromTheHeldCount)
{
    PopoutHarness h;
    requests.replies["activity"] = page(60);
    QWidget* view = open(h);
    auto* older = h.byName<oru::SoftButton>("Load older");
    ASSERT_NE(older, nullptr);
    ASSERT_TRUE(older->isVisible());

    // The rows on screen stay; the older page's rows come under them.
    QPointer<ActivityRow> top = rows(view).front();
    // A QPointer turns null when its row is deleted, so these two tell whether the list was kept
    // or rebuilt.
    QPointer<ActivityRow> bottom = rows(view).back();
    // The hold is set only now: the first page was answered at once, while the second stays out
    // long enough to see the busy button.
    requests.hold.insert("activity");
    h.click(older);
    drain();
    ASSERT_EQ(requests.named("activity").size(), 2u);
    EXPECT_EQ(requests.calls[1].args["offset"], 60);
    EXPECT_TRUE(older->isBusy());
    EXPECT_EQ(older->label(), "Loading…");

    FakeRequests::answer(requests.calls[1], page(59, "2026-03-13T09:00:00Z"));
    drain();
    // 60 rows held plus 59 new ones.
    EXPECT_EQ(rows(view).size(), 119u);
    EXPECT_EQ(headings(view), (QStringList{"Today", "Yesterday"}));
    EXPECT_FALSE(older->isVisible()) << "59 is not a full page";
    EXPECT_FALSE(top.isNull());
    EXPECT_FALSE(bottom.isNull());
    EXPECT_EQ(rows(view).front(), top.data());
    // Index 59 is the last row of the first page, so the new rows were added after it and not
    // mixed in.
    EXPECT_EQ(rows(view)[59], bottom.data());
}

// A long list scrolls with the app's own thin bar in either appearance, never the platform's light one
// with arrows.
TEST_F(ActivityViewTest, ALongListScrollsWithTheAppsOwnThinBar)
{
    for (bool dark : {false, true}) {
        SCOPED_TRACE(dark ? "dark" : "light");
        PopoutHarness h(dark);
        // 60 rows are more than the window can show, which brings up the scroll bar.
        requests.replies["activity"] = page(60);
        QWidget* view = open(h);
        auto* scroll = view->findChild<QScrollArea*>();
        ASSERT_NE(scroll, nullptr);
        QScrollBar* bar = scroll->verticalScrollBar();
        ASSERT_TRUE(bar->isVisible());
        EXPECT_LE(bar->width(), 10);
        oru::test::viewPng(h.win.window.get(), dark ? "activity-long-dark" : "activity-long-light");
        const QImage drawn = h.win.window->grab().toImage();
        // The bar's rectangle in window coordinates, because the picture is taken of the whole
        // window.
        const QRect box(bar->mapTo(h.win.window.get(), QPoint(0, 0)), bar->size());
        for (int y = box.top(); y <= box.bottom(); y += 2)
            for (int x = box.left(); x <= box.right(); ++x) {
                // The grabbed image is in device pixels and the box in logical ones; without the
                // factor a scaled screen would be sampled in the wrong place.
                const QColor c = drawn.pixelColor(QPoint(x, y) * drawn.devicePixelRatio());
                if (c.alpha() < 128)
                    continue; // the window's own ground, left for the glass behind it
                // A dark window needs dark pixels over the bar and a light one light pixels.
                // ASSERT stops at the first wrong pixel, where EXPECT could report thousands.
                ASSERT_EQ(c.lightnessF() < 0.5, dark) << x << "," << y << " " << c.name().toStdString();
            }
    }
}

// An older page is laid out under the rows shown without laying those out again.
TEST_F(ActivityViewTest, AnOlderPageLeavesTheRowsShownWhereTheyAre)
{
    PopoutHarness h;
    requests.replies["activity"] = page(60);
    QWidget* view = open(h);
    ActivityRow* top = rows(view).front();
    // The watches count changes along the way; comparing only the final geometry would miss a row
    // that moves and comes back.
    const oru::test::GeometryWatch row(top);
    // The row's parent is watched as well, since a block that is moved or resized would carry its
    // rows along without changing their own geometry.
    const oru::test::GeometryWatch block(top->parentWidget());
    const QRect placed = top->geometry();
    // The same full page answers each click, so the button stays on offer and the list grows to
    // 120, 180 and 240 rows.
    for (int more = 1; more <= 3; ++more) {
        h.click(h.byName("Load older"));
        drain();
        ASSERT_EQ(rows(view).size(), size_t(60 * (more + 1)));
    }
    EXPECT_EQ(row.changes(), 0);
    EXPECT_EQ(block.changes(), 0);
    EXPECT_EQ(top->geometry(), placed);
}

// Grouping goes on across pages: when a new page starts on the day the list ended with, its rows
// join that day's heading.
TEST_F(ActivityViewTest, AnOlderPageOfTheSameDayAddsNoSecondHeading)
{
    PopoutHarness h;
    requests.replies["activity"] = page(60);
    QWidget* view = open(h);
    requests.replies["activity"] = page(60);
    h.click(h.byName("Load older"));
    drain();
    EXPECT_EQ(rows(view).size(), 120u);
    EXPECT_EQ(headings(view), (QStringList{"Today"}));
}

// Past midnight the day shown as "Today" is yesterday: an older page of that day comes under the same
// heading, worded again, never under a second one.
TEST_F(ActivityViewTest, AnOlderPageAfterMidnightWordsTheHeadingsAgainAndKeepsOneHeadingPerDay)
{
    PopoutHarness h;
    requests.replies["activity"] = page(60, "2026-03-14T08:00:00Z");
    QWidget* view = open(h);
    ASSERT_EQ(headings(view), QStringList{"Today"});
    // Moves the present to 00:30 on the 15th while the first page is still shown, so the day
    // headed "Today" is now one day back.
    h.clock.setNow(QDateTime(QDate(2026, 3, 15), QTime(0, 30), QTimeZone::utc()));
    Value older = page(0);
    // One entry from the day already shown and one from the day before it, which is two days back
    // from the new present and so reads "Friday".
    older["entries"] = {entry("2026-03-14T07:00:00Z"), entry("2026-03-13T20:00:00Z")};
    requests.replies["activity"] = older;
    h.click(h.byName("Load older"));
    drain();
    ASSERT_EQ(rows(view).size(), 62u);
    EXPECT_EQ(headings(view), (QStringList{"Yesterday", "Friday"}));
}

// A failure while adding to the list costs only the button; rows and menu entries from the earlier
// reply stay.
TEST_F(ActivityViewTest, AFailedOlderPageKeepsTheListAndTheMenus)
{
    PopoutHarness h;
    requests.replies["activity"] = page(60);
    QWidget* view = open(h);
    requests.replies["activity"] = Value{{"ok", false}, {"error", "not allowed from another window"}};
    h.click(h.byName("Load older"));
    drain();
    EXPECT_EQ(rows(view).size(), 60u);
    EXPECT_FALSE(h.byName("Load older")->isVisible());
    // The menu still holds the types of the first reply, with "daydream" shown by its word
    // "dreaming".
    EXPECT_EQ(menuLabels(h, "Filter: All types"), (QStringList{"All types", "chat", "dreaming"}));
}

// A filter change starts the list over. If that load fails, the old rows no longer fit the filters
// shown, so the list and the two reply-fed menus are emptied, unlike after a failed older page.
TEST_F(ActivityViewTest, AFailedResetLoadShowsNoMatchesAndEmptiesTheMenus)
{
    PopoutHarness h;
    requests.replies["activity"] = page(3);
    open(h);
    requests.replies["activity"] = Value{{"ok", false}, {"error", "offline"}};
    pick(h, "Filter: Last 7 days", "Last 30 days");
    EXPECT_TRUE(h.texts().contains("No activity matches these filters."));
    // Only the entry that means no filter is left, as the others come from a reply.
    EXPECT_EQ(menuLabels(h, "Filter: Everyone"), QStringList{"Everyone"});
    EXPECT_EQ(menuLabels(h, "Filter: All types"), QStringList{"All types"});
}

TEST_F(ActivityViewTest, TypingSendsOneSearchAfterTheLastKeystroke)
{
    PopoutHarness h;
    requests.replies["activity"] = page(1);
    open(h);
    auto* field = h.byName<QLineEdit>("Search activity…");
    ASSERT_NE(field, nullptr);
    // The keys come 200 ms apart, so each one restarts the wait. After the loop 600 ms have passed
    // since the first key but only 200 ms since the last.
    for (const char* key : {"m", "i", "a"}) {
        QTest::keyClicks(field, key);
        h.clock.advance(200ms);
    }
    drain();
    EXPECT_EQ(requests.named("activity").size(), 1u) << "still typing";
    // This makes 350 ms since the last key, when the search goes out once with the whole text.
    h.clock.advance(150ms);
    drain();
    ASSERT_EQ(requests.named("activity").size(), 2u);
    EXPECT_EQ(requests.calls[1].args["q"], "mia");
    // A new search starts from the top, not from the count held.
    EXPECT_EQ(requests.calls[1].args["offset"], 0);
}

TEST_F(ActivityViewTest, MenusSendTheRawValueShowTheirWordAndReload)
{
    PopoutHarness h;
    requests.replies["activity"] = page(1);
    open(h);
    EXPECT_EQ(menuLabels(h, "Filter: Last 7 days"),
              (QStringList{"All time", "Today", "Last 7 days", "Last 30 days"}));

    pick(h, "Filter: All types", "dreaming");
    // The menu shows the word, but the request carries the raw value the server knows.
    EXPECT_EQ(requests.calls.back().args["type"], "daydream");
    EXPECT_NE(h.byName("Filter: dreaming"), nullptr);

    pick(h, "Filter: Everyone", "Sam");
    EXPECT_EQ(requests.calls.back().args["actor"], "Sam");

    pick(h, "Filter: Last 7 days", "Today");
    // "Today" starts at midnight, not 24 hours back from 09:30 as the day ranges would.
    EXPECT_EQ(requests.calls.back().args["since"], "2026-03-14T00:00:00.000Z");
    pick(h, "Filter: Today", "All time");
    EXPECT_EQ(requests.calls.back().args["since"], nullptr);

    // The count is kept so that the next two steps can be told apart: choosing the entry already
    // selected sends one load, closing the menu sends none.
    const size_t before = requests.calls.size();
    pick(h, "Filter: All time", "All time");
    EXPECT_EQ(requests.calls.size(), before + 1) << "the selected entry reloads too";
    pick(h, "Filter: All time", std::nullopt);
    EXPECT_EQ(requests.calls.size(), before + 1) << "closing without a choice changes nothing";

    pick(h, "Filter: dreaming", "All types");
    EXPECT_EQ(requests.calls.back().args["type"], nullptr);
    // Clearing one filter leaves the others set.
    EXPECT_EQ(requests.calls.back().args["actor"], "Sam");
}

// A screen reader finds a chip's menu under the chip, reads which entry is chosen and picks another; a
// keyboard user opens it with Space, moves with the arrows, chooses with Return and leaves with Escape.
TEST_F(ActivityViewTest, MenusAreReachedByAssistiveActionsAndKeys)
{
    PopoutHarness h;
    requests.replies["activity"] = page(1);
    open(h);
    // Keyboard focus exists only in an active window, and the focus checks below read the
    // application's focus widget.
    QApplication::setActiveWindow(h.win.window.get());
    ASSERT_TRUE(QTest::qWaitForWindowActive(h.win.window.get()));
    // Looks over the whole window before a menu is open, so a problem found here lies in the view
    // itself.
    const QStringList problems = oru::test::accessibilityProblems(h.win.window.get());
    EXPECT_TRUE(problems.isEmpty()) << problems.join("\n").toStdString();

    ASSERT_TRUE(oru::test::doAccessibleAction(h.win.window.get(), "Filter: Last 7 days",
                                              QAccessibleActionInterface::pressAction()));
    ChoiceMenu* menu = ChoiceMenu::openUnder(h.win.window.get());
    ASSERT_NE(menu, nullptr);
    QAccessibleInterface* chip = oru::test::accessibleNamed(h.win.window.get(), "Filter: Last 7 days");
    ASSERT_NE(chip, nullptr);
    EXPECT_TRUE(chip->state().expanded);
    QAccessibleInterface* list = QAccessible::queryAccessibleInterface(menu);
    EXPECT_EQ(list->role(), QAccessible::PopupMenu);
    // The menu has to hang under its chip in the accessible tree, and from both ends: the chip
    // lists it as its last child and the menu names the chip as its parent.
    EXPECT_EQ(chip->indexOfChild(list), chip->childCount() - 1) << "the menu is the chip's child";
    EXPECT_EQ(list->parent()->object(), chip->object());
    QStringList entries;
    QString chosen;
    // Gathers the entries in reading order and the one marked as checked. With two marked, the
    // last would win.
    for (const oru::test::AccessibleControl& c : oru::test::accessibleControls(menu)) {
        EXPECT_EQ(c.role, QAccessible::MenuItem);
        entries << c.name;
        if (c.face->state().checked)
            chosen = c.name;
    }
    EXPECT_EQ(entries, (QStringList{"All time", "Today", "Last 7 days", "Last 30 days"}));
    EXPECT_EQ(chosen, "Last 7 days");
    EXPECT_EQ(nameOf(QApplication::focusWidget()), "Last 7 days") << "opens on the chosen one";
    ASSERT_TRUE(oru::test::doAccessibleAction(menu, "Today", QAccessibleActionInterface::pressAction()));
    drain();
    EXPECT_EQ(requests.calls.back().args["since"], "2026-03-14T00:00:00.000Z");
    // Choosing an entry by an accessible action closes the menu, just as a click does.
    EXPECT_EQ(ChoiceMenu::openUnder(h.win.window.get()), nullptr);

    // By keys: Space opens, Down moves, Return chooses.
    QWidget* typeChip = h.byName("Filter: All types");
    // Focus is given as if by Tab, so the chip gets the key the way it would from a keyboard user.
    typeChip->setFocus(Qt::TabFocusReason);
    QTest::keyClick(typeChip, Qt::Key_Space);
    menu = ChoiceMenu::openUnder(h.win.window.get());
    ASSERT_NE(menu, nullptr);
    EXPECT_EQ(nameOf(QApplication::focusWidget()), "All types");
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Down);
    // The entry reached is read from the focus and not written down, so the test doesn't depend on
    // which type comes second.
    const QString next = nameOf(QApplication::focusWidget());
    EXPECT_NE(next, "All types");
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
    drain();
    EXPECT_NE(h.byName("Filter: " + next), nullptr) << next.toStdString();

    // Escape closes without a choice.
    const size_t before = requests.calls.size();
    QWidget* actorChip = h.byName("Filter: Everyone");
    actorChip->setFocus(Qt::TabFocusReason);
    // Return opens a chip's menu as well as Space.
    QTest::keyClick(actorChip, Qt::Key_Return);
    menu = ChoiceMenu::openUnder(h.win.window.get());
    ASSERT_NE(menu, nullptr);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
    drain();
    EXPECT_EQ(ChoiceMenu::openUnder(h.win.window.get()), nullptr);
    // Leaving by Escape sends no load, the same as closing the menu without a choice.
    EXPECT_EQ(requests.calls.size(), before);
}

TEST_F(ActivityViewTest, MenusTakeTheWindowsAppearanceWithRoundCorners)
{
    for (bool dark : {false, true}) {
        PopoutHarness h(dark);
        requests.replies["activity"] = page(1);
        open(h);
        h.click(h.byName("Filter: All types"));
        ChoiceMenu* menu = ChoiceMenu::openUnder(h.win.window.get());
        ASSERT_NE(menu, nullptr);
        // The menu must take its look from the window it was opened in, not from a default.
        EXPECT_EQ(oru::Look::of(menu).dark, dark);
        // The card is drawn in the window's appearance; the corners are cut, never painted black.
        const QImage picture = menu->grab().toImage();
        const QColor middle = picture.pixelColor(menu->width() / 2, menu->height() / 2);
        // Lightness runs from 0 to 255, so 128 splits dark from light at the middle of the card.
        EXPECT_EQ(middle.lightness() < 128, dark) << middle.name().toStdString();
        EXPECT_FALSE(menu->mask().contains(QPoint(0, 0)));
        // The top edge is still there halfway across, so the mask cuts the corner and not the
        // whole first row.
        EXPECT_TRUE(menu->mask().contains(QPoint(menu->width() / 2, 1)));
        oru::test::viewPng(menu, dark ? "activity-type-menu-dark" : "activity-type-menu-light");
        // Closed and drained in each pass, so no menu is left over when the harness goes.
        menu->close();
        drain();
    }
}

TEST_F(ActivityViewTest, TodayStartsAtLocalMidnight)
{
    // 01:30 in Berlin on 14 March is still the 13th in UTC.
    PopoutHarness h(false, QTimeZone("Europe/Berlin"), QDateTime(QDate(2026, 3, 14), QTime(0, 30), Qt::UTC));
    requests.replies["activity"] = page(1);
    open(h);
    pick(h, "Filter: Last 7 days", "Today");
    // Midnight of 14 March in Berlin, one hour ahead of UTC in winter, is 23:00 UTC on the 13th.
    // Taking the UTC date would give midnight of the 14th and drop the first hour of the local
    // day.
    EXPECT_EQ(requests.calls.back().args["since"], "2026-03-13T23:00:00.000Z");
}

// Checks the start of the day directly, in zones where a fixed offset or a fixed 00:00 would give
// the wrong instant.
TEST(ActivityRangeSince, TodayIsTheFirstLocalInstantOfTheDay)
{
    const struct {
        const char* zone;
        QDateTime now; // UTC
        const char* since;
    } cases[] = {
        {"Europe/Berlin", QDateTime(QDate(2026, 3, 14), QTime(12, 0), Qt::UTC), "2026-03-13T23:00:00.000Z"},
        // Clocks go from 00:00 straight to 01:00 (-03): the day begins at 01:00 local, 04:00 UTC.
        {"America/Santiago", QDateTime(QDate(2025, 9, 7), QTime(15, 0), Qt::UTC), "2025-09-07T04:00:00.000Z"},
        // The day after a fall-back hour still begins at its one midnight.
        {"America/New_York", QDateTime(QDate(2025, 11, 2), QTime(20, 0), Qt::UTC),
         "2025-11-02T04:00:00.000Z"},
    };
    for (const auto& c : cases) {
        oru::test::FakeClock clock(c.now, QTimeZone(c.zone));
        // In the New York case midnight lies four hours behind UTC but the present five, so using
        // the present offset would give 05:00 and not 04:00 UTC.
        EXPECT_EQ(oru::rangeSince(oru::ActivityRange::Today, clock), QString::fromLatin1(c.since)) << c.zone;
    }
}

// A change made while a load is out is not lost: the stale reply is dropped and one more load follows.
TEST_F(ActivityViewTest, AFilterOrSearchChangeDuringAHeldLoadReloadsWithTheNewFilters)
{
    PopoutHarness h;
    requests.replies["activity"] = page(1);
    open(h);
    // Set after the first load was answered, so from here on requests stay out until the test
    // answers them.
    requests.hold.insert("activity");
    pick(h, "Filter: All types", "chat");
    ASSERT_EQ(requests.named("activity").size(), 2u);

    pick(h, "Filter: Everyone", "Mia");
    QTest::keyClicks(h.byName<QLineEdit>("Search activity…"), "x");
    // Runs out the typing delay, so the search is really due while the earlier load is still held.
    h.clock.advance(350ms);
    drain();
    EXPECT_EQ(requests.named("activity").size(), 2u) << "one load at a time";
    EXPECT_NE(h.byName("Filter: Mia"), nullptr) << "the chip shows the choice at once";

    // Marked by its device name, so a row made from this outdated reply could be recognised.
    Value stale = page(0);
    stale["entries"] = {entry("2026-03-14T09:00:00Z", "chat", "stale device")};
    FakeRequests::answer(*requests.named("activity")[1], stale);
    drain();
    // The choice of actor and the search text came in during one load and go out together in the
    // next one.
    ASSERT_EQ(requests.named("activity").size(), 3u) << "one more load, not one per change";
    EXPECT_EQ(requests.calls.back().args["actor"], "Mia");
    EXPECT_EQ(requests.calls.back().args["type"], "chat");
    EXPECT_EQ(requests.calls.back().args["q"], "x");
    for (ActivityRow* r : rows(h.win.window.get()))
        EXPECT_FALSE(r->accessibleName().contains("stale device"));

    FakeRequests::answer(*requests.named("activity")[2], page(4));
    drain();
    EXPECT_EQ(rows(h.win.window.get()).size(), 4u);
    // The reply to the load with the current filters is kept and starts no further load.
    EXPECT_EQ(requests.named("activity").size(), 3u);
}

TEST_F(ActivityViewTest, AThrowingRequestClearsLoadingAndAReplyAfterTheViewIsGoneIsDropped)
{
    PopoutHarness h;
    requests.hold.insert("activity");
    auto* view = open(h);
    // The request ends by throwing instead of replying. The view must still leave its loading
    // state, or no later load could start.
    FakeRequests::fail(requests.calls[0]);
    drain();
    EXPECT_FALSE(view->isLoading());
    EXPECT_TRUE(h.texts().contains("No activity matches these filters."));

    pick(h, "Filter: Last 7 days", "Today");
    ASSERT_TRUE(view->isLoading());
    // The view is deleted while its load is still out, so the reply that follows finds no view to
    // fill and must not touch the freed one.
    delete view;
    FakeRequests::answer(requests.calls.back(), page(5));
    drain();
    // One load from opening and one from the pick; the late reply caused no third.
    EXPECT_EQ(requests.calls.size(), 2u);
}

} // namespace
