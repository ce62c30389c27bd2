#pragma once

#include <QByteArray>
#include <QHash>
#include <QImage>
#include <QString>
#include <list>
#include <optional>

namespace oru {

// Most pixels a picture from outside may have; its header is read first and anything larger is refused
// before a single pixel is decoded.
inline constexpr qint64 kMaxPicturePixels = 4096LL * 4096;

// A picture from outside (a server, a data address): raster formats only, at most `maxSide` on either side
// and kMaxPicturePixels in all. When its shorter side is larger than `coverSide` (given > 0) it is decoded
// straight to the size that still covers a square of that side, so a huge picture shown small never exists
// at full size. None for anything else.
std::optional<QImage> decodePicture(const QByteArray& bytes, int coverSide, int maxSide = 4096);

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
