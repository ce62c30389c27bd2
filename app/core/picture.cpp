#include "picture.h"

#include "app/core/raster_format.h"

#include <QBuffer>
#include <QImageReader>
#include <algorithm>

namespace oru {

namespace {
// What a remembered failure costs, so even those can't pile up without bound.
constexpr qint64 kNullPictureCost = 256;
} // namespace

std::optional<QImage> decodePicture(const QByteArray& bytes, int coverSide, int maxSide)
{
    QByteArray data = bytes;
    QBuffer buffer(&data);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    reader.setDecideFormatFromContent(true);
    if (!isRasterFormat(reader.format()))
        return std::nullopt;
    const QSize size = reader.size();
    if (!size.isValid() || size.width() > maxSide || size.height() > maxSide ||
        qint64(size.width()) * size.height() > kMaxPicturePixels)
        return std::nullopt;
    const int shorter = std::min(size.width(), size.height());
    if (coverSide > 0 && shorter > coverSide) {
        // Rounded up, in whole numbers, so the shorter side comes out exactly at the cover side.
        const auto scaled = [&](int side) { return int((qint64(side) * coverSide + shorter - 1) / shorter); };
        reader.setScaledSize(QSize(std::max(1, scaled(size.width())), std::max(1, scaled(size.height()))));
    }
    QImage image = reader.read();
    if (image.isNull())
        return std::nullopt;
    image.setDevicePixelRatio(1.0);
    return image;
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
    const qint64 cost = std::max<qint64>(kNullPictureCost, image.sizeInBytes());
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
