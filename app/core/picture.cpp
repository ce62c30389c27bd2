#include "picture.h"

#include "app/core/raster_format.h"

#include <QBuffer>
#include <QColorSpace>
#include <QFuture>
#include <QImageReader>
#include <QPointer>
#include <QPromise>
#include <algorithm>
#include <atomic>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <exception>
#include <mutex>
#include <qcoro/qcorofuture.h>
#include <thread>

namespace oru {

namespace {

// What a remembered failure costs, so even those can't pile up without bound.
constexpr qint64 kNullPictureCost = 256;
constexpr qint64 kMebibyte = 1024 * 1024;
// Most scans a JPEG may have: a progressive file has about ten, a sequential one at most one a component.
constexpr int kMaxJpegScans = 64;
const char* const kDecoderName = "oruPictureDecoder";

// Decodes running on any decoder's thread. One count for the process, as what it guards is: the process's
// end.
std::atomic<int> g_decodesRunning{0};

quint32 bigEndian32(const QByteArray& bytes, qsizetype at)
{
    const auto* p = reinterpret_cast<const uchar*>(bytes.constData() + at);
    return quint32(p[0]) << 24 | quint32(p[1]) << 16 | quint32(p[2]) << 8 | p[3];
}

// What the header of a picture says beyond what its reader tells.
struct Header {
    QByteArray bytes;                 // what is decoded: a PNG without its texts
    QSize canvas;                     // for a GIF its logical screen, for a PNG its own size
    bool deep = false;                // 16 bits to the channel
    bool scaledWhileDecoding = false; // a JPEG its reader decodes straight to a reduced size
};

// A PNG's picture chunks only: its texts (tEXt, zTXt, iTXt) are cut out before the reader sees them, so a
// compressed one is never inflated. None for a PNG whose chunks don't add up.
std::optional<Header> pngHeader(const QByteArray& bytes)
{
    Header header;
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
// the first marker that is neither stuffing nor a restart, and bytes between them up to the next 0xFF are
// skipped, as the reader skips them. Comments are cut out, so their texts never reach the reader; a file of
// more scans than real ones have is refused, since every scan costs a pass over all the picture's blocks
// however few bytes it takes.
std::optional<Header> jpegHeader(const QByteArray& bytes, QString* problem)
{
    const auto* p = reinterpret_cast<const uchar*>(bytes.constData());
    const qsizetype size = bytes.size();
    if (size < 4 || p[0] != 0xFF || p[1] != 0xD8)
        return std::nullopt;
    Header header{QByteArray(), QSize(), false, false};
    QByteArray kept = bytes.left(2);
    qsizetype copiedTo = 2; // bytes before this are in `kept` or cut
    bool cut = false;
    bool sequential = false;
    int components = 0; // in the frame
    int scans = 0;
    qsizetype at = 2;
    const auto nextMarker = [&] {
        for (;;) {
            while (at < size && p[at] != 0xFF)
                ++at;
            while (at + 1 < size && p[at + 1] == 0xFF)
                ++at; // fill
            if (at + 1 >= size || p[at + 1] != 0x00)
                return;
            at += 2; // a stuffed zero outside a scan: skipped like any stray byte
        }
    };
    const auto skipCodedData = [&] {
        for (; at + 1 < size; ++at) {
            if (p[at] != 0xFF)
                continue;
            const uchar next = p[at + 1];
            if (next != 0x00 && next != 0xFF && (next < 0xD0 || next > 0xD7))
                return;
        }
        at = size;
    };
    for (;;) {
        nextMarker();
        if (at + 1 >= size)
            break; // a picture cut short: its reader makes what it can of it
        const uchar marker = p[at + 1];
        if (marker == 0xD9)
            break;
        if (marker == 0x01 || (marker >= 0xD0 && marker <= 0xD8)) {
            at += 2; // no length follows
            continue;
        }
        if (at + 4 > size)
            break;
        const qsizetype end = at + 2 + (p[at + 2] << 8 | p[at + 3]);
        if (end > size)
            break;
        if (marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC &&
            components == 0) {
            sequential = marker == 0xC0 || marker == 0xC1;
            components = end - at >= 10 ? p[at + 9] : 0;
        }
        if (marker == 0xDA) {
            // Decoded straight to a reduced size only when the first scan carries every component: else the
            // reader keeps every coefficient of the full size until the last scan.
            if (++scans == 1)
                header.scaledWhileDecoding = sequential && end - at >= 5 && p[at + 4] == components;
            if (scans > kMaxJpegScans) {
                *problem = QStringLiteral("too many scans");
                return std::nullopt;
            }
        }
        if (marker == 0xFE) {
            kept.append(bytes.constData() + copiedTo, at - copiedTo);
            copiedTo = end;
            cut = true;
        }
        at = end;
        if (marker == 0xDA)
            skipCodedData();
    }
    header.bytes = cut ? kept + bytes.mid(copiedTo) : bytes;
    return header;
}

std::optional<Header> headerOf(const QByteArray& bytes, const QByteArray& format, QString* problem)
{
    if (format == "png")
        return pngHeader(bytes);
    if (format == "jpeg" || format == "jpg")
        return jpegHeader(bytes, problem);
    Header header{bytes, QSize(), false, false};
    if (format == "gif")
        header.canvas = gifScreen(bytes);
    return header;
}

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
    std::optional<Header> header = headerOf(bytes, format, &malformed);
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

qint64 pictureCost(const QImage& image)
{
    qint64 texts = 0;
    for (const QString& key : image.textKeys())
        texts += (key.size() + image.text(key).size()) * qint64(sizeof(QChar));
    return std::max<qint64>(kNullPictureCost, image.sizeInBytes() + texts);
}

// The work asked of a decoder, shared with its thread, which outlives the decoder when it is abandoned.
struct PictureDecoder::Queue {
    std::mutex mutex;
    std::deque<std::function<void()>> jobs;
    bool working = false; // a thread is taking jobs
};

PictureDecoder::PictureDecoder(QObject* parent) : QObject(parent), m_queue(std::make_shared<Queue>()) {}

PictureDecoder::~PictureDecoder()
{
    std::deque<std::function<void()>> dropped;
    {
        const std::lock_guard lock(m_queue->mutex);
        dropped.swap(m_queue->jobs);
    }
    // Unstarted work answers "nothing" as it goes, here; the running one is left to its thread.
}

PictureDecoder& PictureDecoder::of(QObject& host)
{
    auto* found = host.findChild<PictureDecoder*>(QLatin1String(kDecoderName), Qt::FindDirectChildrenOnly);
    if (found)
        return *found;
    auto* made = new PictureDecoder(&host);
    made->setObjectName(QLatin1String(kDecoderName));
    return *made;
}

QCoro::Task<std::optional<QImage>> PictureDecoder::decode(QByteArray bytes, int coverSide, int maxSide,
                                                          qint64 maxPixels)
{
    auto decoding = run([bytes = std::move(bytes), coverSide, maxSide, maxPixels] {
        return decodePicture(bytes, coverSide, maxSide, maxPixels);
    });
    std::optional<std::optional<QImage>> decoded = co_await std::move(decoding);
    co_return decoded ? std::move(*decoded) : std::nullopt;
}

QCoro::Task<> PictureDecoder::start(std::function<void()> work)
{
    // The asker hears back when the work is let go, done or dropped unstarted: a promise that just goes
    // would only say it was cancelled, never that it finished.
    struct Answer {
        QPromise<void> promise;
        ~Answer() { promise.finish(); }
    };
    auto answer = std::make_shared<Answer>();
    answer->promise.start();
    QFuture<void> done = answer->promise.future();
    bool startThread = false;
    {
        const std::lock_guard lock(m_queue->mutex);
        m_queue->jobs.push_back([answer = std::move(answer), work = std::move(work)] {
            try {
                work();
            } catch (const std::exception&) {
                // Out of memory for this one picture: nothing is kept.
            }
        });
        startThread = !std::exchange(m_queue->working, true);
    }
    if (startThread) {
        // A thread while there is work, detached: the decoder's end never waits for it. It holds the queue,
        // and each job holds its own bytes and answer, so what it touches lives until it is done.
        std::thread([queue = m_queue] {
            for (;;) {
                std::function<void()> job;
                {
                    const std::lock_guard lock(queue->mutex);
                    if (queue->jobs.empty()) {
                        queue->working = false;
                        return;
                    }
                    job = std::move(queue->jobs.front());
                    queue->jobs.pop_front();
                }
                ++g_decodesRunning;
                job(); // its asker hears back as it goes, before the next one starts
                --g_decodesRunning;
            }
        }).detach();
    }
    ++m_pending;
    const QPointer<PictureDecoder> self(this);
    co_await done;
    if (self)
        --self->m_pending;
}

void endProcess(int code)
{
    if (g_decodesRunning.load() > 0) {
        std::fflush(nullptr);
        std::_Exit(code);
    }
    std::exit(code);
}

const QImage* PictureCache::find(const QString& key)
{
    const auto it = m_index.constFind(key);
    if (it == m_index.constEnd())
        return nullptr;
    m_entries.splice(m_entries.begin(), m_entries, *it);
    return (*it)->image.isNull() ? nullptr : &(*it)->image;
}

void PictureCache::insert(const QString& key, QImage image)
{
    remove(key);
    const qint64 cost = pictureCost(image);
    m_entries.push_front(Entry{key, std::move(image), cost});
    m_index.insert(key, m_entries.begin());
    m_bytes += cost;
    // The newest stays even when it alone is over the budget: it is about to be drawn.
    while (m_bytes > m_budget && m_entries.size() > 1) {
        const Entry& last = m_entries.back();
        m_bytes -= last.cost;
        m_index.remove(last.key);
        m_entries.pop_back();
    }
}

void PictureCache::remove(const QString& key)
{
    const auto it = m_index.find(key);
    if (it == m_index.end())
        return;
    m_bytes -= (*it)->cost;
    m_entries.erase(*it);
    m_index.erase(it);
}

} // namespace oru
