#include "avatar.h"

#include "app/core/picture.h"
#include "app/shell/focus/accessibility.h"
#include "app/shell/look/look.h"
#include "engine/lifetime.h"

#include <QFontMetricsF>
#include <QPainter>
#include <QPainterPath>
#include <QTextBoundaryFinder>
#include <algorithm>
#include <cmath>

namespace oru {

Avatar::Avatar(const QString& name, double size, std::optional<QImage> image, QWidget* parent)
    : QWidget(parent), m_name(name), m_size(size), m_image(std::move(image))
{
    setFixedSize(sizeHint());
    setAccessibleRole(this, QAccessible::Graphic);
    nameOnBus();
}

// A picture of the person, read as their name; without one, as the "?" it draws.
void Avatar::nameOnBus()
{
    setAccessibleName(m_name.isEmpty() ? initialOf(m_name) : m_name);
}

std::optional<QImage> Avatar::fromDataUrl(const Value& value, int coverSide)
{
    return fromDataUrl(textIfString(value), coverSide);
}

std::optional<QImage> Avatar::fromDataUrl(const std::optional<QString>& text, int coverSide)
{
    if (!text || !text->startsWith(QLatin1String("data:image/")))
        return std::nullopt;
    const qsizetype comma = text->indexOf(QLatin1Char(','));
    if (comma < 0)
        return std::nullopt;
    // Base64 is 4 characters per 3 bytes; refuse before decoding what could only decode too large.
    const qsizetype encodedLength = text->size() - comma - 1;
    if (encodedLength > (kMaxImageBytes / 3 + 1) * 4)
        return std::nullopt;
    const auto decoded = QByteArray::fromBase64Encoding(text->mid(comma + 1).toLatin1(),
                                                        QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded || decoded.decoded.isEmpty() || decoded.decoded.size() > kMaxImageBytes)
        return std::nullopt;

    return decodePicture(decoded.decoded, coverSide, kMaxLoginPictureSide,
                         qint64(kMaxLoginPictureSide) * kMaxLoginPictureSide);
}

QString Avatar::initialOf(const QString& name)
{
    if (name.isEmpty())
        return QStringLiteral("?");
    // A whole grapheme: an emoji, a letter with its accents, never half a surrogate pair.
    QTextBoundaryFinder graphemes(QTextBoundaryFinder::Grapheme, name);
    const qsizetype end = graphemes.toNextBoundary();
    return name.left(end > 0 ? end : name.size()).toUpper();
}

void Avatar::setName(const QString& name)
{
    m_name = name;
    nameOnBus();
    update();
}

void Avatar::setImage(std::optional<QImage> image)
{
    m_image = std::move(image);
    update();
}

void Avatar::setPictureAddress(const std::optional<QString>& address, int coverSide)
{
    const QString text = address.value_or(QString());
    if (text == m_address && coverSide == m_coverSide)
        return;
    m_address = text;
    m_coverSide = coverSide;
    ++m_addressSerial;
    m_pictureAsked = false;
    setImage(std::nullopt);
    if (isVisible())
        askPicture();
}

void Avatar::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    askPicture();
}

void Avatar::askPicture()
{
    if (m_pictureAsked || m_address.isEmpty())
        return;
    m_pictureAsked = true;
    detachFor(this, showPicture(m_address, m_coverSide, m_addressSerial), "shell");
}

QCoro::Task<> Avatar::showPicture(QString address, int coverSide, quint64 serial)
{
    // Asked once shown, so the decoder is its window's: the pictures of one window come one after another.
    auto decoding =
        awaitFor(this, PictureDecoder::of(*window()).run([address = std::move(address), coverSide] {
            return fromDataUrl(address, coverSide);
        }));
    const auto decoded = co_await std::move(decoding);
    if (!decoded || !*decoded || serial != m_addressSerial)
        co_return; // gone meanwhile, dropped, or another address since: that one's answer counts
    setImage(std::move(**decoded));
}

QSize Avatar::sizeHint() const
{
    const int side = int(std::ceil(m_size));
    return QSize(side, side);
}

void Avatar::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    const QRectF box(0, 0, m_size, m_size);
    QPainterPath circle;
    circle.addEllipse(box);
    if (m_image) {
        // Cover: scale to fill the square, cut the overflow evenly.
        const QSizeF src = m_image->size();
        const double scale = std::max(m_size / src.width(), m_size / src.height());
        const QSizeF shown = src * scale;
        const QRectF target(box.center().x() - shown.width() / 2, box.center().y() - shown.height() / 2,
                            shown.width(), shown.height());
        p.setClipPath(circle);
        p.drawImage(target, *m_image);
        return;
    }
    const Look look = Look::of(this);
    p.setPen(Qt::NoPen);
    p.setBrush(look.avBg());
    p.drawPath(circle);
    const TextStyle style =
        look.serif(0.42 * m_size, {.role = ColorRole::AvText, .weight = 600}).withHeight(1.0);
    const QFont font = style.font();
    const QFontMetricsF fm(font);
    const QString initial = initialOf(m_name);
    p.setFont(font);
    p.setPen(style.colorFor(look));
    const double x = (m_size - fm.horizontalAdvance(initial)) / 2;
    const double y = (m_size - (fm.ascent() + fm.descent())) / 2 + fm.ascent();
    p.drawText(QPointF(x, y), initial);
}

} // namespace oru
