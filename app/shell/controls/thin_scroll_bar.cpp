/*
 * Replaces the scroll bar's drawing with a single rounded handle, while QScrollBar keeps the
 * range, dragging and clicking. Hover events set a flag and ask for a repaint, and the paint picks
 * the handle's strength from it.
 */
#include "thin_scroll_bar.h"

#include "app/shell/look/look.h"

#include <QAbstractScrollArea>
#include <QPainter>
#include <QStyleOptionSlider>

namespace oru {

namespace {
constexpr int kThickness = 10;
constexpr int kHandle = 6;
} // namespace

ThinScrollBar::ThinScrollBar(Qt::Orientation orientation, QWidget* parent) : QScrollBar(orientation, parent)
{
    // No track is painted, so the bar must not claim to cover its whole area; what lies behind has
    // to show through.
    setAttribute(Qt::WA_OpaquePaintEvent, false);
    setAutoFillBackground(false);
}

QSize ThinScrollBar::sizeHint() const
{
    const QSize hint = QScrollBar::sizeHint();
    return orientation() == Qt::Vertical ? QSize(kThickness, hint.height()) : QSize(hint.width(), kThickness);
}

void ThinScrollBar::paintEvent(QPaintEvent*)
{
    // Where the style puts the handle, so dragging and clicking agree with what is drawn.
    QStyleOptionSlider option;
    initStyleOption(&option);
    const QRect slider =
        style()->subControlRect(QStyle::CC_ScrollBar, &option, QStyle::SC_ScrollBarSlider, this);
    // With nothing to scroll, the bar stays blank.
    if (slider.isEmpty() || minimum() == maximum())
        return;
    QRectF handle(slider);
    // Across a bar 10 wide the handle sits at x = 10 - 6 - 2 = 2, leaving 2 on both sides.
    // Lengthwise it loses 2 at each end, so a slider 40 long is drawn 36 long.
    if (orientation() == Qt::Vertical)
        handle = QRectF(width() - kHandle - 2, handle.top() + 2, kHandle, handle.height() - 4);
    else
        handle = QRectF(handle.left() + 2, height() - kHandle - 2, handle.width() - 4, kHandle);
    const Look look = Look::of(this);
    const bool strong = m_hovered || isSliderDown();
    QColor ink = look.dark ? QColor(255, 255, 255) : QColor(0x14, 0x16, 0x1E);
    ink.setAlphaF(strong ? 0.5 : 0.32);
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(ink);
    p.drawRoundedRect(handle, kHandle / 2.0, kHandle / 2.0);
}

void ThinScrollBar::enterEvent(QEnterEvent* event)
{
    QScrollBar::enterEvent(event);
    m_hovered = true;
    update();
}

void ThinScrollBar::leaveEvent(QEvent* event)
{
    QScrollBar::leaveEvent(event);
    m_hovered = false;
    update();
}

void useThinScrollBars(QAbstractScrollArea* area)
{
    // The area takes ownership of the new bar and deletes the old one, so pointers and connections
    // to the old bar do not survive this call.
    area->setVerticalScrollBar(new ThinScrollBar(Qt::Vertical));
    area->setHorizontalScrollBar(new ThinScrollBar(Qt::Horizontal));
}

} // namespace oru
