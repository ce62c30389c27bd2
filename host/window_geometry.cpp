/*
 * Works out window sizes and positions as plain arithmetic on rectangles, with no window touched
 * and no state kept. Where a position has limits on both sides, the limit applied last wins when
 * the window is larger than the space.
 */
#include "window_geometry.h"

#include <QString>
#include <algorithm>

namespace oru::host {

int phaseContentHeight(const QString& phase)
{
    if (phase == QLatin1String("panel"))
        return 760;
    if (phase == QLatin1String("setup"))
        return 720;
    return 580;
}

QRect phaseGeometry(const QRect& old, const QSize& size, const std::optional<QRect>& visible)
{
    // The centre is what stays put: an old window at x 100 and 440 wide has its centre at 320, so
    // a new width of 360 gives x 140.
    const int centre = old.x() + old.width() / 2;
    int x = centre - size.width() / 2;
    int top = old.y();
    if (visible) {
        x = std::max(x, visible->x());
        x = std::min(x, visible->x() + visible->width() - size.width());
        const int bottom = visible->y() + visible->height();
        // With a visible frame from 0 to 800 and an old top of 200, a height of 760 moves the top
        // up to 40; a height of 900 gives -100, which the next check brings back to 0.
        if (top + size.height() > bottom)
            top = bottom - size.height();
        if (top < visible->y())
            top = visible->y();
    }
    return QRect(QPoint(x, top), size);
}

std::vector<int> popoutLefts(const QRect& main, const std::optional<QRect>& visible,
                             const std::vector<int>& widths)
{
    std::vector<int> lefts;
    int right = main.x() + main.width() + kPopoutGap;
    int left = main.x() - kPopoutGap;
    // Each side keeps its own next free edge. For a main window at x 500, 440 wide, a frame from 0
    // to 1920 and four widths of 440, the lefts are 964, 1428, 36 and 1892: the third no longer
    // fits on the right, the fourth on neither side.
    for (const int w : widths) {
        if (!visible || visible->x() + visible->width() >= right + w) {
            lefts.push_back(right);
            right += w + kPopoutGap;
        } else if (left - w >= visible->x()) {
            lefts.push_back(left - w);
            left -= w + kPopoutGap;
        } else {
            lefts.push_back(right);
            right += w + kPopoutGap;
        }
    }
    return lefts;
}

QPoint quickPanelPosition(const QRect& item, const QSize& panel, const std::vector<ScreenArea>& screens)
{
    const QPoint centre(item.x() + item.width() / 2, item.y() + item.height() / 2);
    const ScreenArea* screen = nullptr;
    // The item lies in a desktop panel, outside the free area: the whole screen decides which one holds it.
    for (const ScreenArea& s : screens) {
        if (s.geometry.contains(centre)) {
            screen = &s;
            break;
        }
    }
    if (!screen) {
        // An item reported just off every screen: the nearest one.
        qint64 best = -1;
        for (const ScreenArea& s : screens) {
            const QPoint d = s.geometry.center() - centre;
            const qint64 distance = qint64(d.x()) * d.x() + qint64(d.y()) * d.y();
            // A negative best means nothing is measured yet, so the first screen is always taken;
            // on a tie the earlier one stays.
            if (best < 0 || distance < best) {
                best = distance;
                screen = &s;
            }
        }
    }

    int x = centre.x() - panel.width() / 2;
    // QRect's bottom is the last row inside it, hence the 1: an item at y 0, 24 high, has bottom
    // 23 and puts the panel at 30.
    int y = item.bottom() + 1 + 6;
    if (!screen)
        return {x, y};
    const QRect& free = screen->available;
    if (centre.y() > screen->geometry.center().y())
        y = item.top() - 6 - panel.height();
    x = std::max(x, free.left() + 8);
    // The right limit last: on a very narrow screen the panel sits at it.
    x = std::min(x, free.right() + 1 - panel.width() - 8);
    y = std::min(y, free.bottom() + 1 - panel.height());
    y = std::max(y, free.top());
    return {x, y};
}

} // namespace oru::host
