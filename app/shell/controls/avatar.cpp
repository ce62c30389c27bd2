#include "avatar.h"

#include "app/core/picture.h"
#include "app/shell/focus/accessibility.h"
#include "app/shell/look/look.h"

#include <QFontMetricsF>
#include <QHashSeed>
#include <QPainter>
#include <QPainterPath>
#include <QTextBoundaryFinder>
#include <algorithm>
#include <chrono>
#include <cmath>
#include <qcoro/qcorotimer.h>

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

QCoro::Task<std::optional<QByteArray>> Avatar::bytesOfDataUrl(std::optional<QString> text)
{
    if (!text || !text->startsWith(QLatin1String("data:image/")))
        co_return std::nullopt;
    const qsizetype comma = text->indexOf(QLatin1Char(','));
    if (comma < 0)
        co_return std::nullopt;
    // Base64 is 4 characters per 3 bytes; refuse before decoding what could only decode too large.
    const qsizetype encodedLength = text->size() - comma - 1;
    if (encodedLength > (kMaxImageBytes / 3 + 1) * 4)
        co_return std::nullopt;
    QByteArray bytes;
    bytes.reserve(encodedLength / 4 * 3 + 3);
    for (qsizetype at = comma + 1; at < text->size(); at += kDataUrlSlice) {
        if (at > comma + 1)
            co_await QCoro::sleepFor(std::chrono::milliseconds(0)); // the window's turn
        const QStringView slice = QStringView(*text).mid(at, kDataUrlSlice);
        // Slices are whole groups of four characters: padding may only end the last one.
        if (at + kDataUrlSlice < text->size() && slice.contains(QLatin1Char('=')))
            co_return std::nullopt;
        const auto decoded =
            QByteArray::fromBase64Encoding(slice.toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
        if (!decoded)
            co_return std::nullopt;
        bytes += decoded.decoded;
    }
    if (bytes.isEmpty() || bytes.size() > kMaxImageBytes)
        co_return std::nullopt;
    co_return bytes;
}

PictureAsk Avatar::dataUrlAsk(int coverSide)
{
    return PictureAsk{.coverSide = coverSide,
                      .maxSide = kMaxLoginPictureSide,
                      .maxPixels = qint64(kMaxLoginPictureSide) * kMaxLoginPictureSide};
}

QString Avatar::pictureKey(const QString& address, int coverSide)
{
    // Seeded anew in every run: two addresses share a key only by a chance of one in 2^128, never on purpose.
    const size_t seed = QHashSeed::globalSeed();
    return QStringLiteral("data:%1:%2%3@%4")
        .arg(address.size())
        .arg(quint64(qHash(address, seed)), 16, 16, QLatin1Char('0'))
        .arg(quint64(qHash(address, ~seed)), 16, 16, QLatin1Char('0'))
        .arg(coverSide);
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
    letPictureGo();
    m_address = text;
    m_coverSide = coverSide;
    setImage(std::nullopt);
    if (isVisible())
        askPicture();
}

void Avatar::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    askPicture();
}

void Avatar::letPictureGo()
{
    // The older address's answer never shows here.
    if (m_askedOf)
        m_askedOf->forget(m_askedKey, this);
    m_askedOf = nullptr;
    m_askedKey.clear();
}

void Avatar::askPicture()
{
    if (m_askedOf || m_address.isEmpty())
        return;
    // Asked once shown, so the memo is its window's: a picture that window decoded before shows at once,
    // before the first frame, and the pictures of one window are decoded one after another.
    m_askedOf = &PictureMemo::of(*window());
    m_askedKey = pictureKey(m_address, m_coverSide);
    m_askedOf->want(
        this, m_askedKey, dataUrlAsk(m_coverSide), [address = m_address] { return bytesOfDataUrl(address); },
        [this](const QImage* picture) {
            if (picture)
                setImage(*picture);
        });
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
