/*
 * Renders the pairing widgets off screen and checks the pixels they paint. The ring tests sample
 * or count coloured pixels to tie the length of the arc to the fraction, on plain colours and then
 * on a light and a dark ground. The QR tests take the module image from modules() as the
 * reference: one group checks that image's own structure, and expectCrisp compares the painted
 * widget with it pixel by pixel. The picture tests also save a PNG and then run checks on the same
 * widgets.
 */
#include "app/pairing/code_ring.h"
#include "app/pairing/qr_code_view.h"
#include "app/shell/look/look.h"
#include "support/test_env.h"

#include <QHBoxLayout>
#include <QImage>
#include <QVBoxLayout>
#include <array>
#include <gtest/gtest.h>

namespace {

using oru::CodeRing;
using oru::QrCodeView;

const QColor kTrack(0, 0, 255);
const QColor kRing(255, 0, 0);

// Which stroke covers the pixel: the ring's red or the track's blue.
bool ringAt(const QImage& image, int x, int y)
{
    // Track and ring differ in which of red and blue is stronger, so a blended edge pixel still
    // goes to one side. A pixel with alpha of 128 or less counts as neither, which lets the test
    // tell an empty middle from a painted stroke.
    const QColor c = image.pixelColor(x, y);
    return c.alpha() > 128 && c.red() > c.blue();
}
bool trackAt(const QImage& image, int x, int y)
{
    const QColor c = image.pixelColor(x, y);
    return c.alpha() > 128 && c.blue() > c.red();
}

TEST(CodeRing, FillsClockwiseFromTwelveByTheFraction)
{
    // Points on the stroke, one in each quarter: past 12 (top right), past 3, past 6, past 9.
    const QPoint topRight(12, 3), bottomRight(12, 12), bottomLeft(3, 12), topLeft(3, 3);
    // The pixel centres lie 4.5 right or left and 4.5 above or below the centre of the 16×16 ring,
    // so each point is halfway through its quarter. An arc that ends at a quarter mark stops 45
    // degrees from the nearest point, and edge blending there can't sway the result.
    struct Case {
        double fraction;
        std::array<bool, 4> ringIn; // top right, bottom right, bottom left, top left
    };
    // The last two cases go out of range: 1.7 must look like a full ring and -0.2 like an empty
    // one.
    const Case cases[] = {
        {0.0, {false, false, false, false}},  {0.25, {true, false, false, false}},
        {0.5, {true, true, false, false}},    {0.75, {true, true, true, false}},
        {1.0, {true, true, true, true}},      {1.7, {true, true, true, true}},
        {-0.2, {false, false, false, false}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.fraction);
        CodeRing ring(c.fraction, kTrack, kRing);
        ASSERT_EQ(ring.size(), QSize(16, 16));
        const QImage image = ring.grab().toImage();
        // The order must match ringIn, since both are read with the same index.
        const QPoint points[] = {topRight, bottomRight, bottomLeft, topLeft};
        for (int i = 0; i < 4; ++i) {
            EXPECT_EQ(ringAt(image, points[i].x(), points[i].y()), c.ringIn[i]) << "quarter " << i;
            if (!c.ringIn[i]) {
                EXPECT_TRUE(trackAt(image, points[i].x(), points[i].y())) << "track shows in quarter " << i;
            }
        }
        EXPECT_FALSE(ringAt(image, 8, 8) || trackAt(image, 8, 8)) << "the middle stays clear";
    }
}

TEST(CodeRing, PictureAtAFewFractions)
{
    QWidget picture;
    auto* rows = new QVBoxLayout(&picture);
    rows->setContentsMargins(0, 0, 0, 0);
    rows->setSpacing(0);
    for (bool dark : {false, true}) {
        const oru::Look look(dark);
        auto* row = new QWidget(&picture);
        row->setObjectName(QStringLiteral("row"));
        row->setStyleSheet(dark ? QStringLiteral("#row { background: #1E1B18 }")
                                : QStringLiteral("#row { background: #F3EFEA }"));
        auto* layout = new QHBoxLayout(row);
        layout->setContentsMargins(8, 8, 8, 8);
        layout->setSpacing(10);
        // The Connect page's colours: a faint ink track and the accent ring.
        const QColor track = dark ? QColor(255, 255, 255, 26) : QColor(0x1E, 0x1A, 0x15, 26);
        // 1/60 is an arc of 6 degrees, the smallest step here; it must already show more accent
        // than the empty ring. The fractions have to stay in rising order, because the count below
        // compares each ring with the one before it.
        for (double fraction : {0.0, 1.0 / 60, 0.25, 0.5, 0.75, 1.0})
            layout->addWidget(new CodeRing(fraction, track, look.accent()));
        rows->addWidget(row);
    }
    picture.resize(picture.sizeHint());
    oru::test::saveWidgetPng(&picture, QStringLiteral("code_ring_fractions"));
    // On each ground the picture shows more of the accent ring as the fraction grows, none at nothing.
    for (bool dark : {false, true}) {
        SCOPED_TRACE(dark ? "dark" : "light");
        const QColor accent = oru::Look(dark).accent();
        std::vector<int> accentPixels;
        for (CodeRing* ring : picture.findChildren<CodeRing*>()) {
            // Rows are found in the order they were added, light and then dark, so index 1 is the
            // dark one. Rings of the other row are skipped because their accent differs.
            if (ring->parentWidget() !=
                picture.findChildren<QWidget*>(QStringLiteral("row")).value(dark ? 1 : 0))
                continue;
            // The grab is taken from the whole picture, cropped to the ring, so the row's ground
            // lies under the translucent track as it does in the saved PNG.
            const QImage drawn =
                picture.grab(QRect(ring->mapTo(&picture, QPoint(0, 0)), ring->size())).toImage();
            int count = 0;
            for (int y = 0; y < drawn.height(); ++y)
                for (int x = 0; x < drawn.width(); ++x) {
                    const QColor c = drawn.pixelColor(x, y);
                    // A pixel counts when every channel is within 24 of the accent. Edge pixels
                    // blended further towards the ground drop out.
                    count += std::abs(c.red() - accent.red()) < 24 &&
                             std::abs(c.green() - accent.green()) < 24 &&
                             std::abs(c.blue() - accent.blue()) < 24;
                }
            accentPixels.push_back(count);
        }
        ASSERT_EQ(accentPixels.size(), 6u);
        EXPECT_EQ(accentPixels.front(), 0);
        for (size_t i = 1; i < accentPixels.size(); ++i)
            EXPECT_GT(accentPixels[i], accentPixels[i - 1]) << "ring " << i;
    }
}

QString longLink()
{
    return QStringLiteral("https://join.oru.example/p/9f2c7e1a4b?code=K7P2-QX9M&host=oru-home.local&v=3");
}

// Every module covers an equal whole-pixel block, the code sits centred, and all else is white.
void expectCrisp(QrCodeView& view, int side)
{
    SCOPED_TRACE(side);
    view.resize(side, side);
    const QImage image = view.grab().toImage().convertToFormat(QImage::Format_ARGB32);
    const QImage& modules = view.modules();
    const int count = modules.width();
    const int module = side / count;
    ASSERT_GE(module, 1);
    // Whole-number division leaves a remainder that becomes margin. With 41 modules and a side of
    // 173, a module is 4 pixels, the code takes 164, and the offset is 9 / 2 = 4, leaving 4 pixels
    // before it and 5 after.
    const int offset = (side - module * count) / 2;
    int wrong = 0;
    for (int y = 0; y < side; ++y) {
        for (int x = 0; x < side; ++x) {
            const int mx = (x - offset) / module, my = (y - offset) / module;
            // The offset is compared directly because division rounds towards zero: at x = 3 with
            // offset 4 and module 4, mx is -1 / 4 = 0, which would pass for the first column.
            const bool inCode = x >= offset && y >= offset && mx < count && my < count;
            const bool dark = inCode && qGray(modules.pixel(mx, my)) < 128;
            // The comparison includes alpha, so a see-through pixel is wrong even where white is
            // expected.
            if (image.pixel(x, y) != (dark ? qRgb(0, 0, 0) : qRgb(255, 255, 255)))
                ++wrong;
        }
    }
    EXPECT_EQ(wrong, 0) << "pixels that are not the pure colour of their module";
}

TEST(QrCodeView, DrawsEveryModuleAsAWholePixelBlockAtAnySize)
{
    QrCodeView view;
    view.setContent(longLink());
    ASSERT_FALSE(view.modules().isNull());
    for (int side : {96, 168, 173, 180, 400})
        expectCrisp(view, side);
}

TEST(QrCodeView, HasAQuietZoneAndTheThreeFinderPatterns)
{
    QrCodeView view;
    view.setContent(longLink());
    const QImage& m = view.modules();
    const int q = QrCodeView::quietZone;
    const int count = m.width();
    ASSERT_EQ(count, m.height());
    const int code = count - 2 * q;
    ASSERT_GE(code, 21);
    ASSERT_EQ((code - 17) % 4, 0) << "a QR code is 17 + 4 × version modules wide";
    auto dark = [&](int x, int y) { return qGray(m.pixel(x, y)) < 128; };

    for (int i = 0; i < count; ++i) {
        for (int j = 0; j < q; ++j) {
            EXPECT_FALSE(dark(i, j) || dark(i, count - 1 - j) || dark(j, i) || dark(count - 1 - j, i));
        }
    }
    // A finder: a dark 7×7 ring, a light ring inside it, a dark 3×3 middle.
    for (const QPoint corner : {QPoint(q, q), QPoint(q + code - 7, q), QPoint(q, q + code - 7)}) {
        for (int y = 0; y < 7; ++y) {
            for (int x = 0; x < 7; ++x) {
                // Distance to the nearest edge of the finder: 0 is the outer ring, 1 the light
                // ring, 2 and 3 the middle. At (1, 3) it is min(1, 3, 5, 3) = 1, so light.
                const int ringIndex = std::min({x, y, 6 - x, 6 - y});
                EXPECT_EQ(dark(corner.x() + x, corner.y() + y), ringIndex != 1)
                    << "finder at " << corner.x() << "," << corner.y();
            }
        }
    }
}

TEST(QrCodeView, DrawsNothingWithoutContentOrWithTooMuch)
{
    QrCodeView view;
    view.resize(96, 96);
    // No value, an empty text, and 4000 characters, which is more than the largest QR code holds,
    // must all end in a null module image.
    for (const std::optional<QString>& content : {std::optional<QString>(), std::optional<QString>(QString()),
                                                  std::optional<QString>(QString(4000, 'x'))}) {
        view.setContent(content);
        EXPECT_TRUE(view.modules().isNull());
        const QImage image = view.grab().toImage().convertToFormat(QImage::Format_ARGB32);
        EXPECT_EQ(qAlpha(image.pixel(48, 48)), 0) << "the screen's own square shows through";
    }
    view.setContent(QStringLiteral("https://join.oru.example/p/abc"));
    EXPECT_FALSE(view.modules().isNull());
    view.setContent(std::nullopt);
    EXPECT_TRUE(view.modules().isNull()) << "a cleared view forgets its old code";
}

TEST(QrCodeView, Picture)
{
    QWidget card;
    card.setStyleSheet(QStringLiteral("background: white"));
    auto* layout = new QHBoxLayout(&card);
    layout->setContentsMargins(10, 10, 10, 10);
    for (int side : {168, 96}) {
        auto* view = new QrCodeView(&card);
        view->setAccessibleName(QStringLiteral("The code as a QR code"));
        view->setContent(longLink());
        view->setFixedSize(side, side);
        layout->addWidget(view, 0, Qt::AlignTop);
    }
    card.resize(card.sizeHint());
    oru::test::saveWidgetPng(&card, QStringLiteral("qr_code_view"));
    // Both sizes of the picture draw every module whole, on white.
    for (QrCodeView* view : card.findChildren<QrCodeView*>())
        expectCrisp(*view, view->width());
}

} // namespace
