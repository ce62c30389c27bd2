#pragma once

#include <QByteArray>
#include <QHash>
#include <QImage>
#include <QObject>
#include <QString>
#include <functional>
#include <list>
#include <memory>
#include <optional>
#include <qcoro/qcorotask.h>
#include <type_traits>

namespace oru {

// Most pixels a picture from outside may have on its canvas. Only a sequential JPEG shown smaller than it is,
// its first scan carrying every component, gets this far: it is decoded straight to the reduced size, so its
// full size never exists in memory.
inline constexpr qint64 kMaxPicturePixels = 4096LL * 4096;
// Most pixels of a picture that is decoded whole before it is made smaller: every other format, and a JPEG
// in many scans (its reader holds every coefficient of the full size).
inline constexpr qint64 kMaxWholePicturePixels = 2048LL * 2048;
// Most pixels of a picture with 16 bits to the channel: it is decoded at twice the bytes and converted after.
inline constexpr qint64 kMaxDeepPicturePixels = 1024LL * 1024;

// A picture from outside (a server, a data address): raster formats only, at most `maxSide` on either side
// and `maxPixels` in all (and the bounds above), counted on the canvas it is drawn on, which for a GIF is
// its logical screen rather than its first frame. When its shorter side is larger than `coverSide` (given
// > 0) it is made the size that still covers a square of that side, so a huge picture shown small is never
// kept at full size. A JPEG of more scans than real files have is refused: each costs a pass over the whole
// picture. Texts a picture carries are never inflated (PNG) nor kept, keys or values. None for anything else,
// with the reason in `problem` when asked.
std::optional<QImage> decodePicture(const QByteArray& bytes, int coverSide, int maxSide = 4096,
                                    qint64 maxPixels = kMaxPicturePixels, QString* problem = nullptr);

// What a kept picture holds in memory: its pixels and whatever texts came with it.
qint64 pictureCost(const QImage& image);

// Ends the process with `code`. While a decode nobody waits for still runs, the process's statics (the image
// readers' plugins among them) are left standing rather than destroyed under it, and nothing waits for it.
[[noreturn]] void endProcess(int code);

// Decodes pictures on a thread of its own, one at a time, so a window keeps answering whatever it is sent.
// Each answer comes back on the thread that asked, through its event loop. When the decoder goes, pictures
// not yet started are dropped (their askers get nothing) and the one being decoded is abandoned: nobody
// waits for it, its thread finishes it alone (holding all it touches) and its answer goes nowhere.
class PictureDecoder : public QObject {
    Q_OBJECT
public:
    explicit PictureDecoder(QObject* parent = nullptr);
    ~PictureDecoder() override;

    // The decoder kept on `host` (a bridge, a window), made on first use.
    static PictureDecoder& of(QObject& host);

    QCoro::Task<std::optional<QImage>> decode(QByteArray bytes, int coverSide, int maxSide = 4096,
                                              qint64 maxPixels = kMaxPicturePixels);
    // Any work of the same kind (making a picture from one): nullopt when it was dropped.
    template <typename Work> auto run(Work work) -> QCoro::Task<std::optional<std::invoke_result_t<Work>>>;
    // Work asked for whose asker has not heard back yet: queued, running, or done and on its way back.
    int pending() const { return m_pending; }

private:
    struct Queue;
    QCoro::Task<> start(std::function<void()> work);

    std::shared_ptr<Queue> m_queue;
    int m_pending = 0;
};

template <typename Work>
auto PictureDecoder::run(Work work) -> QCoro::Task<std::optional<std::invoke_result_t<Work>>>
{
    auto result = std::make_shared<std::optional<std::invoke_result_t<Work>>>();
    auto running = start([result, work = std::move(work)]() mutable { result->emplace(work()); });
    co_await std::move(running);
    co_return std::move(*result);
}

// Decoded pictures by key, bounded in bytes: the least recently used go first. A null image is kept too (at
// a small cost), so a picture that could not be read is not fetched again and again.
class PictureCache {
public:
    explicit PictureCache(qint64 budgetBytes) : m_budget(budgetBytes) {}

    bool contains(const QString& key) const { return m_index.contains(key); }
    // The picture, marked as just used; nullptr when absent or null. Valid until the next insert.
    const QImage* find(const QString& key);
    void insert(const QString& key, QImage image);
    void remove(const QString& key);

    qint64 bytes() const { return m_bytes; }
    qint64 budget() const { return m_budget; }
    int count() const { return int(m_index.size()); }

private:
    struct Entry {
        QString key;
        QImage image;
        qint64 cost;
    };
    using Entries = std::list<Entry>;

    qint64 m_budget;
    qint64 m_bytes = 0;
    Entries m_entries; // most recently used first
    QHash<QString, Entries::iterator> m_index;
};

} // namespace oru
