#include "app/shell/glass/shadow.h"

#include <QImage>
#include <QPainter>
#include <gtest/gtest.h>

namespace {

using oru::BoxShadow;

QImage shadowOf(const QRectF& shape, double radius, const BoxShadow& shadow)
{
    QImage image(160, 160, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter p(&image);
    oru::paintShadow(p, shape, radius, shadow);
    return image;
}

// Shadows are blurred once and then drawn from a cache: a second paint, anywhere, must look like the first,
// and a shadow that differs in any part must never be taken for a cached one.
TEST(Shadow, ACachedShadowLooksLikeAFreshOneAndNeverStandsInForAnother)
{
    const BoxShadow base{QColor::fromRgba(0x40000000), QPointF(0, 12), 30};
    const QImage first = shadowOf({40, 40, 60, 40}, 20, base);
    EXPECT_NE(first.pixel(70, 72), 0u) << "the shadow is painted under the shape";
    EXPECT_EQ(shadowOf({40, 40, 60, 40}, 20, base), first);
    // The same shadow elsewhere is the same pixels moved.
    EXPECT_EQ(shadowOf({30, 40, 60, 40}, 20, base).copy(0, 0, 150, 160), first.copy(10, 0, 150, 160));

    struct Case {
        const char* name;
        QRectF shape;
        double radius;
        BoxShadow shadow;
    };
    const Case others[] = {
        {"colour", {40, 40, 60, 40}, 20, {QColor::fromRgba(0x40FF0000), QPointF(0, 12), 30}},
        {"size", {40, 40, 70, 40}, 20, base},
        {"corner", {40, 40, 60, 40}, 4, base},
        {"blur", {40, 40, 60, 40}, 20, {base.color, base.offset, 6}},
        {"offset", {40, 40, 60, 40}, 20, {base.color, QPointF(0, 1), 30}},
    };
    for (const Case& c : others) {
        SCOPED_TRACE(c.name);
        const QImage fresh = shadowOf(c.shape, c.radius, c.shadow);
        EXPECT_NE(fresh, first);
        EXPECT_EQ(shadowOf(c.shape, c.radius, c.shadow), fresh);
    }
}

} // namespace
