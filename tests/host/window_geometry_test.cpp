/*
 * Checks window placement as pure arithmetic on rectangles, so no window or display is opened.
 * Three functions are covered: phaseGeometry resizes a window in place, popoutLefts lines windows
 * up beside a main one, and quickPanelPosition puts a panel by a tray item. Each has a table of
 * cases run through a parameterised test that compares whole results exactly; popoutLefts also has
 * a plain test for rows of windows. Much of the tables is about which limit wins when a window
 * can't satisfy them all, so a change to the order of clamping shows up here.
 */
#include "host/window_geometry.h"

#include <gtest/gtest.h>

namespace {

using oru::host::phaseGeometry;
using oru::host::popoutLefts;
using oru::host::quickPanelPosition;

// The frame spans x 0 to 1440 and y 25 to 900. The expected values use these sums of origin and
// size; QRect::right() and bottom() return one less.
const QRect kScreen(0, 25, 1440, 875); // visible frame below a 25-point bar

struct PhaseGeometryCase {
    const char* label;
    QRect old;
    QSize size;
    // Empty means no screen is known, and then the result is not clamped.
    std::optional<QRect> visible;
    // Its size is the requested one in every case, even when that is larger than the frame:
    // clamping moves the window and never shrinks it.
    QRect expected;
};

class PhaseGeometry : public ::testing::TestWithParam<PhaseGeometryCase> {};

TEST_P(PhaseGeometry, KeepsTopAndCentreInsideTheVisibleFrame)
{
    const auto& c = GetParam();
    EXPECT_EQ(phaseGeometry(c.old, c.size, c.visible), c.expected) << c.label;
}

// Bottom limit: 900 - 760 = 140, so a window at 300 moves up to 140. At 1000 tall the same sum
// gives -100, and the frame's top, 25, wins. Sideways it is the other way round: in a frame 300
// wide the right limit gives 300 - 440 = -140, and that wins over the left edge at 0.
INSTANTIATE_TEST_SUITE_P(
    Table, PhaseGeometry,
    ::testing::Values(PhaseGeometryCase{"grows downwards", QRect(500, 100, 440, 580), QSize(440, 760),
                                        kScreen, QRect(500, 100, 440, 760)},
                      PhaseGeometryCase{"near the bottom moves up", QRect(500, 300, 440, 580),
                                        QSize(440, 760), kScreen, QRect(500, 140, 440, 760)},
                      PhaseGeometryCase{"taller than the frame: top wins", QRect(500, 100, 440, 580),
                                        QSize(440, 1000), kScreen, QRect(500, 25, 440, 1000)},
                      PhaseGeometryCase{"off the left edge", QRect(-100, 100, 440, 580), QSize(440, 720),
                                        kScreen, QRect(0, 100, 440, 720)},
                      PhaseGeometryCase{"off the right edge", QRect(1200, 100, 440, 580), QSize(440, 720),
                                        kScreen, QRect(1000, 100, 440, 720)},
                      PhaseGeometryCase{"narrow frame: right edge wins", QRect(0, 100, 440, 580),
                                        QSize(440, 580), QRect(0, 0, 300, 900), QRect(-140, 100, 440, 580)},
                      PhaseGeometryCase{"no screen: no clamping", QRect(1200, 800, 440, 580), QSize(440, 760),
                                        std::nullopt, QRect(1200, 800, 440, 760)}));

TEST(PopoutLayout, RightWhileThereIsRoomThenLeftThenRightPastTheEdge)
{
    const std::vector<int> two{440, 440};
    // The first starts at 100 + 440 + 24 = 564 and the second at 564 + 440 + 24 = 1028. The second
    // ends at 1468, past 1440, but left of the main window it would start at 100 - 24 - 440 =
    // -364, so it stays on the right.
    EXPECT_EQ(popoutLefts(QRect(100, 100, 440, 760), kScreen, two), (std::vector<int>{564, 1028}));
    // Room on the right for one only: the second goes left of the main window.
    EXPECT_EQ(popoutLefts(QRect(520, 100, 440, 760), kScreen, two), (std::vector<int>{984, 56}));
    // Room on neither side for the second: right of the first, past the screen edge.
    EXPECT_EQ(popoutLefts(QRect(300, 100, 440, 760), QRect(0, 0, 1250, 900), two),
              (std::vector<int>{764, 1228}));
    // Main window close to the right edge: left of it.
    EXPECT_EQ(popoutLefts(QRect(980, 100, 440, 760), kScreen, {440}), (std::vector<int>{516}));
}

struct PopoutPlacementCase {
    const char* label;
    QRect main;
    std::optional<QRect> visible;
    std::vector<int> widths;
    // One left edge for each width, in the same order; no widths give an empty list.
    std::vector<int> lefts;
};

class PopoutPlacement : public ::testing::TestWithParam<PopoutPlacementCase> {};

TEST_P(PopoutPlacement, RightThenLeftThenRightPastTheEdge)
{
    const auto& c = GetParam();
    EXPECT_EQ(popoutLefts(c.main, c.visible, c.widths), c.lefts) << c.label;
}

// The pair 536 and 537 pins the boundary: 536 + 440 + 24 + 440 is exactly 1440 and still fits,
// while one point more sends the window left, to 537 - 24 - 440 = 73.
INSTANTIATE_TEST_SUITE_P(
    Table, PopoutPlacement,
    ::testing::Values(
        PopoutPlacementCase{"none open", QRect(100, 100, 440, 760), kScreen, {}, {}},
        PopoutPlacementCase{
            "room on the right: 24 right of the main", QRect(100, 100, 440, 760), kScreen, {440}, {564}},
        PopoutPlacementCase{"exactly fits on the right", QRect(536, 100, 440, 760), kScreen, {440}, {1000}},
        PopoutPlacementCase{"one point short: to the left", QRect(537, 100, 440, 760), kScreen, {440}, {73}},
        PopoutPlacementCase{"room on neither side: right, past the edge",
                            QRect(300, 100, 440, 760),
                            QRect(0, 0, 1000, 900),
                            {440},
                            {764}},
        PopoutPlacementCase{
            "second goes left of the main", QRect(520, 100, 440, 760), kScreen, {440, 440}, {984, 56}},
        PopoutPlacementCase{
            "no screen: always right", QRect(5000, 0, 440, 760), std::nullopt, {440, 440}, {5464, 5928}}));

struct QuickPlacementCase {
    const char* what;
    QRect item;
    // The order matters to no expected value here: the item's place picks the screen, and an empty
    // list means no clamping.
    std::vector<oru::host::ScreenArea> screens;
    QPoint expected;
};

class QuickPlacement : public ::testing::TestWithParam<QuickPlacementCase> {};

TEST_P(QuickPlacement, UnderOrAboveTheItemInsideItsScreen)
{
    const QuickPlacementCase& c = GetParam();
    // The panel's size is fixed at 360 x 300, so the tables' 368 is its width plus the 8 points
    // kept from the frame's side.
    EXPECT_EQ(quickPanelPosition(c.item, QSize(360, 300), c.screens), c.expected) << c.what;
}

// A 1440 x 900 screen with a 25-point panel at the top, or at the bottom, or a 48-point one at the left.
const oru::host::ScreenArea kTopBar{QRect(0, 0, 1440, 900), QRect(0, 25, 1440, 875)};
// Below an item at 876 the panel would start at 876 + 24 + 6 = 906, already under this frame's end
// at 875, so it has to open above.
const oru::host::ScreenArea kBottomBar{QRect(0, 0, 1440, 900), QRect(0, 0, 1440, 875)};
// The frame starts at x 48, so the leftmost place for the panel is 48 + 8 = 56.
const oru::host::ScreenArea kLeftBar{QRect(0, 0, 1440, 900), QRect(48, 0, 1392, 900)};
// A second screen to the right, 1920 x 1080, its panel at the top.
const oru::host::ScreenArea kRightScreen{QRect(1440, 0, 1920, 1080), QRect(1440, 30, 1920, 1050)};

// Centring on the first item: 700 + 12 - 180 = 532. An item at 1400 would give 1232, which is cut
// to 1440 - 368 = 1072 although a second screen continues to the right: the panel stays on its
// item's screen. On the 300-point screen the right limit, -68, wins over the left one, 8.
INSTANTIATE_TEST_SUITE_P(
    Table, QuickPlacement,
    ::testing::Values(
        QuickPlacementCase{
            "top panel: centred, 6 under the item", QRect(700, 0, 24, 24), {kTopBar}, {532, 30}},
        QuickPlacementCase{
            "near the right end: 8 inside", QRect(1420, 0, 20, 24), {kTopBar}, {1440 - 368, 30}},
        QuickPlacementCase{"near the left end: 8 inside", QRect(0, 0, 20, 24), {kTopBar}, {8, 30}},
        QuickPlacementCase{"bottom panel: opens above the item",
                           QRect(700, 876, 24, 24),
                           {kBottomBar},
                           {532, 876 - 6 - 300}},
        QuickPlacementCase{
            "bottom panel at the right edge", QRect(1416, 876, 24, 24), {kBottomBar}, {1072, 570}},
        QuickPlacementCase{
            "left panel: beside it, not under it", QRect(12, 100, 24, 24), {kLeftBar}, {56, 130}},
        QuickPlacementCase{
            "left panel, item low down: above it", QRect(12, 860, 24, 24), {kLeftBar}, {56, 860 - 6 - 300}},
        QuickPlacementCase{"second screen holds the item",
                           QRect(3300, 3, 24, 24),
                           {kTopBar, kRightScreen},
                           {3360 - 368, 33}},
        QuickPlacementCase{
            "first screen of two", QRect(1400, 0, 24, 24), {kTopBar, kRightScreen}, {1440 - 368, 30}},
        QuickPlacementCase{"item just off the screens: the nearest",
                           QRect(3400, 3, 24, 24),
                           {kTopBar, kRightScreen},
                           {2992, 33}},
        QuickPlacementCase{"narrow screen: the right limit wins",
                           QRect(100, 0, 24, 24),
                           {oru::host::ScreenArea{QRect(0, 0, 300, 600), QRect(0, 25, 300, 575)}},
                           {300 - 368, 30}},
        QuickPlacementCase{"no screen: no clamping", QRect(-100, 0, 24, 24), {}, {-268, 30}}));

} // namespace
