/*
 * Turns account photos into small square PNG data URLs and stores them for accounts lacking one.
 * backfillLoginThumbnails walks the users in order: fetch the photo, pass it to
 * loginThumbnailDataUrl, send the result back through the client. Decoding is left to a
 * PictureDecoder and awaited; the crop and PNG encoding run in the coroutine itself.
 */
#include "login_thumbnails.h"

#include "app/client/oru_client.h"
#include "app/core/picture.h"

#include <QBuffer>
#include <QDebug>
#include <QImage>
#include <QPainter>
#include <algorithm>
#include <exception>

namespace oru {

namespace {

constexpr int kThumbnailSide = 96;
// Pictures beyond this are refused before decoding anything (and all within the decoder's pixel limits).
constexpr int kMaxPhotoSide = 16384;

void logCouldNotMake(const QString& why)
{
    qInfo().noquote() << QStringLiteral("login thumbnail: could not make one: ") + why;
}

} // namespace

QCoro::Task<std::optional<QString>> loginThumbnailDataUrl(PictureDecoder& decoder, QByteArray bytes)
{
    auto decoding = decoder.decode(std::move(bytes), kThumbnailSide, kMaxPhotoSide, kMaxPicturePixels);
    const std::optional<QImage> picture = co_await std::move(decoding);
    if (!picture) {
        logCouldNotMake(QStringLiteral("not a picture that can be read"));
        co_return std::nullopt;
    }
    // Only the cut and the PNG of at most 96 x 96 are made here, from pixels already decoded.
    const QImage& decoded = *picture;

    // The crop is the largest centred square. A decoded 60 x 40 picture gives side 40 and a source
    // starting at (10, 0). An odd difference gives a half-pixel offset, hence the floating-point
    // rectangle.
    const int W = decoded.width();
    const int H = decoded.height();
    const int side = std::min(W, H);
    const QRectF source((W - side) / 2.0, (H - side) / 2.0, side, side);
    // A small picture keeps its size instead of being enlarged: side 40 gives a 40 x 40 thumbnail.
    const int out = std::min(side, kThumbnailSide);

    QImage thumbnail(out, out, QImage::Format_ARGB32_Premultiplied);
    // A new QImage has uninitialised pixels, which would show through wherever the photo is
    // transparent.
    thumbnail.fill(Qt::transparent);
    {
        // The inner scope ends the painter before the image is saved.
        QPainter painter(&thumbnail);
        painter.setRenderHint(QPainter::SmoothPixmapTransform, true);
        painter.drawImage(QRectF(0, 0, out, out), decoded, source);
    }

    QByteArray png;
    QBuffer pngBuffer(&png);
    pngBuffer.open(QIODevice::WriteOnly);
    if (!thumbnail.save(&pngBuffer, "PNG") || png.isEmpty())
        co_return std::nullopt;
    co_return QStringLiteral("data:image/png;base64,") + QString::fromLatin1(png.toBase64());
}

// The list is taken by value so that it outlives the waits; the client is a reference and must
// stay alive until the task ends.
QCoro::Task<int> backfillLoginThumbnails(OruClient& client, QList<LoginUser> users)
{
    PictureDecoder decoder;
    int stored = 0;
    for (const LoginUser& user : users) {
        // A missing avatar and an empty one both count as not having a picture yet.
        if (!user.hasPhoto || !user.loginAvatar.value_or(QString()).isEmpty())
            continue;
        // The try sits inside the loop, so an exception costs one account and the next one still
        // gets its turn.
        try {
            auto fetching = client.fetchPhotoBytes(QStringLiteral("/v1/users/") + pathSegment(user.id) +
                                                   QStringLiteral("/photo"));
            const std::optional<QByteArray> photo = co_await std::move(fetching);
            if (!photo || photo->isEmpty())
                continue;
            // Decoded by the picture decoder: a photo may take a while to decode.
            auto making = loginThumbnailDataUrl(decoder, *photo);
            const std::optional<QString> dataUrl = co_await std::move(making);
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
