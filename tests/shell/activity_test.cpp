/*
 * Checks how user input becomes activity reports. Events are sent to a content widget inside an
 * ActivityReporter; the reporter decides whether one counts and whether enough time has passed on
 * the fake clock, and the relay then picks the destination from the role: the hub's intent, or the
 * local callback. The fixture counts both destinations. Time moves only when a test advances the
 * clock, so several events in a row happen at the same instant.
 */
#include "app/shell/frame/activity_reporter.h"
#include "shell/kit_fixture.h"
#include "support/fake_clock.h"

#include <QApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMouseEvent>
#include <QWheelEvent>
#include <gtest/gtest.h>

namespace {

using namespace std::chrono_literals;

// One window whose content sits in a reporter wired to a relay that counts where reports went.
class ActivityTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The role is passed as a function that reads the member when called, so a test may set it
        // after SetUp has run.
        relay.setHub([this] { return role; }, [this] { ++intents; });
        relay.setCallback([this] { ++callbacks; });
        content = new QWidget;
        content->setMinimumSize(200, 120);
        field = new QLineEdit(content);
        // The field ends at y = 38, so points such as (20, 50) lie on the bare content below it.
        field->setGeometry(10, 10, 120, 28);
        reporter = win.put(new oru::ActivityReporter(content, clock, timings, relay));
        win.show();
    }

    void hover(QWidget* target, QPoint at = QPoint(20, 50))
    {
        QMouseEvent move(QEvent::MouseMove, at, target->mapToGlobal(at), Qt::NoButton, Qt::NoButton,
                         Qt::NoModifier);
        QApplication::sendEvent(target, &move);
    }

    void drag(QWidget* target)
    {
        // Differs from a hover in the held buttons alone: the move still names no button as its
        // cause, but the left one is down.
        QMouseEvent move(QEvent::MouseMove, QPointF(20, 50), target->mapToGlobal(QPointF(20, 50)),
                         Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(target, &move);
    }

    int reports() const { return intents + callbacks; }

    // Members are destroyed in reverse order, so the clock, timings and relay outlive the window
    // and the widgets it still holds. Keep them declared before it.
    oru::test::FakeClock clock;
    oru::Timings timings;
    oru::ActivityRelay relay;
    oru::test::KitWindow win;
    QWidget* content = nullptr;
    QLineEdit* field = nullptr;
    oru::ActivityReporter* reporter = nullptr;
    QString role;
    int intents = 0;
    int callbacks = 0;
};

// The hovers fall at 0, 100 and so on up to 900 ms, and the first one reports. The loop leaves the
// clock at 1000 ms, so the key comes at 2000 ms.
TEST_F(ActivityTest, TenHoversWithinASecondReportOnce)
{
    role = "quick";
    for (int i = 0; i < 10; ++i) {
        hover(content);
        clock.advance(100ms);
    }
    EXPECT_EQ(intents, 1);
    clock.advance(1000ms); // 2 s after the first report
    // The plain content widget has no use for F5, so the press is left unhandled.
    QTest::keyClick(content, Qt::Key_F5);
    EXPECT_EQ(intents, 2) << "an unhandled key 2 s later reports again";
    EXPECT_EQ(callbacks, 0) << "another engine never calls the local callback";
}

TEST_F(ActivityTest, FirstActivityAlwaysReports)
{
    role = "quick";
    QTest::mousePress(content, Qt::RightButton, {}, QPoint(50, 50));
    EXPECT_EQ(intents, 1);
    QTest::mouseRelease(content, Qt::RightButton, {}, QPoint(50, 50));
}

// The clock has not moved and nothing was reported before, so a first activity would get through.
// Zero therefore means these events don't count, not that they came too soon.
TEST_F(ActivityTest, DragsAndReleasesDoNotCount)
{
    role = "quick";
    drag(content);
    QMouseEvent release(QEvent::MouseButtonRelease, QPointF(5, 5), content->mapToGlobal(QPointF(5, 5)),
                        Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(content, &release);
    EXPECT_EQ(reports(), 0);
}

TEST_F(ActivityTest, WheelCountsAndTheContentStillGetsEverything)
{
    role = "popout:activity";
    int seen = 0;
    struct Counter : QObject {
        int* n;
        explicit Counter(int* count) : n(count) {}
        bool eventFilter(QObject*, QEvent* e) override
        {
            if (e->type() == QEvent::Wheel || e->type() == QEvent::MouseButtonPress)
                ++*n;
            // Returning false lets the event carry on to the content.
            return false;
        }
    } counter(&seen);
    content->installEventFilter(&counter);
    QWheelEvent wheel(QPointF(20, 20), content->mapToGlobal(QPointF(20, 20)), QPoint(), QPoint(0, 120),
                      Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(content, &wheel);
    EXPECT_EQ(intents, 1);
    EXPECT_EQ(seen, 1) << "observed, not consumed";
}

// The counterpart of the F5 press above: the line edit accepts the key, so it is not left over for
// the reporter.
TEST_F(ActivityTest, KeyPressesTheFocusedViewUsesStayWithIt)
{
    role = "quick";
    field->setFocus();
    QKeyEvent press(QEvent::KeyPress, Qt::Key_A, Qt::NoModifier, "a");
    QApplication::sendEvent(field, &press);
    EXPECT_EQ(field->text(), QString("a")) << "the reporter takes nothing from the content";
    EXPECT_EQ(reports(), 0) << "the text field handled the press";
}

TEST_F(ActivityTest, MainEngineCallsTheCallbackNeverTheIntent)
{
    role = "main";
    hover(content);
    EXPECT_EQ(callbacks, 1);
    EXPECT_EQ(intents, 0);
}

TEST_F(ActivityTest, EmptyRoleUsesTheCallbackAndNoCallbackIsIgnored)
{
    role = "";
    hover(content);
    EXPECT_EQ(callbacks, 1);
    relay.setCallback({});
    // Moves past the waiting time, so the second hover is dropped for lack of a callback and not
    // because it came too early.
    clock.advance(2s);
    hover(content);
    EXPECT_EQ(reports(), 1) << "no callback yet: the activity is dropped";
}

TEST_F(ActivityTest, TwoNestedReportersReportTwice)
{
    // A pop-out wraps its column in one more reporter inside the shell's.
    auto* inner = new QWidget;
    inner->setMinimumSize(100, 60);
    // The inner reporter gets a relay and counter of its own. With the clock standing still, five
    // hovers give one report from each reporter.
    oru::ActivityRelay innerRelay;
    int innerIntents = 0;
    innerRelay.setHub([] { return QString("popout:troubleshooting"); }, [&] { ++innerIntents; });
    auto* innerReporter = new oru::ActivityReporter(inner, clock, timings, innerRelay, content);
    innerReporter->setGeometry(0, 40, 160, 70);
    innerReporter->show();
    role = "popout:troubleshooting";
    for (int i = 0; i < 5; ++i)
        hover(inner, QPoint(10, 10));
    EXPECT_EQ(intents, 1);
    EXPECT_EQ(innerIntents, 1);
    // The reporter sits inside the content, which lives until the fixture goes. It has to be
    // deleted here, before the local relay and counter it was set up with leave scope.
    delete innerReporter;
}

} // namespace
