#include "foot_fade.h"

#include <QPainter>
#include <cmath>

namespace oru {

void FootFade::draw(QPainter* painter)
{
    const Qt::CoordinateSystem system = sourceIsPixmap() ? Qt::LogicalCoordinates : Qt::DeviceCoordinates;
    QPoint offset;
    const QPixmap pixmap = sourcePixmap(system, &offset, QGraphicsEffect::NoPad);
    if (pixmap.isNull())
        return;
    // From the view's own coordinates to the pixmap's.
    const QTransform toPixmap = (system == Qt::DeviceCoordinates ? painter->worldTransform() : QTransform()) *
                                QTransform::fromTranslate(-offset.x(), -offset.y());
    const QRectF box = sourceBoundingRect(Qt::LogicalCoordinates);
    // From a whole pixel row at or above the fade's start: the rows above it stay untouched.
    const double footTop = std::floor(box.top() + box.height() * m_from);
    const QRectF footBox(box.left(), footTop, box.width(), box.bottom() - footTop);
    const QRect whole(QPoint(0, 0), pixmap.deviceIndependentSize().toSize());
    const QRect foot = toPixmap.mapRect(footBox).toAlignedRect() & whole;
    const qreal ratio = pixmap.devicePixelRatio();
    auto pixels = [ratio](const QRect& r) {
        return QRectF(QPointF(r.topLeft()) * ratio, QSizeF(r.size()) * ratio);
    };
    // Only the foot is copied and masked: a painter on the source's pixmap would first copy all of it.
    QPixmap faded;
    if (!foot.isEmpty()) {
        faded = pixmap.copy(pixels(foot).toAlignedRect());
        QPainter mask(&faded);
        mask.setRenderHints(painter->renderHints());
        mask.setCompositionMode(QPainter::CompositionMode_DestinationIn);
        mask.setWorldTransform(toPixmap * QTransform::fromTranslate(-foot.left(), -foot.top()));
        QLinearGradient fade(0, box.top(), 0, box.bottom());
        fade.setColorAt(0, Qt::black);
        fade.setColorAt(m_from, Qt::black);
        fade.setColorAt(1, Qt::transparent);
        mask.fillRect(footBox, fade);
    }
    painter->save();
    if (system == Qt::DeviceCoordinates)
        painter->setWorldTransform(QTransform());
    const QRect above(whole.topLeft(),
                      QPoint(whole.right(), foot.isEmpty() ? whole.bottom() : foot.top() - 1));
    if (!above.isEmpty())
        painter->drawPixmap(QRectF(above.translated(offset)), pixmap, pixels(above));
    if (!foot.isEmpty())
        painter->drawPixmap(foot.topLeft() + offset, faded);
    painter->restore();
}

} // namespace oru
