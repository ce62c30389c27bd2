/*
 * Places items in order and starts a new row when the next one would cross the right edge. One
 * routine both measures and places: asking for a height runs it without touching the items, and
 * setting the geometry runs it again and applies the rectangles, so both follow the same wrapping
 * rules. Empty items are skipped in every calculation.
 */
#include "flow_layout.h"

#include <QWidget>

namespace oru {

FlowLayout::FlowLayout(QWidget* parent, int spacing) : QLayout(parent), m_gap(spacing)
{
    setContentsMargins(0, 0, 0, 0);
}

FlowLayout::~FlowLayout()
{
    // The layout owns its items; takeAt() returns null once the list is empty, which ends the
    // loop.
    while (QLayoutItem* item = takeAt(0))
        delete item;
}

void FlowLayout::addItem(QLayoutItem* item)
{
    m_items.append(item);
}

QLayoutItem* FlowLayout::itemAt(int index) const
{
    // Qt walks a layout by index until it gets null, so an index past the end is a normal call.
    return index >= 0 && index < m_items.size() ? m_items[index] : nullptr;
}

QLayoutItem* FlowLayout::takeAt(int index)
{
    return index >= 0 && index < m_items.size() ? m_items.takeAt(index) : nullptr;
}

QSize FlowLayout::sizeHint() const
{
    // The preferred size is a single row: widths of 50 and 70 with a gap of 6 ask for 126.
    int w = 0, h = 0;
    bool first = true;
    for (QLayoutItem* item : m_items) {
        if (item->isEmpty())
            continue;
        w += item->sizeHint().width() + (first ? 0 : m_gap);
        h = std::max(h, item->sizeHint().height());
        first = false;
    }
    return margined(QSize(w, h));
}

QSize FlowLayout::minimumSize() const
{
    // The widest item whole: a narrower row would cut it.
    QSize size(0, 0);
    for (QLayoutItem* item : m_items)
        if (!item->isEmpty())
            size = size.expandedTo(item->minimumSize());
    return margined(size);
}

int FlowLayout::heightForWidth(int width) const
{
    const QMargins m = contentsMargins();
    // The height of 0 does no harm, as arrange() reads only the position and width of the
    // rectangle.
    return arrange(QRect(0, 0, width, 0).marginsRemoved(m), false) + m.top() + m.bottom();
}

void FlowLayout::setGeometry(const QRect& rect)
{
    QLayout::setGeometry(rect);
    arrange(rect.marginsRemoved(contentsMargins()), true);
}

QSize FlowLayout::margined(QSize size) const
{
    const QMargins m = contentsMargins();
    return size + QSize(m.left() + m.right(), m.top() + m.bottom());
}

int FlowLayout::arrange(const QRect& rect, bool apply) const
{
    int x = rect.x(), y = rect.y(), lineHeight = 0;
    for (QLayoutItem* item : m_items) {
        // A hidden item takes no room, or it would leave a gap or a row nobody sees.
        if (item->isEmpty())
            continue;
        const QSize hint = item->sizeHint();
        // Narrowed to the row, never below what the item needs: a button's label is never cut.
        const int width =
            std::max(std::min(hint.width(), std::max(1, rect.width())), item->minimumSize().width());
        // The first item of a row stays there even when too wide, since a new row would be no
        // wider. QRect::right() is x + width - 1, hence the + 1: in a row from 0 to 100, an item
        // of 44 at x = 56 still fits.
        if (x > rect.x() && x + width > rect.right() + 1) {
            x = rect.x();
            y += lineHeight + m_gap;
            lineHeight = 0;
        }
        if (apply)
            item->setGeometry(QRect(QPoint(x, y), QSize(width, hint.height())));
        x += width + m_gap;
        lineHeight = std::max(lineHeight, hint.height());
    }
    // No gap is counted after the last row: two rows 20 high with a gap of 6 give 46, and no
    // visible items give 0.
    return y + lineHeight - rect.y();
}

} // namespace oru
