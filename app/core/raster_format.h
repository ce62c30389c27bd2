#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QList>

namespace oru {

// Formats a picture may come in: raster only, so no vector file can reach out for more.
inline bool isRasterFormat(const QByteArray& format)
{
    static const QList<QByteArray> allowed{"png", "jpeg", "jpg", "gif", "bmp", "webp"};
    return allowed.contains(format.toLower());
}

// Whether bytes start as one of those formats does: anything else is no picture, without asking the worker.
inline bool hasRasterSignature(const QByteArray& bytes)
{
    const QByteArrayView view(bytes);
    return view.startsWith("\x89PNG\r\n\x1a\n") || view.startsWith("\xff\xd8\xff") ||
           view.startsWith("GIF87a") || view.startsWith("GIF89a") || view.startsWith("BM") ||
           (view.startsWith("RIFF") && view.size() >= 12 && view.sliced(8, 4) == "WEBP");
}

} // namespace oru
