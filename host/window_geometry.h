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

// Top-left corner of the quick panel: centred under the anchor (the tray icon, or the pointer), 6 points
// below it (above it when there is no room below), kept 8 points inside the visible frame horizontally.
QPoint quickPanelPosition(const QRect& anchor, const QSize& panel, const std::optional<QRect>& visible);

} // namespace oru::host
