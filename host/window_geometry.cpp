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
    const int centre = old.x() + old.width() / 2;
    int x = centre - size.width() / 2;
    int top = old.y();
    if (visible) {
        x = std::max(x, visible->x());
        x = std::min(x, visible->x() + visible->width() - size.width());
        const int bottom = visible->y() + visible->height();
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

QPoint quickPanelPosition(const QRect& anchor, const QSize& panel, const std::optional<QRect>& visible)
{
    int x = anchor.x() + anchor.width() / 2 - panel.width() / 2;
    int y = anchor.y() + anchor.height() + 6;
    if (visible) {
        x = std::max(x, visible->x() + 8);
        x = std::min(x, visible->x() + visible->width() - panel.width() - 8);
        // A panel at the bottom of the screen opens upwards.
        if (y + panel.height() > visible->y() + visible->height())
            y = anchor.y() - 6 - panel.height();
    }
    return {x, y};
}

} // namespace oru::host
