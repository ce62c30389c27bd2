#pragma once

#include <QHash>
#include <QImage>
#include <QString>
#include <list>

namespace oru {

// What a kept picture holds in memory: its pixels and whatever texts came with it.
qint64 pictureCost(const QImage& image);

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
