/*
 * Exercises the settings rows, buttons and headers as a user meets them: build a widget from named
 * arguments, show it in a KitWindow, click it with QTest, then read callbacks, visible texts,
 * opacity and geometry. Controls are often found by name, so the names are part of what is tested.
 * A few tests build the widget on the stack without a window, where contents fixed at construction
 * are enough. A missing callback or value is a case of its own, and the controls do not all treat
 * it alike.
 */
#include "app/shell/controls/accent_button.h"
#include "app/shell/controls/loader.h"
#include "app/shell/controls/oru_switch.h"
#include "app/shell/controls/soft_button.h"
#include "app/shell/layout/opacity.h"
#include "app/shell/look/oru_icons.h"
#include "app/shell/rows/nav_row.h"
#include "app/shell/rows/settings_rows.h"
#include "app/shell/rows/sub_page_header.h"
#include "shell/kit_fixture.h"

#include <QLabel>
#include <gtest/gtest.h>

namespace {

using oru::test::KitWindow;
using oru::test::shownTexts;

// A row built without a value has no switch at all, yet its slot keeps 38 by 22, so the text
// beside it need not move when a switch fills the place.
TEST(SwitchRow, UnknownValueKeepsTheSwitchSpace)
{
    KitWindow win;
    auto* row = win.put(new oru::SwitchRow({.title = "Nightly backups", .subtitle = "Every night at 3 AM."}));
    win.show();
    EXPECT_EQ(row->switchControl(), nullptr);
    EXPECT_EQ(row->switchSlot()->size(), QSize(38, 22));
    EXPECT_EQ(shownTexts(row), QStringList({"Nightly backups", "Every night at 3 AM."}));
}

TEST(SwitchRow, WithoutCallbackTheSwitchIsHalfOpaqueAndInert)
{
    KitWindow win;
    auto* row = win.put(new oru::SwitchRow({.title = "Dream mode", .value = true}));
    win.show();
    ASSERT_NE(row->switchControl(), nullptr);
    EXPECT_DOUBLE_EQ(oru::widgetOpacity(row->switchControl()), 0.5);
    // The click must leave the value true; half opacity alone would not prove that the switch is
    // inert.
    QTest::mouseClick(row->switchControl(), Qt::LeftButton, {}, QPoint(5, 5));
    EXPECT_TRUE(row->switchControl()->value());
}

TEST(SwitchRow, TapAsksForTheOppositeAndInfoHasItsOwnLabel)
{
    KitWindow win;
    // Collects the calls in a list, so a callback fired twice for one click fails as surely as one
    // with the wrong value.
    std::vector<bool> asked;
    int infos = 0;
    auto* row = win.put(new oru::SwitchRow({.title = "Offline mode",
                                            .value = false,
                                            .onChanged = [&](bool v) { asked.push_back(v); },
                                            .onInfo = [&] { ++infos; }}));
    win.show();
    EXPECT_DOUBLE_EQ(oru::widgetOpacity(row->switchControl()), 1.0);
    // The switch is off, so the callback must receive true, the value wanted and not the present
    // one.
    QTest::mouseClick(row->switchControl(), Qt::LeftButton, {}, QPoint(5, 5));
    EXPECT_EQ(asked, std::vector<bool>{true});
    auto* info = oru::test::findByName<oru::Press>(row, "About Offline mode");
    ASSERT_NE(info, nullptr);
    QTest::mouseClick(info, Qt::LeftButton, {}, QPoint(3, 3));
    EXPECT_EQ(infos, 1);
    EXPECT_EQ(row->switchControl()->accessibleName(), QString("Offline mode"));
}

TEST(SoftButton, BusyShowsTheSpinnerAtFullOpacityAndIgnoresTaps)
{
    KitWindow win;
    int taps = 0;
    auto* button =
        win.put(new oru::SoftButton({.label = "Save report", .onTap = [&] { ++taps; }, .busy = true}));
    win.show();
    // Busy is not the same as disabled: taps are ignored, but the dimming of a button without an
    // action must not apply, or the spinner would fade too.
    EXPECT_DOUBLE_EQ(oru::widgetOpacity(button), 1.0);
    EXPECT_TRUE(button->findChild<oru::OruSpinner*>()->isVisible());
    EXPECT_TRUE(shownTexts(button).isEmpty());
    QTest::mouseClick(button, Qt::LeftButton, {}, QPoint(5, 5));
    EXPECT_EQ(taps, 0);
    // The action given at construction survives the busy time, so the next tap counts.
    button->setBusy(false);
    QTest::mouseClick(button, Qt::LeftButton, {}, QPoint(5, 5));
    EXPECT_EQ(taps, 1);
    EXPECT_EQ(shownTexts(button), QStringList{"Save report"});
    EXPECT_EQ(button->height(), 32);
}

TEST(SoftButton, WithoutActionHalfOpacity)
{
    KitWindow win;
    auto* button = win.put(new oru::SoftButton({.label = "Export", .height = 36}));
    win.show();
    EXPECT_DOUBLE_EQ(oru::widgetOpacity(button), 0.5);
    EXPECT_EQ(button->height(), 36);
    // The search by label must land on the button itself and not on something inside it.
    EXPECT_EQ(oru::test::findByName<oru::Press>(win.window.get(), "Export"), button);
}

// Unlike SoftButton, this one keeps full opacity without an action, so hasAction() is what tells
// the two states apart. The click only has to pass without effect.
TEST(AccentButton, WithoutActionLooksTheSameAndDoesNothing)
{
    KitWindow win;
    auto* button = win.put(new oru::AccentButton({.label = "Update now", .height = 30, .id = "update-now"}));
    win.show();
    EXPECT_DOUBLE_EQ(oru::widgetOpacity(button), 1.0);
    EXPECT_FALSE(button->hasAction());
    QTest::mouseClick(button, Qt::LeftButton, {}, QPoint(5, 5));
    EXPECT_EQ(button->objectName(), QString("update-now"));
    EXPECT_EQ(button->height(), 30);
}

TEST(Group, DividersGoBetweenNeighbours)
{
    const struct {
        int children;
        int dividers;
    } cases[] = {{1, 0}, {2, 1}, {3, 2}};
    for (const auto& c : cases) {
        std::vector<QWidget*> rows;
        for (int i = 0; i < c.children; ++i)
            rows.push_back(new QLabel(QString::number(i)));
        oru::Group group(rows, false);
        EXPECT_EQ(group.dividerCount(), c.dividers);
        // Counts the real Hairline children as well, so the group's own count cannot drift from
        // what it built.
        EXPECT_EQ(group.findChildren<oru::Hairline*>().size(), c.dividers);
    }
}

// The icon tells whether a row leaves the app or goes deeper into it, and its size changes with
// it: 12 for the outward arrow, 14 for the chevron.
TEST(NavRow, IconShowsWhereItLeads)
{
    oru::NavRow external({.title = "Privacy policy", .onTap = [] {}, .external = true});
    EXPECT_EQ(external.icon()->svg(), oru::OruIcons::popOut());
    EXPECT_EQ(external.icon()->iconSize(), 12);
    oru::NavRow inner({.title = "Updates", .onTap = [] {}});
    EXPECT_EQ(inner.icon()->svg(), oru::OruIcons::chevronRight());
    EXPECT_EQ(inner.icon()->iconSize(), 14);
}

TEST(NavRow, LongValueIsCutAndTheTitleKeepsItsHalf)
{
    KitWindow win;
    int taps = 0;
    auto* row =
        win.put(new oru::NavRow({.title = "Updates",
                                 .value = "Version 2.14.0 (build 4411) on the beta channel, ready to go",
                                 .onTap = [&] { ++taps; }}));
    win.window->resize(360, 300);
    win.show();
    // What title and value share once the 8 px gap and the 14 px chevron are taken off.
    const int free = row->width() - 8 - 14;
    EXPECT_EQ(row->titleText()->width(), free / 2);
    // Halving rounds down, so an odd pixel goes to the value: 301 gives the title 150 and the
    // value at most 151. The cut text may end up narrower than its share.
    EXPECT_LE(row->valueText()->width(), free - free / 2);
    const QStringList shown = row->valueText()->linesAt(row->valueText()->width());
    // Must hold before shown[0] is read.
    ASSERT_EQ(shown.size(), 1);
    EXPECT_TRUE(shown[0].endsWith(QChar(0x2026)));
    QTest::mouseClick(row, Qt::LeftButton, {}, QPoint(5, 5));
    EXPECT_EQ(taps, 1);
    // The row's label is the title alone, without the value.
    EXPECT_EQ(row->label(), QString("Updates"));
}

TEST(NavRow, ShortValueLeavesTheRestEmpty)
{
    KitWindow win;
    auto* row = win.put(new oru::NavRow({.title = "Appearance", .value = "Dark", .onTap = [] {}}));
    win.window->resize(360, 300);
    win.show();
    EXPECT_LT(row->valueText()->width(), 60);
    // QRect::right() is the last pixel inside the rectangle, hence the 1 before the gap of 8.
    EXPECT_EQ(row->icon()->geometry().left(), row->valueText()->geometry().right() + 1 + 8)
        << "the icon follows the value directly";
    // Mapped into the row, since the icon's own geometry is relative to its direct parent. The
    // point lies one past the icon's last pixel.
    const int iconRight = row->icon()->mapTo(row, QPoint(row->icon()->width(), 0)).x();
    EXPECT_GE(iconRight, row->width() - 20) << "value and icon sit at the right edge, not mid-row";
}

TEST(SubPageHeader, BackLinkTitleAndSubtitle)
{
    KitWindow win;
    int backs = 0;
    auto* header = win.put(new oru::SubPageHeader({.backTo = "Settings",
                                                   .onBack = [&] { ++backs; },
                                                   .title = "Updates",
                                                   .subtitle = "Keep Oru current."}));
    win.show();
    // The link is named "Back to Settings" although its visible text is just "Settings", as the
    // list of texts below shows.
    auto* back = oru::test::findByName<oru::Press>(header, "Back to Settings");
    ASSERT_NE(back, nullptr);
    QTest::mouseClick(back, Qt::LeftButton, {}, QPoint(3, 3));
    EXPECT_EQ(backs, 1);
    EXPECT_EQ(shownTexts(header), QStringList({"Settings", "Updates", "Keep Oru current."}));
}

TEST(SectionLabel, CaptionWithTrailingText)
{
    oru::SectionLabel label("DEVICES", QString("3 paired"));
    EXPECT_EQ(shownTexts(&label), QStringList({"DEVICES", "3 paired"}));
    // Left, top, right, bottom: the larger last margin sets the caption off from what follows.
    EXPECT_EQ(label.layout()->contentsMargins(), QMargins(4, 4, 4, 8));
}

} // namespace
