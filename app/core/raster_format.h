#pragma once

#include <QByteArray>
#include <QList>

namespace oru {

// Formats a picture may come in: raster only, so no vector file can reach out for more.
inline bool isRasterFormat(const QByteArray& format)
{
    static const QList<QByteArray> allowed{"png", "jpeg", "jpg", "gif", "bmp", "webp"};
    return allowed.contains(format.toLower());
}

} // namespace oru
