#pragma once

#include "app/core/picture_memo.h"

#include <QImage>
#include <QPointer>
#include <QWidget>
#include <cmath>
#include <optional>
#include <qcoro/qcorotask.h>

namespace oru {

// A person's picture cut to a circle, or their initial on a soft green circle.
class Avatar : public QWidget {
    Q_OBJECT
public:
    explicit Avatar(const QString& name, double size, std::optional<QImage> image = std::nullopt,
                    QWidget* parent = nullptr);

    // Limits on a picture that arrives as a data address (a login picture, which the server makes 96 px
    // across): raw bytes and sides.
    static constexpr qint64 kMaxImageBytes = 4 * 1024 * 1024;
    static constexpr int kMaxLoginPictureSide = 512;
    // The side limit of a server's photo.
    static constexpr int kMaxImageSide = 4096;
    // Pictures are decoded this much above the drawn size, so a sharp screen still gets a crisp circle.
    static constexpr int kDecodeScale = 3;
    // The side a data address's picture is decoded to at most when its caller names none: above every
    // avatar drawn from one.
    static constexpr int kDataUrlCoverSide = 128;
    // Characters of a data address read in one turn of the event loop (whole groups of four).
    static constexpr qsizetype kDataUrlSlice = 256 * 1024;

    // The bytes of a "data:image/...," address: base64 after the first comma, at most kMaxImageBytes, read a
    // slice at a time with a turn of the event loop between slices, so a large one never holds the window.
    // None for anything else (a text type, no comma, not base64). The media type is not checked: the
    // decoder takes raster formats only (PNG, JPEG, GIF, BMP, WebP; never SVG).
    static QCoro::Task<std::optional<QByteArray>> bytesOfDataUrl(std::optional<QString> text);
    // How a data address's picture is decoded: within the limits above, no larger than covers a square of
    // `coverSide`.
    static PictureAsk dataUrlAsk(int coverSide = kDataUrlCoverSide);
    // The key a data address's picture is kept under in its window's memo: the address's length and a
    // 128-bit seeded hash of it (never the address itself, which may be megabytes), and the cover side.
    static QString pictureKey(const QString& address, int coverSide);
    // The cover side for an avatar drawn `shownSize` across.
    static int decodeSideFor(double shownSize) { return int(std::ceil(shownSize)) * kDecodeScale; }

    // The initial shown without a picture: the first character of the name in upper case, or "?".
    static QString initialOf(const QString& name);

    QString name() const { return m_name; }
    bool hasImage() const { return m_image.has_value(); }
    QSize imageSize() const { return m_image ? m_image->size() : QSize(); }
    void setName(const QString& name);
    void setImage(std::optional<QImage> image);
    // Shows the picture of a data address (see bytesOfDataUrl) once the avatar is shown: at once when its
    // window decoded it before (the window's PictureMemo), else the initial until its window's decoder
    // answers. The same address again changes nothing; another one (or none) shows the initial until its own
    // picture comes, and the older one's answer never shows.
    void setPictureAddress(const std::optional<QString>& address, int coverSide = kDataUrlCoverSide);

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    void nameOnBus();
    void askPicture();
    void letPictureGo();

    QString m_name;
    double m_size;
    std::optional<QImage> m_image;
    QString m_address; // the data address whose picture is shown or on its way
    int m_coverSide = kDataUrlCoverSide;
    QPointer<PictureMemo> m_askedOf; // the memo the address's picture is asked of
    QString m_askedKey;
};

} // namespace oru
