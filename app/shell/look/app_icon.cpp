#include "app_icon.h"

#include "app/shell/glass/shadow.h"

#include <QImage>
#include <QPainter>
#include <QPainterPath>
#include <cmath>

namespace oru {

OruAppIcon::OruAppIcon(double size, std::optional<double> radius, bool shadow, QWidget* parent)
    : QWidget(parent), m_size(size), m_radius(radius), m_shadow(shadow)
{
    setAccessibleName(QStringLiteral("Oru Server"));
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setFixedSize(sizeHint());
}

double OruAppIcon::cornerRadius() const
{
    return m_radius.value_or(m_size * 17.0 / 72.0);
}

QMargins OruAppIcon::shadowMargins() const
{
    // Room for the soft shadow to fade out (to a few 1/255ths) before the widget's edge: never cut square.
    return m_shadow ? QMargins(24, 12, 24, 26) : QMargins(2, 1, 2, 3);
}

QRectF OruAppIcon::iconRect() const
{
    const QMargins m = shadowMargins();
    return QRectF(m.left(), m.top(), m_size, m_size);
}

QSize OruAppIcon::sizeHint() const
{
    const QMargins m = shadowMargins();
    const int side = int(std::ceil(m_size));
    return QSize(side + m.left() + m.right(), side + m.top() + m.bottom());
}

void OruAppIcon::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    const QRectF box = iconRect();
    const double r = cornerRadius();
    if (m_shadow) {
        paintShadow(p, box, r, {QColor::fromRgba(0x33061028), QPointF(0, 8), 22});
        paintShadow(p, box, r, {QColor::fromRgba(0x2E061028), QPointF(0, 1), 3});
    } else {
        paintShadow(p, box, r, {QColor::fromRgba(0x2E000000), QPointF(0, 1), 3});
    }
    QPainterPath clip;
    clip.addRoundedRect(box, r, r);
    p.setClipPath(clip);
    const QImage& image = face(box.size());
    if (image.isNull())
        p.fillRect(box, QColor::fromRgba(0xFFB2542A));
    else
        p.drawImage(box, image);
}

const QImage& OruAppIcon::face(const QSizeF& size)
{
    // Decoded and scaled once for the size and pixel ratio it is drawn at, not on every paint.
    const double ratio = devicePixelRatioF();
    const QSize pixels(int(std::ceil(size.width() * ratio)), int(std::ceil(size.height() * ratio)));
    if (m_faceRatio != ratio || m_facePixels != pixels) {
        m_faceRatio = ratio;
        m_facePixels = pixels;
        const QImage& image = bundledAppIconPicture();
        m_face =
            image.isNull() ? QImage() : image.scaled(pixels, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
        m_face.setDevicePixelRatio(ratio);
    }
    return m_face;
}

const QImage& bundledAppIconPicture()
{
    // Made once and never changed: every engine's icons scale from the same pixels, already in the format
    // they are scaled and drawn in.
    static const QImage picture = QImage(QStringLiteral(":/assets/images/oru-icon.png"))
                                      .convertToFormat(QImage::Format_ARGB32_Premultiplied);
    return picture;
}

} // namespace oru
