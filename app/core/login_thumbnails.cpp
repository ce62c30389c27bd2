#include "login_thumbnails.h"

#include "app/client/oru_client.h"
#include "app/core/raster_format.h"

#include <QBuffer>
#include <QDebug>
#include <QImage>
#include <QImageReader>
#include <QPainter>
#include <algorithm>
#include <cmath>
#include <exception>

namespace oru {

namespace {

constexpr int kThumbnailSide = 96;
// Pictures beyond this are refused before decoding anything.
constexpr int kMaxPhotoSide = 16384;

void logCouldNotMake(const QString& why)
{
    qInfo().noquote() << QStringLiteral("login thumbnail: could not make one: ") + why;
}

} // namespace

std::optional<QString> loginThumbnailDataUrl(const QByteArray& bytes)
{
    QByteArray data = bytes;
    QBuffer buffer(&data);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    reader.setDecideFormatFromContent(true);
    reader.setAutoTransform(false);
    const QByteArray format = reader.format();
    if (format.isEmpty()) {
        logCouldNotMake(QStringLiteral("not an image: ") + reader.errorString());
        return std::nullopt;
    }
    if (!isRasterFormat(format)) {
        logCouldNotMake(QStringLiteral("not a raster image (") + QString::fromLatin1(format) +
                        QLatin1Char(')'));
        return std::nullopt;
    }
    const QSize header = reader.size();
    const int w = header.width();
    const int h = header.height();
    if (w < 1 || h < 1)
        return std::nullopt;
    if (w > kMaxPhotoSide || h > kMaxPhotoSide) {
        logCouldNotMake(QStringLiteral("picture too large"));
        return std::nullopt;
    }

    const double factor = double(kThumbnailSide) / double(std::min(w, h));
    QSize decodeSize(w, h);
    if (factor < 1.0)
        decodeSize = QSize(int(std::ceil(w * factor)), int(std::ceil(h * factor)));
    reader.setScaledSize(decodeSize);
    const QImage decoded = reader.read();
    if (decoded.isNull()) {
        logCouldNotMake(reader.errorString());
        return std::nullopt;
    }

    const int W = decoded.width();
    const int H = decoded.height();
    const int side = std::min(W, H);
    const QRectF source((W - side) / 2.0, (H - side) / 2.0, side, side);
    const int out = std::min(side, kThumbnailSide);

    QImage thumbnail(out, out, QImage::Format_ARGB32_Premultiplied);
    thumbnail.fill(Qt::transparent);
    {
        QPainter painter(&thumbnail);
        painter.setRenderHint(QPainter::SmoothPixmapTransform, true);
        painter.drawImage(QRectF(0, 0, out, out), decoded, source);
    }

    QByteArray png;
    QBuffer pngBuffer(&png);
    pngBuffer.open(QIODevice::WriteOnly);
    if (!thumbnail.save(&pngBuffer, "PNG") || png.isEmpty())
        return std::nullopt;
    return QStringLiteral("data:image/png;base64,") + QString::fromLatin1(png.toBase64());
}

QCoro::Task<int> backfillLoginThumbnails(OruClient& client, QList<LoginUser> users)
{
    int stored = 0;
    for (const LoginUser& user : users) {
        if (!user.hasPhoto || !user.loginAvatar.value_or(QString()).isEmpty())
            continue;
        try {
            auto fetching = client.fetchPhotoBytes(QStringLiteral("/v1/users/") + pathSegment(user.id) +
                                                   QStringLiteral("/photo"));
            const std::optional<QByteArray> photo = co_await std::move(fetching);
            if (!photo || photo->isEmpty())
                continue;
            const std::optional<QString> dataUrl = loginThumbnailDataUrl(*photo);
            if (!dataUrl)
                continue;
            auto storing = client.setLoginAvatar(user.id, *dataUrl);
            const bool accepted = co_await std::move(storing);
            if (accepted)
                ++stored;
        } catch (const std::exception& e) {
            qInfo().noquote() << QStringLiteral("login thumbnail: skipped one: ") +
                                     QString::fromUtf8(e.what());
        }
    }
    co_return stored;
}

} // namespace oru
