#include "tile.h"

#include "app/shell/layout/row_stack.h"
#include "app/shell/look/look.h"

#include <QImage>
#include <QPainter>
#include <QResizeEvent>
#include <algorithm>
#include <cmath>
#include <qdrawutil.h>

namespace oru {

Tile::Tile(QWidget* child, const TileOptions& options, QWidget* parent)
    : QWidget(parent), m_options(options), m_layout(new RowStack(this))
{
    // A card that grows or shrinks keeps what it drew: only the band of its bottom corners changes (below),
    // so a long list growing under the rows on screen does not draw them again.
    setAttribute(Qt::WA_StaticContents);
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

int Tile::cornerSize() const
{
    return int(std::ceil(m_options.radius)) + 2;
}

void Tile::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    // Drawn as stretched corners and edges: at the same width and tall enough both times, only the band of
    // the bottom corners moves (where they were, or where they now are); Qt draws the room gained itself.
    const QSize was = event->oldSize();
    const int corner = cornerSize();
    const auto sliced = [corner](const QSize& size) {
        return size.width() > 2 * corner + 1 && size.height() > 2 * corner + 1;
    };
    if (was.width() != width() || !sliced(was) || !sliced(size())) {
        update();
        return;
    }
    update(QRect(0, std::min(was.height(), height()) - corner, width(), corner));
}

void Tile::paintEvent(QPaintEvent*)
{
    // Drawn once per look, then copied: a smooth card's edge is many small fills, which Qt's raster engine
    // hands out to its thread pool and waits for, a wait that grows with the machine's load. A card taller or
    // wider than its corners is drawn as its corners and one line of edge and fill between them, stretched:
    // a long list's card costs what the part on screen costs, however long the list grows.
    const qreal ratio = devicePixelRatioF();
    const QColor fill = fillColor();
    const QColor border = borderColor();
    const int corner = cornerSize();
    const bool sliced = width() > 2 * corner + 1 && height() > 2 * corner + 1;
    const QSize faceSize = sliced ? QSize(2 * corner + 1, 2 * corner + 1) : size();
    if (m_face.isNull() || m_face.deviceIndependentSize() != QSizeF(faceSize) ||
        m_face.devicePixelRatio() != ratio || fill != m_faceFill || border != m_faceBorder) {
        QImage face((QSizeF(faceSize) * ratio).toSize(), QImage::Format_ARGB32_Premultiplied);
        face.setDevicePixelRatio(ratio);
        face.fill(Qt::transparent);
        QPainter f(&face);
        f.setRenderHint(QPainter::Antialiasing);
        f.setBrush(fill);
        f.setPen(QPen(border, 1));
        const QRectF box = QRectF(QPointF(), QSizeF(faceSize)).adjusted(0.5, 0.5, -0.5, -0.5);
        f.drawRoundedRect(box, m_options.radius, m_options.radius);
        f.end();
        m_face = QPixmap::fromImage(std::move(face));
        m_faceFill = fill;
        m_faceBorder = border;
    }
    QPainter p(this);
    if (!sliced) {
        p.drawPixmap(QPointF(), m_face);
        return;
    }
    const QMargins corners(corner, corner, corner, corner);
    qDrawBorderPixmap(&p, rect(), corners, m_face);
}

} // namespace oru
