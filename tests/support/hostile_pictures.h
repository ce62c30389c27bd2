#pragma once

// Pictures a hostile server sends: small files that cost a great deal to read when their reader is trusted.

#include <QBuffer>
#include <QByteArray>
#include <QImage>
#include <QImageWriter>
#include <QList>
#include <QtEndian>
#include <array>
#include <utility>
#include <vector>

namespace oru::test {

inline QByteArray encodedPicture(const QImage& image, const char* format, bool progressive = false)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, format);
    writer.setProgressiveScanWrite(progressive);
    writer.write(image);
    return bytes;
}

inline QImage filledPicture(QSize size, QImage::Format format = QImage::Format_ARGB32,
                            QColor color = QColor(0x4B, 0x6B, 0x5A))
{
    QImage image(size, format);
    image.fill(color);
    return image;
}

// A GIF whose logical screen (the canvas it is painted on) is `screen` while its one frame says 1 x 1.
inline QByteArray lyingGif(QSize screen)
{
    QByteArray gif("GIF89a", 6);
    gif += char(screen.width() & 0xFF);
    gif += char(screen.width() >> 8);
    gif += char(screen.height() & 0xFF);
    gif += char(screen.height() >> 8);
    // A global table of two colours, then one 1 x 1 frame at the corner and the end.
    gif += QByteArray::fromHex("800000"
                               "000000ffffff"
                               "2c000000000100010000"
                               "0202440100"
                               "3b");
    return gif;
}

inline quint32 pngCrc(const QByteArray& bytes)
{
    static const auto table = [] {
        std::array<quint32, 256> t{};
        for (quint32 n = 0; n < 256; ++n) {
            quint32 c = n;
            for (int k = 0; k < 8; ++k)
                c = c & 1 ? 0xEDB88320u ^ (c >> 1) : c >> 1;
            t[n] = c;
        }
        return t;
    }();
    quint32 c = 0xFFFFFFFFu;
    for (const char byte : bytes)
        c = table[(c ^ quint8(byte)) & 0xFF] ^ (c >> 8);
    return c ^ 0xFFFFFFFFu;
}

inline QByteArray pngChunk(const QByteArray& type, const QByteArray& data)
{
    QByteArray chunk(4, '\0');
    qToBigEndian<quint32>(quint32(data.size()), chunk.data());
    chunk += type + data;
    QByteArray crc(4, '\0');
    qToBigEndian<quint32>(pngCrc(type + data), crc.data());
    return chunk + crc;
}

// A small PNG carrying `count` compressed texts (zTXt and iTXt in turn) right after its header, each
// inflating to `textBytes`.
inline QByteArray pngWithTexts(QSize size, int count, int textBytes)
{
    const QByteArray png = encodedPicture(filledPicture(size), "PNG");
    const QByteArray deflated = qCompress(QByteArray(textBytes, 'a'), 9).mid(4); // the zlib stream alone
    QByteArray texts;
    for (int i = 0; i < count; ++i) {
        const QByteArray keyword = "Comment" + QByteArray::number(i);
        texts += i % 2 ? pngChunk("iTXt", keyword + QByteArray("\0\1\0\0\0", 5) + deflated)
                       : pngChunk("zTXt", keyword + QByteArray("\0\0", 2) + deflated);
    }
    const qsizetype afterHeader = 8 + 25; // signature, then IHDR (13 bytes of data)
    return png.left(afterHeader) + texts + png.mid(afterHeader);
}

// An 8-bit run-length BMP of `size` whose pixels end at once: a few bytes for a canvas of any size.
inline QByteArray rleBmp(QSize size)
{
    const int palette = 256 * 4;
    const QByteArray pixels = QByteArray::fromHex("050a0001"); // a short run, then the end of the bitmap
    QByteArray bmp(14 + 40, '\0');
    char* p = bmp.data();
    p[0] = 'B';
    p[1] = 'M';
    qToLittleEndian<quint32>(quint32(14 + 40 + palette + pixels.size()), p + 2);
    qToLittleEndian<quint32>(quint32(14 + 40 + palette), p + 10);
    qToLittleEndian<quint32>(40, p + 14);
    qToLittleEndian<qint32>(size.width(), p + 18);
    qToLittleEndian<qint32>(size.height(), p + 22);
    qToLittleEndian<quint16>(1, p + 26);
    qToLittleEndian<quint16>(8, p + 28);
    qToLittleEndian<quint32>(1, p + 30); // run-length, 8 bits
    qToLittleEndian<quint32>(quint32(pixels.size()), p + 34);
    qToLittleEndian<quint32>(256, p + 46);
    QByteArray table;
    for (int i = 0; i < 256; ++i)
        table += QByteArray(3, char(i)) + '\0';
    return bmp + table + pixels;
}

// JPEGs made by hand, every block flat, so each scan takes as few bytes as a scan can. Square, the side a
// power of two and at least 8: one block per component in each minimum coded unit.
inline QByteArray jpegSegment(quint8 marker, const QByteArray& payload)
{
    QByteArray segment(4, '\0');
    segment[0] = char(0xFF);
    segment[1] = char(marker);
    qToBigEndian<quint16>(quint16(payload.size() + 2), segment.data() + 2);
    return segment + payload;
}

