#include "foot_fade.h"

#include <QBackingStore>
#include <QImage>
#include <QPaintEngine>
#include <QPainter>
#include <QPixmap>
#include <QWidget>
#include <algorithm>
#include <cmath>

namespace oru {

namespace {

// Four bytes a pixel, premultiplied or opaque: each byte blends on its own, straight.
bool blendsByteByByte(QImage::Format format)
{
    switch (format) {
    case QImage::Format_ARGB32_Premultiplied:
    case QImage::Format_RGB32:
    case QImage::Format_RGBA8888_Premultiplied:
    case QImage::Format_RGBX8888:
        return true;
    default:
        return false;
    }
}

// Where the foot lies on the device, in its pixels.
struct Foot {
    QRegion fading;     // the foot's part being drawn now (the only part with fresh ground under it)
    double fadeTop = 0; // the row where the fade starts
    double bottom = 0;  // the view's bottom edge

    bool empty() const { return fading.isEmpty(); }
    QRect band() const { return fading.boundingRect(); }

    // Each row of the foot in `drawn` (whose first pixel is the device's `at`): the ground (whose first
    // pixel is the band's) plus the row's share of what was drawn over it.
    void blend(QImage& drawn, const QPoint& at, const QImage& ground) const
    {
        const QRect whole = band();
        const double length = std::max(bottom - fadeTop, 1.0);
        for (const QRect& part : fading) {
            for (int y = part.top(); y <= part.bottom(); ++y) {
                const double strength = std::clamp((bottom - (y + 0.5)) / length, 0.0, 1.0);
                const int keep = int(std::lround(strength * 256));
                if (keep >= 256)
                    continue;
                uchar* out = drawn.scanLine(y - at.y()) + (part.left() - at.x()) * 4;
                const uchar* under = ground.constScanLine(y - whole.top()) + (part.left() - whole.left()) * 4;
                for (int i = 0; i < part.width() * 4; ++i)
                    out[i] = uchar(under[i] + (((int(out[i]) - int(under[i])) * keep) >> 8));
            }
        }
    }
};

Foot footOn(QPainter* painter, const QRectF& box, double from)
{
    const QTransform toDevice = painter->deviceTransform();
    Foot foot;
    if (toDevice.type() > QTransform::TxScale || toDevice.m22() <= 0)
        return foot;
    // From a whole pixel row at or above the fade's start: the rows above it stay untouched.
    const double fadeTop = box.top() + box.height() * from;
    const double footTop = std::floor(fadeTop);
    const QPaintDevice* device = painter->device();
    const QRect strip =
        toDevice.mapRect(QRectF(box.left(), footTop, box.width(), box.bottom() - footTop)).toAlignedRect() &
        QRect(0, 0, device->width(), device->height());
    const QRegion drawing = painter->paintEngine() ? painter->paintEngine()->systemClip() : QRegion();
    foot.fading = drawing.isEmpty() ? QRegion(strip) : drawing & strip;
    foot.fadeTop = fadeTop * toDevice.m22() + toDevice.dy();
    foot.bottom = box.bottom() * toDevice.m22() + toDevice.dy();
    return foot;
}

} // namespace

void FootFade::draw(QPainter* painter)
{
    // The window's image is never shared here: beginning its painter detached it, and a copy made while a
    // painter is on it is a deep one.
    auto* image = dynamic_cast<QImage*>(painter->device());
    if (image && drawsIntoWindow(painter) && blendsByteByByte(image->format()) && !sourceIsPixmap())
        drawInPlace(painter, *image);
    else
        drawThroughPixmap(painter);
}

bool FootFade::drawsIntoWindow(const QPainter* painter) const
{
    const auto* view = qobject_cast<const QWidget*>(parent());
    QBackingStore* store = view ? view->window()->backingStore() : nullptr;
    return store && store->paintDevice() == painter->device();
}

void FootFade::drawInPlace(QPainter* painter, QImage& image)
{
    const Foot foot = footOn(painter, sourceBoundingRect(Qt::LogicalCoordinates), m_from);
    const QImage ground = foot.empty() ? QImage() : image.copy(foot.band());
    // The window's painter is put down while the view draws: a widget inside it with an effect of its own
    // (a control drawn faded) opens a painter on the same image, and an image takes one at a time.
    const QTransform transform = painter->worldTransform();
    painter->end();
    drawSource(painter);
    // Into the image itself, which no painter holds now.
    if (!ground.isNull())
        foot.blend(image, QPoint(0, 0), ground);
    painter->begin(&image);
    painter->setWorldTransform(transform);
}

void FootFade::drawThroughPixmap(QPainter* painter)
{
    const Foot foot = footOn(painter, sourceBoundingRect(Qt::LogicalCoordinates), m_from);
    QImage ground;
    if (!foot.empty()) {
        if (const auto* pixmap = dynamic_cast<const QPixmap*>(painter->device()))
            ground = pixmap->toImage().copy(foot.band()).convertToFormat(QImage::Format_ARGB32_Premultiplied);
        else if (const auto* image = dynamic_cast<const QImage*>(painter->device()))
            ground = image->copy(foot.band()).convertToFormat(QImage::Format_ARGB32_Premultiplied);
    }
    QPoint offset;
    const QPixmap pixmap = sourcePixmap(Qt::DeviceCoordinates, &offset, QGraphicsEffect::NoPad);
    if (pixmap.isNull())
        return;
    const qreal ratio = painter->device()->devicePixelRatio();
    painter->save();
    painter->setWorldTransform(QTransform());
    painter->drawPixmap(offset, pixmap);
    if (!ground.isNull()) {
        // The view laid on the ground as in the window, then the foot blended back toward the ground.
        const QRect band = foot.band();
        QImage drawn = ground;
        {
            QPainter lay(&drawn);
            lay.drawImage(QPoint(0, 0), pixmap.toImage(),
                          QRect(band.topLeft() - (QPointF(offset) * ratio).toPoint(), band.size()));
        }
        foot.blend(drawn, band.topLeft(), ground);
        drawn.setDevicePixelRatio(ratio);
        painter->setCompositionMode(QPainter::CompositionMode_Source);
        painter->setClipRegion(QTransform::fromScale(1 / ratio, 1 / ratio).map(foot.fading));
        painter->drawImage(QPointF(band.topLeft()) / ratio, drawn);
    }
    painter->restore();
}

} // namespace oru
