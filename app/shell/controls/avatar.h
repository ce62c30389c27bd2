#pragma once

#include "engine/value.h"

#include <QImage>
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

    // The picture of a "data:image/...," address: base64 after the first comma, decoded as a raster image
    // (PNG, JPEG, GIF, BMP, WebP; never SVG), within the limits above, and no larger than covers a square
    // of `coverSide`. None for anything else. Safe on any thread.
    static std::optional<QImage> fromDataUrl(const std::optional<QString>& text,
                                             int coverSide = kDataUrlCoverSide);
    static std::optional<QImage> fromDataUrl(const Value& value, int coverSide = kDataUrlCoverSide);
    // The cover side for an avatar drawn `shownSize` across.
    static int decodeSideFor(double shownSize) { return int(std::ceil(shownSize)) * kDecodeScale; }

    // The initial shown without a picture: the first character of the name in upper case, or "?".
    static QString initialOf(const QString& name);

    QString name() const { return m_name; }
    bool hasImage() const { return m_image.has_value(); }
    QSize imageSize() const { return m_image ? m_image->size() : QSize(); }
    void setName(const QString& name);
    void setImage(std::optional<QImage> image);
    // Shows the picture of a data address (see fromDataUrl), decoded on its window's picture decoder once
    // the avatar is shown: the initial until it comes. The same address again changes nothing; another one
    // (or none) shows the initial until its own picture comes.
    void setPictureAddress(const std::optional<QString>& address, int coverSide = kDataUrlCoverSide);

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    void nameOnBus();
    void askPicture();
    QCoro::Task<> showPicture(QString address, int coverSide, quint64 serial);

    QString m_name;
    double m_size;
    std::optional<QImage> m_image;
    QString m_address; // the data address whose picture is shown or on its way
    int m_coverSide = kDataUrlCoverSide;
    quint64 m_addressSerial = 0; // counts the addresses given, so a late answer for an older one is dropped
    bool m_pictureAsked = false; // the address's picture has been asked of the decoder
};

} // namespace oru
