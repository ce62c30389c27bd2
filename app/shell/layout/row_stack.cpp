#include "row_stack.h"

#include <QWidget>
#include <algorithm>

namespace oru {

bool RowStack::stackedHeights(int width, int height, std::vector<int>& heights, std::vector<int>& gaps) const
{
    const int gap = spacing();
    if (gap < 0 || direction() != QBoxLayout::TopToBottom || alignment() != Qt::Alignment())
        return false;
    const int n = count();
    heights.assign(size_t(n), 0);
    gaps.assign(size_t(n), 0);
    int total = 0;
    int previousShown = -1;
    for (int i = 0; i < n; ++i) {
        // A stretching item is given its smallest size first and shares the rest: as a plain column.
        if (stretch(i) > 0)
            return false;
        QLayoutItem* item = itemAt(i);
        const bool empty = item->isEmpty();
        // A hidden widget takes no room; an empty spacer takes its own.
        if (empty && item->widget())
            continue;
        int h = item->sizeHint().height();
        if (item->hasHeightForWidth()) {
            const int w = std::clamp(width, item->minimumSize().width(), item->maximumSize().width());
            h = item->heightForWidth(w);
        }
        if (!empty) {
            if (previousShown >= 0) {
                gaps[size_t(previousShown)] = gap;
                total += gap;
            }
            previousShown = i;
        }
        heights[size_t(i)] = h;
        total += h;
    }
    return total == height;
}

void RowStack::setGeometry(const QRect& rect)
{
    const QRect inner = rect.marginsRemoved(contentsMargins());
    std::vector<int> heights;
    std::vector<int> gaps;
    if (!stackedHeights(inner.width(), inner.height(), heights, gaps)) {
        QVBoxLayout::setGeometry(rect);
        return;
    }
    // What a plain column gives when each item gets just what it asks for.
    QLayout::setGeometry(rect);
    int y = inner.top();
    for (int i = 0; i < count(); ++i) {
        itemAt(i)->setGeometry(QRect(inner.left(), y, inner.width(), heights[size_t(i)]));
        y += heights[size_t(i)] + gaps[size_t(i)];
    }
}

} // namespace oru
