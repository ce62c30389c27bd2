/*
 * Checks the dashboard's cards, rows and buttons by building them from small view models or
 * options and reading back accessors, texts, accessible names, colours and sizes. Many inputs are
 * incomplete or of the wrong type on purpose, since a widget has to fall back to fixed wording for
 * them. Callbacks feed local counters or the fixture's list, which show both that an action ran
 * and how often. Tests that depend on theme, layout or mouse clicks put the widget in a KitWindow
 * first; the others read a widget that was never shown. Wording that depends on the time of day
 * takes its "now" from a FakeClock.
 */
#include "app/shell/cards/away_row.h"
#include "app/shell/cards/stat_row.h"
#include "app/shell/cards/status_card.h"
#include "app/shell/cards/status_dot.h"
#include "app/shell/cards/today_card.h"
#include "app/shell/cards/update_card.h"
#include "app/shell/controls/accent_button.h"
#include "app/shell/controls/big_button.h"
#include "app/shell/controls/oru_switch.h"
#include "app/shell/look/look.h"
#include "app/shell/look/oru_icons.h"
#include "shell/kit_fixture.h"
#include "support/fake_clock.h"

#include <QApplication>
#include <QLabel>
#include <gtest/gtest.h>

namespace {

using oru::Value;
using oru::test::KitWindow;
using oru::test::shownTexts;

// One table row: the view model given to the card, then the kind, title, line and chips it must
// yield. The text in what only names the row when a check fails.
struct CardCase {
    const char* what;
    Value viewModel;
    QString kind;
    QString title;
    QString line;
    QStringList chips;
};

TEST(StatusCard, ReadsHealthThenStatusWithFixedFallbacks)
{
    // The chips mix a string, a number and a bool: the last two must come out as the texts "3" and
    // "true" instead of being dropped.
    const Value health{{"kind", "attention"},
                       {"title", "Needs a look"},
                       {"line", "Backups are off."},
                       {"chips", {"Backups off", 3, true}}};
    // Health wins over status as long as it is a map. Inside it the fields fall back one by one:
    // kind 4 gives "good", title false gives "Oru Server", a list as line gives an empty text and
    // a string as chips gives no chips. Status supplies title and line but no kind, so those rows
    // stay "good".
    const CardCase cases[] = {
        {"full health",
         {{"health", health}, {"status", {{"title", "ignored"}}}},
         "attention",
         "Needs a look",
         "Backups are off.",
         {"Backups off", "3", "true"}},
        {"status only",
         {{"status", {{"title", "Starting"}, {"line", "One moment."}}}, {"phase", "ready"}},
         "good",
         "Starting",
         "One moment.",
         {}},
        {"neither", Value::object(), "good", "Oru Server", "", {}},
        {"not a map at all", Value("nonsense"), "good", "Oru Server", "", {}},
        {"wrong types",
         {{"health", {{"kind", 4}, {"title", false}, {"line", {1, 2}}, {"chips", "not a list"}}}},
         "good",
         "Oru Server",
         "",
         {}},
        {"health of the wrong type falls to status",
         {{"health", "x"}, {"status", {{"title", "Plain"}}}},
         "good",
         "Plain",
         "",
         {}},
        {"empty chips",
         {{"health", {{"kind", "offline"}, {"title", "Off"}, {"chips", Value::array()}}}},
         "offline",
         "Off",
         "",
         {}},
    };
    for (const CardCase& c : cases) {
        SCOPED_TRACE(c.what);
        // With showLine on, a missing line is an empty text. That differs from nullopt, which the
        // next test expects when the line is switched off.
        oru::StatusCard card(
            {.viewModel = c.viewModel, .titleSize = 19, .showChips = true, .showLine = true});
        EXPECT_EQ(card.dot()->kind(), c.kind);
        EXPECT_EQ(card.title(), c.title);
        EXPECT_EQ(card.line(), c.line);
        EXPECT_EQ(card.chips(), c.chips);
    }
}

TEST(StatusCard, OptionsDecideLineChipsAndTrailing)
{
    const Value vm{
        {"health", {{"kind", "good"}, {"title", "All good"}, {"line", "Quiet."}, {"chips", {"A"}}}}};
    // Made without a parent: the card takes it into its own widget tree, so it is deleted along
    // with the card and must not be deleted here.
    auto* trailing = new QLabel("Sign in…");
    oru::StatusCard card(
        {.viewModel = vm, .titleSize = 19, .trailing = trailing, .showChips = false, .showLine = false});
    // The view model does carry a line and a chip, so their absence comes from the two options
    // alone.
    EXPECT_EQ(card.line(), std::nullopt);
    EXPECT_TRUE(card.chips().isEmpty());
    EXPECT_TRUE(card.isAncestorOf(trailing));
    // The new view model replaces the old one whole. Were the two merged, the earlier health would
    // still win and the title would stay "All good".
    card.setViewModel({{"status", {{"title", "Signed out"}}}});
    EXPECT_EQ(card.title(), QString("Signed out"));
    EXPECT_TRUE(card.isAncestorOf(trailing)) << "the trailing view survives a redraw";
}

TEST(StatusDot, ColoursByKind)
{
    // Ring values are written as alpha, red, green, blue: 0x33 in front means 51 of 255, about 20%
    // opaque. The "anything" row shows that an unknown kind is coloured like "good".
    const struct {
        const char* kind;
        bool dark;
        QColor dot;
        quint32 ring;
    } cases[] = {
        {"attention", false, oru::Look(false).warn(), 0x33B7791F},
        {"attention", true, oru::Look(true).warn(), 0x33F2C46D},
        {"offline", false, oru::Look(false).idle(), 0x388A877F},
        {"offline", true, oru::Look(true).idle(), 0x389E9A93},
        {"good", false, oru::Look(false).ok(), 0x2E4B6B5A},
        {"anything", true, oru::Look(true).ok(), 0x33B3CCBE},
    };
    for (const auto& c : cases) {
        // The dot is given no theme of its own; it has to pick up light or dark from the window it
        // is put in.
        KitWindow win(c.dark);
        auto* dot = win.put(new oru::StatusDot(9, 4, c.kind));
        EXPECT_EQ(dot->dotColor(), c.dot) << c.kind;
        EXPECT_EQ(dot->ringColor().rgba(), c.ring) << c.kind;
        // The ring surrounds the dot on both sides: 9 + 2 × 4 = 17.
        EXPECT_EQ(dot->size(), QSize(17, 17));
    }
}

TEST(StatRow, TilesShareTheWidthEqually)
{
    KitWindow win;
    auto* row = win.put(new oru::StatRow(
        {Value{{"label", "A"}, {"value", "a very long value indeed"}}, Value{{"label", "B"}, {"value", 1}}}));
    win.show();
    // One pixel of slack, because a width need not divide evenly between the tiles.
    EXPECT_NEAR(row->tiles()[0]->width(), row->tiles()[1]->width(), 1);
}

TEST(StatRow, ALongChipNameIsShownWholeInANarrowTile)
{
    KitWindow win;
    // Three tiles share 360 pixels, so none gets more than about 120 and the long chip name has to
    // wrap.
    win.window->resize(360, 200);
    auto* row = win.put(
        new oru::StatRow({Value{{"label", "CPU"}, {"value", "12%"}, {"sub", "Stand-in Chip · 8-core"}},
                          Value{{"label", "Memory"}, {"value", "9.5 GB"}, {"sub", "of 16 GB"}},
                          Value{{"label", "Speed"}, {"value", "41"}, {"sub", "tok/s"}}}));
    win.show();
    // Lets pending layout and resize events run, so the widths and heights read below are the
    // final ones.
    QCoreApplication::processEvents();
    for (oru::OruText* t : row->tiles()[0]->findChildren<oru::OruText*>()) {
        if (!t->text().startsWith("Stand-in"))
            continue;
        // The lines may hold an invisible word joiner that keeps "8-core" whole; it draws nothing.
        EXPECT_EQ(t->linesAt(t->width()).join(' ').remove(' ').remove(QChar(0x2060)), t->text().remove(' '))
            << "not cut";
        // The check above covers how the text breaks at this width; this one makes sure the widget
        // is also tall enough to show those lines.
        EXPECT_GE(t->height(), t->heightForWidth(t->width()));
    }
}

TEST(StatRow, TextFormsAndOneAccessibleElementPerTile)
{
    oru::StatRow row({Value{{"label", "Requests"}, {"value", 42}, {"sub", "today"}},
                      Value{{"label", "Uptime"}, {"value", "3 d"}}, Value::object()});
    ASSERT_EQ(row.tiles().size(), 3);
    // The pattern is "label: value. sub". Missing parts turn into empty text while the punctuation
    // stays, hence the trailing space in "3 d. " and the bare ": . " for an empty map.
    EXPECT_EQ(row.tiles()[0]->accessibleName(), QString("Requests: 42. today"));
    EXPECT_EQ(row.tiles()[1]->accessibleName(), QString("Uptime: 3 d. "));
    EXPECT_EQ(row.tiles()[2]->accessibleName(), QString(": . "));
    for (oru::OruText* text : row.findChildren<oru::OruText*>())
        EXPECT_TRUE(text->accessibleName().isEmpty()) << "inner texts are hidden";
}

TEST(TodayCard, AgoWording)
{
    // Now is 15:30 UTC, which is 16:30 in Berlin, one hour ahead in mid-March before summer time
    // starts.
    oru::test::FakeClock clock(QDateTime(QDate(2026, 3, 14), QTime(15, 30), Qt::UTC),
                               QTimeZone("Europe/Berlin"));
    // Minutes are rounded down: 14:30:01Z is 59 min 59 s ago and reads "59 min", while one second
    // earlier makes a full hour and switches to the clock time. A time 30 seconds ahead counts as
    // "now", and a value that is no readable time gives an empty text.
    const struct {
        Value at;
        const char* shown;
    } cases[] = {
        {Value(), ""},
        {Value(12), ""},
        {Value("yesterday-ish"), ""},
        {Value("2026-03-14T15:30:30Z"), "now"},
        {Value("2026-03-14T15:29:30Z"), "now"},
        {Value("2026-03-14T15:25:00Z"), "5 min"},
        {Value("2026-03-14T14:30:01Z"), "59 min"},
        {Value("2026-03-14T14:30:00Z"), "3:30 PM"},  // shown in local time: 15:30 in Berlin
        {Value("2026-03-14T00:07:00"), "12:07 AM"},  // no offset: local wall-clock time
        {Value("2026-03-13T11:05:00Z"), "12:05 PM"}, // no date, however old
    };
    for (const auto& c : cases)
        EXPECT_EQ(oru::TodayCard::ago(c.at, clock), QString::fromUtf8(c.shown))
            << oru::toJsonBytes(c.at).constData();
}

TEST(TodayCard, EntriesRowsAndShowAll)
{
    oru::test::FakeClock clock;
    int showAll = 0;
    oru::TodayCard empty({.entries = {}, .onShowAll = [&] { ++showAll; }}, clock);
    EXPECT_EQ(shownTexts(&empty), QStringList({"Today", "Show all", "Nothing yet today."}));
    // The link exists because onShowAll was given; the second card below leaves it out and gets a
    // null pointer.
    ASSERT_NE(empty.showAllLink(), nullptr);
    EXPECT_EQ(empty.showAllLink()->label(), QString("Show all activity"));
    empty.showAllLink()->activate();
    EXPECT_EQ(showAll, 1);

    oru::TodayCard card(
        {.entries = {Value{{"type", "chat"}, {"who", "Maya"}}, Value{{"type", "dreaming"}}, Value::object()}},
        clock);
    EXPECT_EQ(card.showAllLink(), nullptr);
    EXPECT_EQ(card.rowCount(), 3);
    // After the heading come two texts per entry, six in all. Missing fields show as empty texts,
    // so even an empty map keeps its row.
    EXPECT_EQ(shownTexts(&card), QStringList({"Today", "Maya", "", "", "", "", ""}));
    QStringList tags;
    // The tags are found by their fixed size of 62 by 20, so a change of that size has to be made
    // here too. An entry without a type still has a tag, with an empty name.
    for (QWidget* w : card.findChildren<QWidget*>())
        if (w->size() == QSize(62, 20))
            tags << w->accessibleName();
    EXPECT_EQ(tags, QStringList({"chat", "dreaming", ""}));
}

TEST(TodayCard, TagsSayTheTypeAsTheActivityWindowDoes)
{
    oru::test::FakeClock clock;
    oru::TodayCard card(
        {.entries = {Value{{"type", "connections"}}, Value{{"type", "daydream"}}, Value{{"type", "memory"}}}},
        clock);
    QStringList tags;
    for (QWidget* w : card.findChildren<QWidget*>())
        if (w->size() == QSize(62, 20))
            tags << w->accessibleName();
    // Two types are shown under another word, "connections" as "families" and "daydream" as
    // "dreaming"; "memory" keeps its own.
    EXPECT_EQ(tags, QStringList({"families", "dreaming", "memory"}));
}

TEST(TodayCard, TagColoursByType)
{
    using oru::TodayCard;
    // The first colour of the pair is translucent (alpha 0x1F is 31 of 255, about 12%), the second
    // fully opaque.
    EXPECT_EQ(TodayCard::tagColors("chat", false).first.rgba(), 0x1FB2542Au);
    EXPECT_EQ(TodayCard::tagColors("chat", true).second.rgba(), 0xFFFFB58Au);
    EXPECT_EQ(TodayCard::tagColors("memory", false).second.rgba(), 0xFF2F4A3Cu);
    EXPECT_EQ(TodayCard::tagColors("memory", true).first.rgba(), 0x29B3CCBEu);
    EXPECT_EQ(TodayCard::tagColors("dreaming", false).first.rgba(), 0x248A6AB0u);
    EXPECT_EQ(TodayCard::tagColors("", true).second.rgba(), 0xFFE3D4F5u);
}

TEST(UpdateCard, WordingAndButtonFollowTheViewModel)
{
    int updates = 0, whatsNew = 0;
    oru::UpdateCard ready({.viewModel = {{"updateVersion", "2.14.0"}},
                           .onUpdate = [&] { ++updates; },
                           .badgeSize = 40,
                           .onWhatsNew = [&] { ++whatsNew; }});
    EXPECT_EQ(ready.versionLine(), QString("Version 2.14.0 is ready to install."));
    EXPECT_EQ(ready.button()->text(), QString("Update now"));
    ready.button()->activate();
    EXPECT_EQ(updates, 1);
    ASSERT_NE(ready.whatsNewLink(), nullptr);
    EXPECT_EQ(ready.whatsNewLink()->label(), QString("What’s new"));
    ready.whatsNewLink()->activate();
    EXPECT_EQ(whatsNew, 1);

    // Shares the updates counter with the card above, so the count must still be 1 after this
    // button is pressed.
    oru::UpdateCard updating({.viewModel = {{"updating", true}, {"updateVersion", 7}},
                              .onUpdate = [&] { ++updates; },
                              .badgeSize = 38});
    EXPECT_EQ(updating.versionLine(), QString("A new version is ready to install."))
        << "a number is no version";
    EXPECT_EQ(updating.button()->text(), QString("Updating…"));
    updating.button()->activate();
    EXPECT_EQ(updates, 1) << "pressing while updating does nothing";
    EXPECT_EQ(updating.whatsNewLink(), nullptr);

    oru::UpdateCard notQuite({.viewModel = {{"updating", "true"}}, .onUpdate = [] {}, .badgeSize = 38});
    EXPECT_EQ(notQuite.button()->text(), QString("Update now")) << "only exactly true counts";
}

// Puts an away row in a shown window and collects in sent what it reports through onChanged, so a
// test can check the values, their number and that nothing was sent.
class AwayRowTest : public ::testing::Test {
protected:
    oru::AwayRow* make(std::optional<bool> away)
    {
        auto* row =
            win.put(new oru::AwayRow({.away = away, .onChanged = [this](bool v) { sent.push_back(v); }}));
        win.show();
        return row;
    }
    // Returns void because ASSERT_NE requires it. A missing button ends only this helper; the test
    // itself runs on to its next check.
    void tap(QWidget* root, const QString& name)
    {
        auto* press = oru::test::findByName<oru::Press>(root, name);
        ASSERT_NE(press, nullptr) << name.toStdString();
        QTest::mouseClick(press, Qt::LeftButton, {}, QPoint(4, 4));
    }

