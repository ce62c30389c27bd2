#pragma once

#include <QColor>
#include <QImage>
#include <QSet>
#include <QString>
#include <algorithm>
#include <gtest/gtest.h>
#include <vector>

namespace oru::test {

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

} // namespace oru::test
