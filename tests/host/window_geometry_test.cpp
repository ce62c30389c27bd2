#include "host/window_geometry.h"

#include <gtest/gtest.h>

namespace {

using oru::host::phaseGeometry;
using oru::host::popoutLefts;
using oru::host::quickPanelPosition;

const QRect kScreen(0, 25, 1440, 875); // visible frame below a 25-point bar

struct PhaseGeometryCase {
    const char* label;
    QRect old;
    QSize size;
    std::optional<QRect> visible;
    QRect expected;
};

class PhaseGeometry : public ::testing::TestWithParam<PhaseGeometryCase> {};

TEST_P(PhaseGeometry, KeepsTopAndCentreInsideTheVisibleFrame)
{
    const auto& c = GetParam();
    EXPECT_EQ(phaseGeometry(c.old, c.size, c.visible), c.expected) << c.label;
}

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
    std::vector<int> lefts;
};

class PopoutPlacement : public ::testing::TestWithParam<PopoutPlacementCase> {};

TEST_P(PopoutPlacement, RightThenLeftThenRightPastTheEdge)
{
    const auto& c = GetParam();
    EXPECT_EQ(popoutLefts(c.main, c.visible, c.widths), c.lefts) << c.label;
}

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

TEST(QuickPanelPosition, CentredUnderTheAnchorAndKeptInsideTheFrame)
{
    const QSize panel(360, 300);
    EXPECT_EQ(quickPanelPosition(QRect(700, 0, 24, 24), panel, kScreen), QPoint(532, 30));
    EXPECT_EQ(quickPanelPosition(QRect(1420, 0, 20, 24), panel, kScreen), QPoint(1440 - 368, 30));
    EXPECT_EQ(quickPanelPosition(QRect(0, 0, 20, 24), panel, kScreen), QPoint(8, 30));
    // A tray at the bottom of the screen opens the panel upwards.
    EXPECT_EQ(quickPanelPosition(QRect(700, 876, 24, 24), panel, kScreen), QPoint(532, 876 - 6 - 300));
}

} // namespace
