#include "decode.h"

#include "app/core/picture_worker/format_checks.h"
#include "app/core/raster_format.h"

#include <QBuffer>
#include <QColorSpace>
#include <QImageReader>
#include <algorithm>
#include <cstring>

namespace oru {

namespace {

constexpr qint64 kMebibyte = 1024 * 1024;

// A kept picture holds its pixels only. Texts can't be taken out of an image, keys and all, so one a reader
// still gave texts to (their kinds are cut before it reads) is copied into a fresh image without them.
void dropTexts(QImage& image)
{
    if (image.textKeys().isEmpty())
        return;
    QImage bare(image.size(), image.format());
    if (bare.isNull())
        return; // no memory for the copy: the picture goes rather than keeping its texts
    for (int y = 0; y < image.height(); ++y)
        std::memcpy(bare.scanLine(y), image.constScanLine(y),
                    size_t(std::min(bare.bytesPerLine(), image.bytesPerLine())));
    bare.setColorTable(image.colorTable());
    bare.setColorSpace(image.colorSpace());
    bare.setDotsPerMeterX(image.dotsPerMeterX());
    bare.setDotsPerMeterY(image.dotsPerMeterY());
    image = std::move(bare);
}

} // namespace

std::optional<QImage> decodePicture(const QByteArray& bytes, int coverSide, int maxSide, qint64 maxPixels,
                                    QString* problem)
{
    const auto refuse = [problem](const QString& why) -> std::optional<QImage> {
        if (problem)
            *problem = why;
        return std::nullopt;
    };
    QByteArray format;
    {
        // The format alone, from the first bytes: no reader looks further before the texts are out.
        QByteArray data = bytes;
        QBuffer buffer(&data);
        buffer.open(QIODevice::ReadOnly);
        QImageReader sniffer(&buffer);
        sniffer.setDecideFormatFromContent(true);
        format = sniffer.format().toLower();
        if (format.isEmpty())
            return refuse(QStringLiteral("not an image: ") + sniffer.errorString());
    }
    if (!isRasterFormat(format))
        return refuse(QStringLiteral("not a raster image (") + QString::fromLatin1(format) +
                      QLatin1Char(')'));
    QString malformed = QStringLiteral("not a whole picture");
    std::optional<PictureHeader> header = pictureHeader(bytes, format, &malformed);
    if (!header)
        return refuse(malformed);

    QBuffer buffer(&header->bytes);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer, format);
    const QSize size = reader.size().expandedTo(header->canvas);
    if (!size.isValid() || size.isEmpty())
        return refuse(QStringLiteral("no size: ") + reader.errorString());
    const int shorter = std::min(size.width(), size.height());
    const bool reduced = coverSide > 0 && shorter > coverSide;
    qint64 cap = std::min(maxPixels, kMaxPicturePixels);
    if (!(reduced && header->scaledWhileDecoding))
        cap = std::min(cap, kMaxWholePicturePixels);
    if (header->deep)
        cap = std::min(cap, kMaxDeepPicturePixels);
    const qint64 pixels = qint64(size.width()) * size.height();
    if (size.width() > maxSide || size.height() > maxSide || pixels > cap)
        return refuse(QStringLiteral("picture too large"));
    // No reader may take more than the picture can need, whatever it finds further on.
    reader.setAllocationLimit(int((cap * (header->deep ? 8 : 4) + kMebibyte - 1) / kMebibyte) + 1);
    QSize expected = size;
    if (reduced) {
        // Rounded up, in whole numbers, so the shorter side comes out exactly at the cover side.
        const auto scaled = [&](int side) { return int((qint64(side) * coverSide + shorter - 1) / shorter); };
        expected = QSize(std::max(1, scaled(size.width())), std::max(1, scaled(size.height())));
        reader.setScaledSize(expected);
    }
    QImage image = reader.read();
    if (image.isNull())
        return refuse(reader.errorString());
    // The canvas the reader painted on counts, whatever the header said.
    if (image.width() > expected.width() || image.height() > expected.height())
        return refuse(QStringLiteral("picture larger than it says"));
    image.setDevicePixelRatio(1.0);
    dropTexts(image);
    if (!image.textKeys().isEmpty())
        return refuse(QStringLiteral("out of memory"));
    return image;
}

} // namespace oru