    KitWindow win;
    std::vector<bool> sent;
};

// Notes every window shown while it lives, however briefly.
class WindowShows : public QObject {
public:
    // Installed on the application, the filter sees events for all widgets of the GUI thread,
    // including windows the test holds no pointer to.
    WindowShows() { qApp->installEventFilter(this); }
    ~WindowShows() override { qApp->removeEventFilter(this); }
    int count = 0;

protected:
    // Child widgets get Show events too, so only real windows count. Returning false lets the
    // event go on to its target.
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::Show)
            if (auto* w = qobject_cast<QWidget*>(watched); w && w->isWindow())
                ++count;
        return false;
    }
};

TEST(AwayRowWindows, BuildingOneOpensNoWindowOfItsOwn)
{
    // A stray window, even one gone a moment later, took the focus from the quick panel, which then hid.
    for (const std::optional<bool> away : {std::optional<bool>(true), std::optional<bool>(false)}) {
        // Must exist before the row, so that windows opened during construction are counted. The
        // row itself is never shown and adds nothing.
        WindowShows shows;
        oru::AwayRow row({.away = away});
        row.setAway(away);
        EXPECT_EQ(shows.count, 0);
    }
}

TEST_F(AwayRowTest, UnknownStateShowsNoSwitch)
{
    auto* row = make(std::nullopt);
    // The switch object exists even when the state is unknown; it is only hidden, so visibility is
    // tested and not the pointer.
    EXPECT_FALSE(row->switchControl()->isVisible());
    EXPECT_EQ(shownTexts(row), QStringList{"Away-from-home access"});
}

