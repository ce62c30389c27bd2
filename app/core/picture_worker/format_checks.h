#pragma once

#include <QByteArray>
#include <QSize>
#include <QString>
#include <optional>

namespace oru {

// What the header of a picture says beyond what its reader tells.
struct PictureHeader {
    QByteArray bytes;                 // what is decoded: a PNG without its texts, a JPEG without its comments
    QSize canvas;                     // for a GIF its logical screen, for a PNG its own size
    bool deep = false;                // 16 bits to the channel
    bool scaledWhileDecoding = false; // a JPEG its reader decodes straight to a reduced size
};

// The header walk of a picture in `format` (as its reader names it): none for one whose structure doesn't
// add up or that costs more than real files do, with the reason in `problem`.
std::optional<PictureHeader> pictureHeader(const QByteArray& bytes, const QByteArray& format,
                                           QString* problem);

} // namespace oru
