/*
 * Checks the icon set first as text and then as pixels. The text tests look for the attributes
 * that stroke() writes and parse each document; the pixel tests call renderIcon and scan the
 * resulting image for colour, thickness and opacity. Icons carry the placeholder currentColor, and
 * a real colour is supplied only when a document is made for rendering. The tests need no window
 * and share no state, so they can run in any order.
 */
#include "app/shell/look/look.h"
#include "app/shell/look/oru_icons.h"

#include <QImage>
#include <QSvgRenderer>
#include <QXmlStreamReader>
#include <gtest/gtest.h>

namespace {

namespace Icons = oru::OruIcons;

TEST(OruIcons, StrokeWritesItsWidthAsADecimal)
{
    EXPECT_TRUE(Icons::stroke("<path d=\"M0 0\"/>").contains("stroke-width=\"1.9\""));
    EXPECT_TRUE(Icons::stroke("<path d=\"M0 0\"/>", 2.2).contains("stroke-width=\"2.2\""));
    // A whole number must keep its decimal, "2.0" and not "2". The closing quote in each expected
    // text rules out extra digits.
    EXPECT_TRUE(Icons::stroke("<path d=\"M0 0\"/>", 2.0).contains("stroke-width=\"2.0\""));
    const QString doc = Icons::stroke("<circle r=\"1\"/>");
    for (const char* part : {"viewBox=\"0 0 24 24\"", "fill=\"none\"", "stroke=\"currentColor\"",
                             "stroke-linecap=\"round\"", "stroke-linejoin=\"round\"", "<circle r=\"1\"/>"})
        EXPECT_TRUE(doc.contains(part)) << part;
}

TEST(OruIcons, EveryIconIsAValidDocumentInTheCurrentColour)
{
    const auto all = Icons::all();
    // Adding or removing an icon means changing this count.
    EXPECT_EQ(all.size(), 27);
    for (const auto& [name, svg] : all) {
        SCOPED_TRACE(name.toStdString());
        EXPECT_TRUE(svg.contains("viewBox=\"0 0 24 24\""));
        EXPECT_TRUE(svg.contains("currentColor"));
        // atEnd() also becomes true after a parse error, so the loop ends on a broken document and
        // hasError() then reports it.
        QXmlStreamReader xml(svg);
        while (!xml.atEnd())
            xml.readNext();
        EXPECT_FALSE(xml.hasError()) << xml.errorString().toStdString();
        QSvgRenderer renderer(oru::iconDocument(svg, Qt::black));
        EXPECT_TRUE(renderer.isValid());
    }
    EXPECT_TRUE(Icons::oru().contains("fill=\"currentColor\""));
    EXPECT_TRUE(Icons::link().contains("fill=\"currentColor\""));
    // These icons have widths of their own, different from the default of 1.9.
    EXPECT_TRUE(Icons::chevronDown().contains("stroke-width=\"2.2\""));
    EXPECT_TRUE(Icons::search().contains("stroke-width=\"2.1\""));
    EXPECT_TRUE(Icons::qr().contains("stroke-width=\"1.8\""));
}

// Every painted pixel of an icon, with its coverage.
struct Ink {
    int pixels = 0;
    QSet<QRgb> colours;
};

Ink inkOf(const QImage& image)
{
    Ink ink;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) {
            const QColor c = image.pixelColor(x, y);
            // Only fully opaque pixels count, since partly covered edge pixels can be off by
            // rounding. A translucent colour would therefore give no ink at all.
            if (c.alpha() == 255) {
                ++ink.pixels;
                ink.colours.insert(c.rgb());
            }
        }
    return ink;
}

TEST(OruIcon, PaintsInTheGivenColourOnly)
{
    const oru::Look light(false), dark(true);
    const QImage a = oru::renderIcon(Icons::warning(), 48, light.sub());
    const QImage b = oru::renderIcon(Icons::warning(), 48, dark.sub());
    const Ink inkA = inkOf(a), inkB = inkOf(b);
    EXPECT_GT(inkA.pixels, 30);
    EXPECT_EQ(inkA.colours, QSet<QRgb>{light.sub().rgb()});
    EXPECT_EQ(inkB.colours, QSet<QRgb>{dark.sub().rgb()});
    // Same shape, only the colour differs.
    for (int y = 0; y < a.height(); ++y)
        for (int x = 0; x < a.width(); ++x)
            ASSERT_EQ(a.pixelColor(x, y).alpha(), b.pixelColor(x, y).alpha()) << x << "," << y;
}

TEST(OruIcon, ScalesWithItsSizeStrokesIncluded)
{
    // The close cross at 12: a 2.0 stroke is one pixel wide, so its row through the middle of a bar is
    // thin; at 24 it is twice as thick.
    auto barThickness = [](int size) {
        const QImage img = oru::renderIcon(Icons::plus(), size, Qt::black);
        int thick = 0;
        // For size 24 this is 12 - 4 = 8, a third of the way across; sizes 12 and 48 give 4 and
        // 16, the same relative place. Rows at least about half covered count as thick.
        const int x = size / 2 - size / 6; // on the horizontal bar, away from the crossing
        for (int y = 0; y < size; ++y)
            if (img.pixelColor(x, y).alpha() > 127)
                ++thick;
        return thick;
    };
    EXPECT_EQ(barThickness(12), 1);
    EXPECT_EQ(barThickness(24), 2);
    EXPECT_EQ(barThickness(48), 4);
}

TEST(OruIcon, TranslucentColourDrawsTranslucent)
{
    const QImage img = oru::renderIcon(Icons::close(), 24, QColor::fromRgba(0xB3FFFFFF));
    int maxAlpha = 0;
    for (int y = 0; y < 24; ++y)
        for (int x = 0; x < 24; ++x)
            maxAlpha = std::max(maxAlpha, img.pixelColor(x, y).alpha());
    // 0xB3 is 179, so 177 to 181 passes. The maximum is used because edges are fainter. Two
    // strokes blended over each other would reach about 232 where they cross and fail.
    EXPECT_NEAR(maxAlpha, 0xB3, 2);
}

} // namespace
