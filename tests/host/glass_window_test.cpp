#include "host/glass_window.h"
#include "host/main_window.h"

#include <QImage>
#include <QPainter>
#include <functional>
#include <gtest/gtest.h>
#include <memory>

namespace {

using oru::host::GlassWindow;
using Shape = GlassWindow::Shape;

QImage backdrop(Shape shape, bool dark, bool active)
{
    QImage image(200, 120, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    GlassWindow::paintBackdrop(painter, image.rect(), shape, dark, active);
    return image;
}

struct GlassCase {
    const char* what;
    Shape shape;
    bool dark;
    bool roundCorners;     // the corner stays see-through
    bool dimsWhenInactive; // a window in the background looks flatter than one in front
};

class GlassLook : public ::testing::TestWithParam<GlassCase> {};

TEST_P(GlassLook, CornersTintAndActiveStateFollowTheKind)
{
    const GlassCase& c = GetParam();
    const QImage active = backdrop(c.shape, c.dark, true);
    const QImage inactive = backdrop(c.shape, c.dark, false);
    for (const QImage* image : {&active, &inactive}) {
        EXPECT_EQ(qAlpha(image->pixel(0, 0)) == 0, c.roundCorners) << c.what;
        EXPECT_EQ(qAlpha(image->pixel(199, 119)) == 0, c.roundCorners) << c.what;
        const QColor centre = image->pixelColor(100, 60);
        EXPECT_GT(centre.alpha(), 230) << c.what << ": nearly opaque, so no compositor turns it black";
        if (c.dark) {
            EXPECT_LT(centre.lightness(), 80) << c.what;
        } else {
            EXPECT_GT(centre.lightness(), 200) << c.what;
        }
    }
    EXPECT_EQ(active.pixel(100, 60) != inactive.pixel(100, 60), c.dimsWhenInactive) << c.what;
}

INSTANTIATE_TEST_SUITE_P(
    Table, GlassLook,
    ::testing::Values(GlassCase{"window, light", Shape::Window, false, false, true},
                      GlassCase{"window, dark", Shape::Window, true, false, true},
                      GlassCase{"quick menu, light", Shape::QuickMenu, false, true, false},
                      GlassCase{"quick menu, dark", Shape::QuickMenu, true, true, false}));

// Each kind of window paints its own glass, over its whole area whatever size the phase gives it.
TEST(GlassWindows, EachKindPaintsItsShapeOverItsWholeArea)
{
    struct Case {
        const char* what;
        std::function<GlassWindow*()> make;
        QSize resized;
        bool roundCorners;
    };
    const std::vector<Case> cases = {
        {"main window", [] { return new oru::host::MainWindow; }, QSize(440, 760), false},
        {"pop-out", [] { return new oru::host::PopoutWindow(QStringLiteral("activity")); }, QSize(440, 760),
         false},
        {"quick panel", [] { return new oru::host::QuickPanel; }, QSize(360, 412), true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::unique_ptr<GlassWindow> window(c.make());
        window->setFixedSize(c.resized);
        window->setDark(true);
        QImage image(c.resized, QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::transparent);
        window->render(&image);
        EXPECT_EQ(qAlpha(image.pixel(0, 0)) == 0, c.roundCorners);
        const QPoint nearEnd(c.resized.width() - 30, c.resized.height() - 30);
        EXPECT_GT(qAlpha(image.pixel(nearEnd)), 230) << "the backdrop reaches the far corner";
        EXPECT_LT(image.pixelColor(nearEnd).lightness(), 80) << "and takes the app's appearance";
    }
}

// Without a compositor a see-through window reaches the screen first as one black drawing, before its view
// is drawn into it: the windows are opaque from their first frame; only the panel keeps its round corners.
TEST(GlassWindows, WindowsAreOpaqueFromTheirFirstFrame)
{
    struct Case {
        const char* what;
        std::function<GlassWindow*()> make;
        bool seeThrough;
    };
    const std::vector<Case> cases = {
        {"main window", [] { return new oru::host::MainWindow; }, false},
        {"pop-out", [] { return new oru::host::PopoutWindow(QStringLiteral("activity")); }, false},
        {"quick panel", [] { return new oru::host::QuickPanel; }, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::unique_ptr<GlassWindow> window(c.make());
        // What decides the platform window's depth on X: a see-through one gets an alpha channel.
        EXPECT_EQ(window->testAttribute(Qt::WA_TranslucentBackground), c.seeThrough);
    }
}

} // namespace
