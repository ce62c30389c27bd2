#pragma once

#include "app/core/picture_protocol.h"

#include <QByteArray>
#include <QImage>
#include <QString>
#include <optional>

namespace oru {

// A picture from outside (a server, a data address), decoded in the picture worker only: raster formats, at
// most `maxSide` on either side and `maxPixels` in all (and the bounds of picture_protocol.h), counted on the
// canvas it is drawn on, which for a GIF is its logical screen rather than its first frame. When its shorter
// side is larger than `coverSide` (given > 0) it is made the size that still covers a square of that side, so
// a huge picture shown small is never kept at full size. Texts a picture carries are never inflated (PNG) nor
// kept, keys or values. None for anything else, with the reason in `problem` when asked.
std::optional<QImage> decodePicture(const QByteArray& bytes, int coverSide, int maxSide = 4096,
                                    qint64 maxPixels = kMaxPicturePixels, QString* problem = nullptr);

} // namespace oru
