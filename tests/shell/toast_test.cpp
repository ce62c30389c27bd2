/*
 * Checks how shellToast shows short messages over a window: how long they stay, where they sit and
 * what happens without an overlay. The fixture installs an OverlayLayer that runs on a FakeClock,
 * so a test moves time itself with advance. It then finds the toasts as visible direct children of
 * the window.
 */
#include "app/shell/glass/overlay_layer.h"
#include "app/shell/glass/shell_toast.h"
#include "shell/kit_fixture.h"
#include "support/fake_clock.h"

#include <QLabel>
#include <gtest/gtest.h>

namespace {

using namespace std::chrono_literals;

class ToastTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        content = win.put(new QLabel("content"));
        oru::OverlayLayer::install(win.window.get(), clock, timings);
        win.show();
    }

    QList<QWidget*> shownToasts() const
    {
        QList<QWidget*> out;
        for (QWidget* w : win.window->findChildren<QWidget*>("oruToast", Qt::FindDirectChildrenOnly))
            if (w->isVisible())
                out << w;
        return out;
    }

    oru::test::FakeClock clock;
    oru::Timings timings;
    // Declared after the clock and the timings, so it is destroyed before them; the overlay
    // installed in it was given both.
    oru::test::KitWindow win;
    QLabel* content = nullptr;
};

TEST_F(ToastTest, SameTextTwiceShowsTwoPillsEachForItsOwnTime)
{
    oru::shellToast(content, "Saved");
    clock.advance(1s);
    oru::shellToast(content, "Saved");
    auto toasts = shownToasts();
    ASSERT_EQ(toasts.size(), 2);
    EXPECT_EQ(toasts[0]->geometry(), toasts[1]->geometry()) << "at the same place, later on top";
    // The calls came at 0 s and 1 s. The clock now reads 4 s: the first toast is due and the
    // second has 1 s left.
    clock.advance(3s);
    EXPECT_EQ(shownToasts().size(), 1) << "the first goes 4 s after its call";
    clock.advance(1s);
    EXPECT_TRUE(shownToasts().isEmpty());
}

TEST_F(ToastTest, PillSitsAtTheBottomAndLetsClicksThrough)
{
    oru::shellToast(content, "Backup started");
    auto toasts = shownToasts();
    ASSERT_EQ(toasts.size(), 1);
    const QRect g = toasts[0]->geometry();
    EXPECT_EQ(g.left(), 20);
    // QRect::right() is left + width - 1, so a 20 px margin reads as width - 21.
    EXPECT_EQ(g.right(), win.window->width() - 21);
    EXPECT_EQ(g.bottom(), win.window->height() - 23);
    EXPECT_TRUE(toasts[0]->testAttribute(Qt::WA_TransparentForMouseEvents));
    EXPECT_EQ(toasts[0]->accessibleName(), QString("Backup started"));
    win.window->resize(600, 500);
    EXPECT_EQ(toasts[0]->width(), 560) << "follows the window's size";
}

TEST(Toast, WithoutAnOverlayNothingHappens)
{
    oru::test::KitWindow win;
    auto* content = win.put(new QLabel("x"));
    win.show();
    const int before = int(win.window->findChildren<QWidget*>().size());
    oru::shellToast(content, "Lost");
    oru::shellToast(nullptr, "Lost");
    EXPECT_EQ(int(win.window->findChildren<QWidget*>().size()), before);
}

} // namespace