// `bits` zero bits, padded with ones to a whole byte.
inline QByteArray zeroBits(qint64 bits)
{
    QByteArray data(bits / 8, '\0');
    if (bits % 8)
        data += char(0xFF >> (bits % 8));
    return data;
}

// The start of a JPEG of `components` (each 1 x 1) up to its first scan: its one Huffman code is a single
// bit, for a DC difference of nothing and for the AC symbol given.
inline QByteArray jpegStart(int side, int components, quint8 frame, quint8 acSymbol)
{
    QByteArray sof(6, '\0');
    sof[0] = 8;
    qToBigEndian<quint16>(quint16(side), sof.data() + 1);
    qToBigEndian<quint16>(quint16(side), sof.data() + 3);
    sof[5] = char(components);
    for (int c = 0; c < components; ++c) {
        sof += char(c + 1);
        sof += char(0x11); // sampled 1 x 1
        sof += '\0';
    }
    QByteArray oneCode(16, '\0');
    oneCode[0] = 1;
    const QByteArray dht = '\x00' + oneCode + '\x00' + '\x10' + oneCode + char(acSymbol);
    return QByteArray::fromHex("ffd8") + jpegSegment(0xDB, '\x00' + QByteArray(64, '\1')) +
           jpegSegment(frame, sof) + jpegSegment(0xC4, dht);
}

inline QByteArray jpegScanHeader(const QList<int>& components, quint8 first, quint8 last)
{
    QByteArray sos(1, char(components.size()));
    for (const int c : components)
        sos += QByteArray(1, char(c + 1)) + '\x00';
    sos += char(first);
    sos += char(last);
    sos += '\x00';
    return jpegSegment(0xDA, sos);
}

// A grey progressive JPEG of one DC scan and `acScans` scans that are each one end-of-band run over every
// block: a dozen bytes a scan, and a pass over the whole picture for each.
inline QByteArray manyScanJpeg(int side, int acScans)
{
    const qint64 blocks = qint64(side / 8) * (side / 8);
    int runBits = 0; // a run of 2^runBits blocks, at most 2^14
    while ((qint64(2) << runBits) <= blocks && runBits < 14)
        ++runBits;
    const qint64 runs = blocks >> runBits;
    QByteArray jpeg = jpegStart(side, 1, 0xC2, quint8(runBits << 4));
    jpeg += jpegScanHeader({0}, 0, 0) + zeroBits(blocks);
    const QByteArray acScan = jpegScanHeader({0}, 1, 63) + zeroBits(runs * (1 + runBits));
    for (int i = 0; i < acScans; ++i)
        jpeg += acScan;
    return jpeg + QByteArray::fromHex("ffd9");
}

// A sequential JPEG of `components`, each in a scan of its own (or all in one scan when `oneScan`).
inline QByteArray sequentialJpeg(int side, int components, bool oneScan)
{
    const qint64 blocks = qint64(side / 8) * (side / 8);
    QByteArray jpeg = jpegStart(side, components, 0xC0, 0x00);
    QList<int> all;
    for (int c = 0; c < components; ++c)
        all.append(c);
    if (oneScan)
        return jpeg + jpegScanHeader(all, 0, 63) + zeroBits(2 * blocks * components) +
               QByteArray::fromHex("ffd9");
    for (int c = 0; c < components; ++c)
        jpeg += jpegScanHeader({c}, 0, 63) + zeroBits(2 * blocks);
    return jpeg + QByteArray::fromHex("ffd9");
}

// A JPEG of `size` carrying `count` comments "KEY: value" whose keys are `keyBytes` long.
inline QByteArray jpegWithComments(QSize size, int count, int keyBytes)
{
    const QByteArray jpeg = encodedPicture(filledPicture(size), "JPEG");
    QByteArray comments;
    for (int i = 0; i < count; ++i)
        comments +=
            jpegSegment(0xFE, (QByteArray::number(i) + QByteArray(keyBytes, 'K')).left(keyBytes) + ": v");
    return jpeg.left(2) + comments + jpeg.mid(2);
}

// One of each: what every path that takes pictures from outside is tried with.
inline std::vector<std::pair<const char*, QByteArray>> hostilePictureSet()
{
    return {
        {"a GIF painted on a 4096 x 4096 screen", lyingGif(QSize(4096, 4096))},
        {"a GIF painted on a 300 x 300 screen", lyingGif(QSize(300, 300))},
        {"a PNG carrying ten compressed texts", pngWithTexts(QSize(64, 64), 10, 1024 * 1024)},
        {"a 16-bit PNG of 4096 x 4096",
         encodedPicture(filledPicture(QSize(4096, 4096), QImage::Format_Grayscale16), "PNG")},
        {"a run-length BMP of 4096 x 4096", rleBmp(QSize(4096, 4096))},
        {"a progressive JPEG of 3000 x 3000", encodedPicture(filledPicture(QSize(3000, 3000)), "JPEG", true)},
        {"a progressive JPEG of a thousand scans", manyScanJpeg(512, 1000)},
        {"a sequential JPEG of 4096 x 4096, a scan to each component", sequentialJpeg(4096, 4, false)},
        {"a JPEG carrying long comments", jpegWithComments(QSize(8, 8), 40, 4000)},
    };
}

} // namespace oru::test
