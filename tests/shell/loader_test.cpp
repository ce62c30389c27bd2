/*
 * Checks the loader's wave first as a plain calculation and then as a running widget. The frame
 * tests pass oru::loaderFrame a time t, counted as a fraction of one cycle, with a size and an
 * optional colour, and read back the centre, radius and colour of three dots. The spinner tests
 * show an OruSpinner in a KitWindow and watch isRunning() and t() while the motion setting or the
 * visibility changes. The two halves meet at t = 0, which the frame tests prove to be a resting
 * pose and to which reduced motion must return the wave.
 */
#include "app/shell/controls/loader.h"
#include "app/shell/look/look.h"
#include "shell/kit_fixture.h"

#include <gtest/gtest.h>

namespace {

double liftOf(double t, int dot)
{
    // Height above rest, in dot diameters, on a surface 100 wide.
    const auto frame = oru::loaderFrame(t, 100, 59.4, std::nullopt);
    const auto rest = oru::loaderFrame(0.9, 100, 59.4, std::nullopt); // every dot rests at 0.9
    // y grows downwards, so rest minus current is positive for a raised dot. Dividing by the
    // diameter frees the result from the surface size.
    return (rest[size_t(dot)].centre.y() - frame[size_t(dot)].centre.y()) / (2 * frame[0].radius);
}

TEST(Loader, EaseInOutIsTheStandardCurve)
{
    EXPECT_DOUBLE_EQ(oru::easeInOut(0), 0);
    EXPECT_DOUBLE_EQ(oru::easeInOut(1), 1);
    EXPECT_NEAR(oru::easeInOut(0.5), 0.5, 1e-6);
    EXPECT_LT(oru::easeInOut(0.1), 0.1) << "slow start";
    EXPECT_GT(oru::easeInOut(0.9), 0.9) << "slow end";
}

TEST(Loader, AllDotsRestAtTheStart)
{
    for (int i = 0; i < 3; ++i)
        EXPECT_NEAR(liftOf(0, i), 0, 1e-9) << i;
}

TEST(Loader, EachDotPeaksInTurn)
{
    // The delay between neighbouring dots as a share of the cycle, about 0.127, which puts the
    // peaks near 0.28, 0.407 and 0.535.
    const double step = 0.14 / 1.1;
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        const double peak = 0.28 + i * step;
        EXPECT_NEAR(liftOf(peak, i), 0.7, 1e-6);
        EXPECT_LT(liftOf(peak - 0.05, i), 0.7);
        EXPECT_LT(liftOf(peak + 0.05, i), 0.7);
        // The three times come to about 0.59, 0.717 and 0.845, each 0.03 past the end of that
        // dot's own movement.
        EXPECT_NEAR(liftOf(std::fmod(peak + 0.3 + 0.01, 1.0), i), 0, 1e-9) << "rests after 0.56 of its cycle";
    }
}

TEST(Loader, DotsSpanTheRowAndFadeInTheGivenColour)
{
    const auto frame = oru::loaderFrame(0, 14, 14 * 0.594, oru::Look(false).sub());
    // The diameter is 0.27 of the width: 0.27 * 14 = 3.78.
    EXPECT_NEAR(frame[0].radius * 2, 3.78, 1e-9);
    EXPECT_NEAR(frame[0].centre.x() - frame[0].radius, 0, 1e-9) << "first dot touches the left end";
    EXPECT_NEAR(frame[2].centre.x() + frame[2].radius, 14, 1e-9) << "third touches the right end";
    EXPECT_EQ(frame[0].color.rgb(), QColor(0x35, 0x32, 0x2E).rgb());
    EXPECT_NEAR(frame[0].color.alphaF(), 1.0, 0.005);
    EXPECT_NEAR(frame[1].color.alphaF(), 0.78, 0.005);
    EXPECT_NEAR(frame[2].color.alphaF(), 0.58, 0.005);
    // At rest a dot sits a little below the middle.
    EXPECT_NEAR(frame[1].centre.y(), 14 * 0.594 / 2 + 0.35 * 3.78, 1e-9);

    // Without a colour the dots take three opaque colours of their own instead of fading a single
    // one.
    const auto warm = oru::loaderFrame(0, 36, 21.384, std::nullopt);
    EXPECT_EQ(warm[0].color.rgba(), 0xFFF8C87Eu);
    EXPECT_EQ(warm[1].color.rgba(), 0xFFEF7F7Au);
    EXPECT_EQ(warm[2].color.rgba(), 0xFFF4A37Cu);
}

