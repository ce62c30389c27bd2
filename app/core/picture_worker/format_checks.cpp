#include "format_checks.h"

#include <QByteArrayView>
#include <algorithm>
#include <climits>

namespace oru {

namespace {

// Most scans a JPEG may have: a progressive file has about ten, a sequential one at most one a component.
constexpr int kMaxJpegScans = 64;

// The JPEG markers the walk tells apart: the byte after a 0xFF.
namespace jpeg {
constexpr uchar kPrefix = 0xFF;     // starts every marker; more of them are fill
constexpr uchar kStuffed = 0x00;    // a 0xFF inside coded data
constexpr uchar kTemporary = 0x01;  // TEM: no length follows
constexpr uchar kFrameFirst = 0xC0; // SOF0 (baseline) ... SOF15: the frame's header
constexpr uchar kExtendedSequential = 0xC1;
constexpr uchar kHuffmanTables = 0xC4;    // DHT, within the frame range but no frame
constexpr uchar kExtension = 0xC8;        // JPG, reserved, within the frame range but no frame
constexpr uchar kArithmeticCoding = 0xCC; // DAC, within the frame range but no frame
constexpr uchar kFrameLast = 0xCF;
constexpr uchar kRestartFirst = 0xD0; // RST0 ... RST7: within coded data, no length follows
constexpr uchar kRestartLast = 0xD7;
constexpr uchar kStartOfImage = 0xD8;
constexpr uchar kEndOfImage = 0xD9;
constexpr uchar kStartOfScan = 0xDA;
constexpr uchar kComment = 0xFE;

constexpr bool isRestart(uchar marker)
{
    return marker >= kRestartFirst && marker <= kRestartLast;
}

constexpr bool isFrame(uchar marker)
{
    return marker >= kFrameFirst && marker <= kFrameLast && marker != kHuffmanTables &&
           marker != kExtension && marker != kArithmeticCoding;
}
} // namespace jpeg

quint32 bigEndian32(const QByteArray& bytes, qsizetype at)
{
    const auto* p = reinterpret_cast<const uchar*>(bytes.constData() + at);
    return quint32(p[0]) << 24 | quint32(p[1]) << 16 | quint32(p[2]) << 8 | p[3];
}

// A PNG's picture chunks only: its texts (tEXt, zTXt, iTXt) are cut out before the reader sees them, so a
// compressed one is never inflated. None for a PNG whose chunks don't add up.
std::optional<PictureHeader> pngHeader(const QByteArray& bytes)
{
    PictureHeader header;
    bool dropped = false;
    QByteArray kept = bytes.left(8);
    qsizetype at = 8;
    for (;;) {
        if (at + 12 > bytes.size())
            return std::nullopt; // ends before its last chunk
        const quint32 length = bigEndian32(bytes, at);
        if (length > quint32(bytes.size() - at - 12))
            return std::nullopt;
        const QByteArrayView type(bytes.constData() + at + 4, 4);
        const qsizetype whole = 12 + qsizetype(length);
        if (type == "IHDR" && length >= 13) {
            header.canvas = QSize(int(std::min<quint32>(bigEndian32(bytes, at + 8), INT_MAX)),
                                  int(std::min<quint32>(bigEndian32(bytes, at + 12), INT_MAX)));
            header.deep = quint8(bytes[at + 16]) > 8;
        }
        if (type == "tEXt" || type == "zTXt" || type == "iTXt")
            dropped = true;
        else
            kept.append(bytes.constData() + at, whole);
        at += whole;
        if (type == "IEND")
            break;
    }
    header.bytes = dropped ? kept : bytes.left(at);
    return header;
}

// A GIF is painted on its logical screen, however small its first frame says it is.
QSize gifScreen(const QByteArray& bytes)
{
    if (bytes.size() < 10)
        return QSize();
    const auto* p = reinterpret_cast<const uchar*>(bytes.constData());
    return QSize(p[6] | p[7] << 8, p[8] | p[9] << 8);
}

// The walk of a JPEG as its reader makes it: a segment ends where its length says, a scan's coded data at
// the first marker that is neither stuffing nor a restart, and bytes between them up to the next marker
// prefix are skipped, as the reader skips them. Comments are cut out, so their texts never reach the reader;
// a file of more scans than real ones have is refused, since every scan costs a pass over all the picture's
// blocks however few bytes it takes. What the walk can't foresee the worker's budget ends.
std::optional<PictureHeader> jpegHeader(const QByteArray& bytes, QString* problem)
{
    using namespace jpeg;
    const auto* p = reinterpret_cast<const uchar*>(bytes.constData());
    const qsizetype size = bytes.size();
    if (size < 4 || p[0] != kPrefix || p[1] != kStartOfImage)
        return std::nullopt;
    PictureHeader header;
    QByteArray kept = bytes.left(2);
    qsizetype copiedTo = 2; // bytes before this are in `kept` or cut
    bool cut = false;
    bool sequential = false;
    int components = 0; // in the frame
    int scans = 0;
    qsizetype at = 2;
    const auto nextMarker = [&] {
        for (;;) {
            while (at < size && p[at] != kPrefix)
                ++at;
            while (at + 1 < size && p[at + 1] == kPrefix)
                ++at; // fill
            if (at + 1 >= size || p[at + 1] != kStuffed)
                return;
            at += 2; // a stuffed zero outside a scan: skipped like any stray byte
        }
    };
    const auto skipCodedData = [&] {
        for (; at + 1 < size; ++at) {
            if (p[at] != kPrefix)
                continue;
            const uchar next = p[at + 1];
            if (next != kStuffed && next != kPrefix && !isRestart(next))
                return;
        }
        at = size;
    };
    for (;;) {
        nextMarker();
        if (at + 1 >= size)
            break; // a picture cut short: its reader makes what it can of it
        const uchar marker = p[at + 1];
        if (marker == kEndOfImage)
            break;
        if (marker == kTemporary || isRestart(marker) || marker == kStartOfImage) {
            at += 2; // no length follows
            continue;
        }
        if (at + 4 > size)
            break;
        const qsizetype end = at + 2 + (p[at + 2] << 8 | p[at + 3]);
        if (end > size)
            break;
        if (isFrame(marker) && components == 0) {
            sequential = marker == kFrameFirst || marker == kExtendedSequential;
            components = end - at >= 10 ? p[at + 9] : 0;
        }
        if (marker == kStartOfScan) {
            // Decoded straight to a reduced size only when the first scan carries every component: else the
            // reader keeps every coefficient of the full size until the last scan.
            if (++scans == 1)
                header.scaledWhileDecoding = sequential && end - at >= 5 && p[at + 4] == components;
            if (scans > kMaxJpegScans) {
                *problem = QStringLiteral("too many scans");
                return std::nullopt;
            }
        }
        if (marker == kComment) {
            kept.append(bytes.constData() + copiedTo, at - copiedTo);
            copiedTo = end;
            cut = true;
        }
        at = end;
        if (marker == kStartOfScan)
            skipCodedData();
    }
    header.bytes = cut ? kept + bytes.mid(copiedTo) : bytes;
    return header;
}

} // namespace

std::optional<PictureHeader> pictureHeader(const QByteArray& bytes, const QByteArray& format,
                                           QString* problem)
{
    if (format == "png")
        return pngHeader(bytes);
    if (format == "jpeg" || format == "jpg")
        return jpegHeader(bytes, problem);
    PictureHeader header{bytes, QSize(), false, false};
    if (format == "gif")
        header.canvas = gifScreen(bytes);
    return header;
}

} // namespace oru
