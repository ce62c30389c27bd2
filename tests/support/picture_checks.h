#pragma once

#include <QBuffer>
#include <QColor>
#include <QCoreApplication>
#include <QImage>
#include <QScreen>
#include <QSet>
#include <QString>
#include <QWidget>
#include <algorithm>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace oru::test {

// A picture of one colour as PNG bytes.
inline QByteArray onePng(QSize size, QColor fill)
{
    QImage picture(size, QImage::Format_ARGB32);
    picture.fill(fill);
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    picture.save(&buffer, "PNG");
    return png;
}

// The same as a PNG data URL, the form a server gives an account's picture in.
inline std::string pngDataUrl(QSize size, QColor fill)
{
    return "data:image/png;base64," + onePng(size, fill).toBase64().toStdString();
}

// What a saved picture must show whatever its layout: something drawn (not one flat fill) in the
// appearance it was taken in (the bulk of a dark picture dark, of a light one light).
inline void expectPictureIn(const QString& path, bool dark)
{
    SCOPED_TRACE(path.toStdString());
    const QImage image(path);
    ASSERT_FALSE(image.isNull()) << "no picture saved";
    ASSERT_GE(image.width() * image.height(), 64 * 64) << "too small to show a view";
    std::vector<int> lightness;
    QSet<QRgb> colours;
    const int step = std::max(1, std::min(image.width(), image.height()) / 64);
    for (int y = 0; y < image.height(); y += step)
        for (int x = 0; x < image.width(); x += step) {
            const QRgb pixel = image.pixel(x, y);
            colours.insert(pixel);
            lightness.push_back(QColor::fromRgb(pixel).lightness());
        }
    EXPECT_GE(colours.size(), 16) << "nothing drawn on the backdrop";
    std::nth_element(lightness.begin(), lightness.begin() + lightness.size() / 2, lightness.end());
    const int median = lightness[lightness.size() / 2];
    if (dark) {
        EXPECT_LT(median, 110) << "a dark picture that is mostly light";
    } else {
        EXPECT_GT(median, 150) << "a light picture that is mostly dark";
    }
}

// What the window holds as drawn so far (its backing store) is what it draws afresh: a part left undrawn
// after a change (a card's old bottom corners among its rows, a control missing after a scroll) shows as a
// difference. Within a step of rounding: the view's fade is blended a little differently when drawn into a
// grab.
inline bool drawnAsFresh(QWidget* window)
{
    QCoreApplication::processEvents();
    QCoreApplication::sendPostedEvents();
    const QImage held =
        window->screen()->grabWindow(window->winId()).toImage().convertToFormat(QImage::Format_ARGB32);
    const QImage fresh = window->grab().toImage().convertToFormat(QImage::Format_ARGB32);
    if (held.isNull() || held.size() != fresh.size())
        return false;
    for (int y = 0; y < held.height(); ++y) {
        const auto* a = reinterpret_cast<const QRgb*>(held.constScanLine(y));
        const auto* b = reinterpret_cast<const QRgb*>(fresh.constScanLine(y));
        for (int x = 0; x < held.width(); ++x) {
            const int apart =
                std::max({std::abs(qRed(a[x]) - qRed(b[x])), std::abs(qGreen(a[x]) - qGreen(b[x])),
                          std::abs(qBlue(a[x]) - qBlue(b[x])), std::abs(qAlpha(a[x]) - qAlpha(b[x]))});
            if (apart > 2)
                return false;
        }
    }
    return true;
}

} // namespace oru::test
