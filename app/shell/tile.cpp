/*
 * Draws a rounded, half-transparent panel round one optional child widget, with fill and border
 * taken from the current look at each paint.
 */
#include "tile.h"

#include "app/shell/look.h"

#include <QPainter>
#include <QVBoxLayout>

namespace oru {

Tile::Tile(QWidget* child, const TileOptions& options, QWidget* parent)
    : QWidget(parent), m_options(options), m_layout(new QVBoxLayout(this))
{
    m_layout->setContentsMargins(options.padding);
    m_layout->setSpacing(0);
    if (child)
        m_layout->addWidget(child);
}

QColor Tile::fillColor() const
{
    const Look look = Look::of(this);
    return m_options.strong ? look.c(0xA3FFFFFF, 0x21FFFFFF) : look.c(0x75FFFFFF, 0x14FFFFFF);
}

QColor Tile::borderColor() const
{
    return Look::of(this).c(0xA6FFFFFF, 0x1AFFFFFF);
}

void Tile::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setBrush(fillColor());
    p.setPen(QPen(borderColor(), 1));
    // The 1 unit pen is centred on its path, so the half unit inset keeps the stroke inside: a
    // tile 100 wide has its path from 0.5 to 99.5.
    const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    p.drawRoundedRect(box, m_options.radius, m_options.radius);
}

} // namespace oru
