#include "picture_cache.h"

#include <algorithm>

namespace oru {

namespace {

// What a remembered failure costs, so even those can't pile up without bound.
constexpr qint64 kNullPictureCost = 256;

} // namespace

qint64 pictureCost(const QImage& image)
{
    qint64 texts = 0;
    for (const QString& key : image.textKeys())
        texts += (key.size() + image.text(key).size()) * qint64(sizeof(QChar));
    return std::max<qint64>(kNullPictureCost, image.sizeInBytes() + texts);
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