TEST_F(AwayRowTest, SwitchingOnAsksAtOnce)
{
    auto* row = make(false);
    QTest::mouseClick(row->switchControl(), Qt::LeftButton, {}, QPoint(5, 5));
    // Only switching off asks for confirmation; switching on reports true with the first click.
    EXPECT_EQ(sent, std::vector<bool>{true});
    EXPECT_FALSE(row->isConfirming());
}

TEST_F(AwayRowTest, SwitchingOffThenKeepItOnSendsNothing)
{
    auto* row = make(true);
    QTest::mouseClick(row->switchControl(), Qt::LeftButton, {}, QPoint(5, 5));
    EXPECT_TRUE(row->isConfirming());
    EXPECT_TRUE(sent.empty());
    EXPECT_TRUE(shownTexts(row).contains("Turn off away-from-home access?"));
    EXPECT_TRUE(row->switchControl()->value()) << "the switch shows the given value meanwhile";
    tap(row, "Keep it on");
    EXPECT_FALSE(row->isConfirming());
    EXPECT_TRUE(sent.empty());
}

TEST_F(AwayRowTest, SwitchingOffThenTurnOffSendsFalseOnce)
{
    auto* row = make(true);
    QTest::mouseClick(row->switchControl(), Qt::LeftButton, {}, QPoint(5, 5));
    row->setAway(true); // a refresh meanwhile keeps the question open
    EXPECT_TRUE(row->isConfirming());
    tap(row, "Turn off");
    // Comparing the whole list catches a second report as well as a wrong value.
    EXPECT_EQ(sent, std::vector<bool>{false});
    EXPECT_FALSE(row->isConfirming());
}

TEST(BigButton, AlwaysRunsItsActionAndSpeaksItsLabel)
{
    KitWindow win;
    int taps = 0;
    auto* button = win.put(
        new oru::BigButton({.label = "Connect a phone",
                            .onTap = [&] { ++taps; },
                            .accent = true,
                            .icon = new oru::OruIcon(oru::OruIcons::qr(), 20, oru::ColorRole::OnAccent),
                            .height = 64,
                            .horizontal = false}));
    win.show();
    EXPECT_EQ(button->height(), 64);
    EXPECT_TRUE(button->isAccent());
    QTest::mouseClick(button, Qt::LeftButton, {}, QPoint(10, 10));
    EXPECT_EQ(taps, 1);
    // Searching by the label finds the button itself: BigButton is a Press, not a wrapper around
    // one, and its accessible name is its label.
    EXPECT_EQ(oru::test::findByName<oru::Press>(win.window.get(), "Connect a phone"), button);
}

TEST(ReadOnlyLine, TitleAndValue)
{
    oru::ReadOnlyLine line("Away-from-home access", "On");
    EXPECT_EQ(shownTexts(&line), QStringList({"Away-from-home access", "On"}));
}

} // namespace
