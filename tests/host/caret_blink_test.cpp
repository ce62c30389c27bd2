/*
 * Checks that the text caret stops blinking after a quiet while and blinks again on input. The
 * tests move a fake clock by hand and read the result from Qt's cursor flash time, a setting
 * shared by the whole application, where 0 means no blinking. The fixture provides a focused field
 * and a second one, and each test makes its own CaretBlink once the window is active.
 */
#include "host/caret_blink.h"
#include "support/fake_clock.h"

#include <QGuiApplication>
#include <QInputMethodEvent>
#include <QLineEdit>
#include <QStyleHints>
#include <QTest>
#include <QVBoxLayout>
#include <functional>
#include <gtest/gtest.h>

namespace {

using namespace std::chrono_literals;
using oru::host::CaretBlink;

constexpr auto kBlinkFor = 10s;

int flashTime()
{
    return QGuiApplication::styleHints()->cursorFlashTime();
}

// Two fields in a shown window, the first one focused, as on the sign-in view.
class CaretBlinkTest : public ::testing::Test {
protected:
    CaretBlinkTest()
    {
        // Set to a known value first, so the checks do not depend on the desktop the tests run on.
        QGuiApplication::styleHints()->setCursorFlashTime(kDesktopFlash);
        auto* layout = new QVBoxLayout(&window);
        first = new QLineEdit(&window);
        second = new QLineEdit(&window);
        layout->addWidget(first);
        layout->addWidget(second);
        window.show();
        // EXPECT and not ASSERT, since a fatal assertion returns from the function and cannot be
        // used in a constructor.
        EXPECT_TRUE(QTest::qWaitForWindowExposed(&window));
        window.activateWindow();
        EXPECT_TRUE(QTest::qWaitForWindowActive(&window));
        first->setFocus();
    }
    // The flash time outlives the fixture, and a test may leave it at 0, so it is put back for
    // whatever runs next.
    ~CaretBlinkTest() override { QGuiApplication::styleHints()->setCursorFlashTime(kDesktopFlash); }

    static constexpr int kDesktopFlash = 1000;
    oru::test::FakeClock clock;
    QWidget window;
    QLineEdit* first = nullptr;
    QLineEdit* second = nullptr;
};

TEST_F(CaretBlinkTest, StopsLitAfterAWhileWithoutInput)
{
    CaretBlink blink(clock, kBlinkFor);
    EXPECT_TRUE(blink.isBlinking());
    clock.advance(kBlinkFor - 1ms);
    EXPECT_EQ(flashTime(), kDesktopFlash);
    clock.advance(1ms);
    EXPECT_FALSE(blink.isBlinking());
    EXPECT_EQ(flashTime(), 0) << "a flash time of 0 leaves every caret lit and its timer stopped";
}

struct InputCase {
    const char* name;
    std::function<void(QLineEdit* focused, QLineEdit* other)> give;
};

class CaretInput : public CaretBlinkTest, public ::testing::WithParamInterface<InputCase> {};

// Any input starts the blink again, for another full while.
TEST_P(CaretInput, ResumesTheBlink)
{
    CaretBlink blink(clock, kBlinkFor);
    clock.advance(kBlinkFor);
    ASSERT_FALSE(blink.isBlinking());

    GetParam().give(first, second);
    EXPECT_TRUE(blink.isBlinking());
    EXPECT_EQ(flashTime(), kDesktopFlash);
    clock.advance(kBlinkFor - 1ms);
    EXPECT_TRUE(blink.isBlinking()) << "the while starts again at the input";
    clock.advance(1ms);
    EXPECT_FALSE(blink.isBlinking());
}

INSTANTIATE_TEST_SUITE_P(
    Inputs, CaretInput,
    ::testing::Values(
        InputCase{"key", [](QLineEdit* focused, QLineEdit*) { QTest::keyClick(focused, Qt::Key_A); }},
        InputCase{"click", [](QLineEdit*, QLineEdit* other) { QTest::mouseClick(other, Qt::LeftButton); }},
        InputCase{"focus", [](QLineEdit*, QLineEdit* other) { other->setFocus(Qt::TabFocusReason); }},
        InputCase{"typedText",
                  [](QLineEdit* focused, QLineEdit*) {
                      // Text from an input method arrives as this event without a key press, so
                      // watching for keys alone would miss it.
                      QInputMethodEvent typed;
                      typed.setCommitString(QStringLiteral("\u00e9"));
                      QCoreApplication::sendEvent(focused, &typed);
                  }}),
    [](const ::testing::TestParamInfo<InputCase>& info) { return std::string(info.param.name); });

TEST_F(CaretBlinkTest, InputBeforeTheWhileIsOverPutsTheStopOff)
{
    CaretBlink blink(clock, kBlinkFor);
    // The key comes at 9 s, which moves the stop from 10 s to 19 s. The next step ends at 18.999
    // s, past the old stop and still blinking, and one millisecond more reaches the new one.
    clock.advance(kBlinkFor - 1s);
    QTest::keyClick(first, Qt::Key_B);
    clock.advance(kBlinkFor - 1ms);
    EXPECT_TRUE(blink.isBlinking());
    clock.advance(1ms);
    EXPECT_FALSE(blink.isBlinking());
}

TEST_F(CaretBlinkTest, LeavesTheDesktopsBlinkAsItWas)
{
    {
        // The inner scope destroys the object while the blink is stopped, the state in which it
        // has something to give back.
        CaretBlink blink(clock, kBlinkFor);
        clock.advance(kBlinkFor);
        ASSERT_EQ(flashTime(), 0);
    }
    EXPECT_EQ(flashTime(), kDesktopFlash) << "gone, it gives the blink back";

    // A desktop whose carets never blink keeps them so.
    QGuiApplication::styleHints()->setCursorFlashTime(0);
    // The flash time is already 0 when this object is made, so neither the key press nor the end
    // of the while may turn it into a blinking one.
    CaretBlink still(clock, kBlinkFor);
    clock.advance(kBlinkFor);
    QTest::keyClick(first, Qt::Key_C);
    EXPECT_EQ(flashTime(), 0);
}

} // namespace
