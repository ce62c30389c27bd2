#pragma once

#include <QRect>
#include <QSize>
#include <optional>
#include <vector>

namespace oru::host {

// Content height of the main window for a window phase; the width is always 440.
int phaseContentHeight(const QString& phase);
inline constexpr int kMainWidth = 440;
inline constexpr int kPopoutWidth = 440;
inline constexpr int kPopoutHeight = 760;
inline constexpr int kQuickWidth = 360;
inline constexpr int kPopoutGap = 24;

// The main window's new geometry for `size`: top edge and horizontal centre kept, then kept inside the
// visible frame (the right edge wins over the left, the top edge over the bottom). No frame: no clamping.
QRect phaseGeometry(const QRect& old, const QSize& size, const std::optional<QRect>& visible);

// Left edges of the pop-out windows, in the order of their kinds sorted as text: right of the main window
// while they fit, else left of it, else on the right past the screen's edge. Their tops are the main's top.
std::vector<int> popoutLefts(const QRect& main, const std::optional<QRect>& visible,
                             const std::vector<int>& widths);

// One screen: its whole area and the part that the desktop's own panels leave free.
struct ScreenArea {
    QRect geometry;
    QRect available;
};

// Top-left corner of the quick panel for a tray item at `item` (global coordinates): on the screen that
// holds the item, centred under it with its top 6 points below it, or above it when the item sits in the
// lower half of that screen (a bottom panel); kept 8 points inside the free area horizontally and inside
// it vertically. No screen at all: no clamping.
QPoint quickPanelPosition(const QRect& item, const QSize& panel, const std::vector<ScreenArea>& screens);

} // namespace oru::host