TEST(OruSpinner, SizesItselfFromItsBox)
{
    oru::test::KitWindow win;
    auto* fixed = win.put(new oru::OruSpinner(oru::Look(false).sub()));
    fixed->setFixedSize(14, 14);
    auto* open = win.put(new oru::OruSpinner());
    win.show();
    EXPECT_EQ(fixed->loader()->loaderSize(), 14);
    EXPECT_EQ(open->size(), QSize(36, 36)) << "an open column gives the 36 cap";
    EXPECT_EQ(open->loader()->loaderSize(), 36);
    EXPECT_EQ(open->loader()->accessibleName(), QString("Loading"));
}

TEST(OruSpinner, ReduceMotionFreezesTheWaveAtRest)
{
    oru::test::KitWindow win;
    auto* spinner = win.put(new oru::OruSpinner());
    spinner->setFixedSize(18, 18);
    win.show();
    EXPECT_TRUE(spinner->loader()->isRunning());
    win.env->setReduceMotion(true);
    EXPECT_FALSE(spinner->loader()->isRunning());
    // Stopping alone could leave a dot in mid-air; t must also go back to 0.
    EXPECT_EQ(spinner->loader()->t(), 0);
    win.env->setReduceMotion(false);
    EXPECT_TRUE(spinner->loader()->isRunning());
}

TEST(OruSpinner, ShownUnderReducedMotionNeverStarts)
{
    oru::test::KitWindow win;
    // Set before the spinner exists, so no change of the setting arrives later to stop it: showing
    // must check the setting itself.
    win.env->setReduceMotion(true);
    auto* spinner = win.put(new oru::OruSpinner());
    win.show();
    EXPECT_FALSE(spinner->loader()->isRunning());
}

} // namespace

namespace {

TEST(OruSpinner, HiddenSpinnerStopsTicking)
{
    oru::test::KitWindow win;
    auto* spinner = win.put(new oru::OruSpinner());
    win.show();
    ASSERT_TRUE(spinner->loader()->isRunning());
    spinner->hide();
    EXPECT_FALSE(spinner->loader()->isRunning());
    spinner->show();
    EXPECT_TRUE(spinner->loader()->isRunning());
}

} // namespace

TEST(OruSpinner, ARoleSpinnerFollowsTheWindowsAppearance)
{
    oru::test::KitWindow win(false);
    // Holds the dots at rest, so the two renderings compared below differ in colour and not in
    // pose.
    win.env->setReduceMotion(true);
    auto* spinner = win.put(new oru::OruSpinner(oru::ColorRole::Sub));
    spinner->setFixedSize(36, 36);
    win.show();
    // The darkest (light) or lightest (dark) ink of the dots against a clear picture.
    auto ink = [&] {
        QImage picture(spinner->size(), QImage::Format_ARGB32_Premultiplied);
        picture.fill(Qt::transparent);
        spinner->render(&picture);
        // Starts at alpha 0, so the first pixel with ink replaces it. Edge pixels lose to the more
        // opaque inside of a dot.
        QColor strongest(Qt::transparent);
        for (int y = 0; y < picture.height(); ++y)
            for (int x = 0; x < picture.width(); ++x) {
                const QColor c = picture.pixelColor(x, y);
                if (c.alpha() > strongest.alpha())
                    strongest = c;
            }
        return QColor(strongest.red(), strongest.green(), strongest.blue());
    };
    EXPECT_LT(ink().lightness(), 128) << "light: the dots are dark";
    win.theme->setForced(oru::Brightness::Dark);
    QCoreApplication::processEvents();
    EXPECT_GT(ink().lightness(), 128) << "dark: the dots turn light with the window";
}
