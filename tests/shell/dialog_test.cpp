#include "app/shell/controls/accent_button.h"
#include "app/shell/controls/soft_button.h"
#include "app/shell/glass/glass_dialog.h"
#include "app/shell/glass/glass_modal.h"
#include "shell/kit_fixture.h"
#include "support/test_env.h"

#include <QApplication>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <functional>
#include <gtest/gtest.h>
#include <vector>

namespace {

using oru::test::KitWindow;

// Starts a confirmation and keeps its task, so each case can answer it its own way.
class ConfirmTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        below = win.put(new QPushButton("Below"));
        QObject::connect(below, &QPushButton::clicked, [this] { ++belowClicks; });
        win.show();
    }

    QCoro::Task<bool> ask(QString cancel = "Cancel")
    {
        return oru::confirmGlass(below, {.title = "Turn off backups?",
                                         .body = "Nightly backups stop until you turn them on again.",
                                         .confirmLabel = "Turn off",
                                         .cancel = cancel});
    }

    oru::GlassModal* modal() const { return oru::GlassModal::topIn(win.window.get()); }

    KitWindow win;
    QPushButton* below = nullptr;
    int belowClicks = 0;
};

// A question belongs to the widget that asked it: when that goes, or is put away (a route change, a lock, a
// closed window hide it), the question closes and answers no. A question of the window itself stays.
TEST_F(ConfirmTest, AQuestionGoesWithWhatAskedIt)
{
    struct Case {
        const char* name;
        std::function<void(QPushButton*)> away;
    };
    const Case cases[] = {
        {"deleted", [](QPushButton* asker) { delete asker; }},
        {"hidden", [](QPushButton* asker) { asker->hide(); }},
        {"its parent hidden", [](QPushButton* asker) { asker->parentWidget()->hide(); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto* holder = win.put(new QWidget);
        auto* asker = new QPushButton("Ask", holder);
        holder->show();
        asker->show();
        auto task = oru::confirmGlass(asker, {.title = "Turn off backups?", .confirmLabel = "Turn off"});
        ASSERT_NE(modal(), nullptr);
        c.away(asker);
        EXPECT_EQ(oru::test::await(std::move(task)), false);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        EXPECT_EQ(modal(), nullptr);
        delete holder;
    }

    // Asked by the window: a page of it going leaves the question alone.
    auto task = oru::confirmGlass(win.window.get(), {.title = "Quit?", .confirmLabel = "Quit"});
    below->hide();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    ASSERT_NE(modal(), nullptr);
    modal()->dismiss();
    EXPECT_EQ(oru::test::await(std::move(task)), false);
}

TEST_F(ConfirmTest, ConfirmAnswersTrue)
{
    auto task = ask();
    ASSERT_NE(modal(), nullptr);
    auto* confirm = oru::test::findByName<oru::Press>(modal(), "Turn off");
    ASSERT_NE(confirm, nullptr);
    QTest::mouseClick(confirm, Qt::LeftButton, {}, QPoint(4, 4));
    EXPECT_EQ(oru::test::await(std::move(task)), true);
    EXPECT_EQ(modal(), nullptr);
}

TEST_F(ConfirmTest, CancelButtonAnswersFalseAndIsCalledCancel)
{
    auto task = ask();
    auto* cancel = oru::test::findByName<oru::Press>(modal(), "Cancel");
    ASSERT_NE(cancel, nullptr);
    QTest::mouseClick(cancel, Qt::LeftButton, {}, QPoint(4, 4));
    EXPECT_EQ(oru::test::await(std::move(task)), false);
}

TEST_F(ConfirmTest, OtherCancelWording)
{
    auto task = ask("Keep it on");
    EXPECT_NE(oru::test::findByName<oru::Press>(modal(), "Keep it on"), nullptr);
    EXPECT_EQ(oru::test::findByName<oru::Press>(modal(), "Cancel"), nullptr);
    modal()->dismiss();
    EXPECT_EQ(oru::test::await(std::move(task)), false);
}

TEST_F(ConfirmTest, TapOutsideTheCardAnswersFalse)
{
    auto task = ask();
    QTest::mouseClick(modal(), Qt::LeftButton, {}, QPoint(3, 3));
    EXPECT_EQ(oru::test::await(std::move(task)), false);
    EXPECT_EQ(belowClicks, 0) << "the tap closed the dialog and went no further";
}

TEST_F(ConfirmTest, TapOnTheCardKeepsItOpen)
{
    auto task = ask();
    QWidget* card = modal()->content();
    QTest::mouseClick(modal(), Qt::LeftButton, {}, card->geometry().center());
    EXPECT_NE(modal(), nullptr);
    modal()->close(true);
    EXPECT_EQ(oru::test::await(std::move(task)), true);
}

TEST_F(ConfirmTest, EscapeAnswersFalse)
{
    auto task = ask();
    QTest::keyClick(modal(), Qt::Key_Escape);
    EXPECT_EQ(oru::test::await(std::move(task)), false);
}

// However the question is answered, the keyboard goes back to where it was when the question opened (else
// it would go to the window's first control); a control hidden meanwhile is left alone.
TEST_F(ConfirmTest, TheKeyboardGoesBackToWhereItWasOnceAnswered)
{
    using Answer = std::function<void(oru::GlassModal*)>;
    const auto press = [](const char* label) -> Answer {
        return [label](oru::GlassModal* m) { oru::test::findByName<oru::Press>(m, label)->activate(); };
    };
    struct Case {
        const char* name;
        Answer answer;
        bool hideMeanwhile;
    };
    const std::vector<Case> cases = {
        {"confirm", press("Turn off"), false},
        {"cancel", press("Cancel"), false},
        {"escape", [](oru::GlassModal* m) { QTest::keyClick(m, Qt::Key_Escape); }, false},
        {"tap outside", [](oru::GlassModal* m) { QTest::mouseClick(m, Qt::LeftButton, {}, QPoint(3, 3)); },
         false},
        {"hidden meanwhile", press("Cancel"), true},
    };
    auto* focused = win.put(new QPushButton("Focused"));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        focused->show();
        focused->setFocus(Qt::TabFocusReason);
        ASSERT_TRUE(focused->hasFocus());
        auto task = ask();
        ASSERT_NE(modal(), nullptr);
        EXPECT_FALSE(focused->hasFocus()) << "the question takes the keyboard";
        if (c.hideMeanwhile)
            focused->hide();
        c.answer(modal());
        oru::test::await(std::move(task));
        EXPECT_EQ(focused->hasFocus(), !c.hideMeanwhile);
    }
}

// Asked while another window is the active one (a Save window just closed, a key pressed in the quick
// menu), the question reads the control to go back to from its own window; answered by keys there, the
// keys go back to it, not to the window's first control. When that control went meanwhile, they go into
// the view that asked, never to the window's header.
TEST_F(ConfirmTest, AQuestionAskedInAWindowNotYetActiveGivesTheKeysBack)
{
    auto* page = win.put(new QWidget);
    page->setAccessibleName("Page");
    auto* inPage = new QVBoxLayout(page);
    // The control that asks is not the page's first: going back to the page's start is no going back.
    inPage->addWidget(new QPushButton("Back up now"));
    QPointer<QPushButton> asker = new QPushButton("Save a copy");
    inPage->addWidget(asker);
    QWidget other;
    other.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&other));
    for (const bool askerGoes : {false, true}) {
        SCOPED_TRACE(askerGoes ? "the control that asked went meanwhile" : "the control that asked stays");
        win.window->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(win.window.get()));
        asker->setFocus(Qt::TabFocusReason);
        other.activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&other));
        ASSERT_FALSE(win.window->isAncestorOf(QApplication::focusWidget()));

        // Asked by the page, as a page asks, while the keys are on one of its controls.
        auto task =
            oru::confirmGlass(page, {.title = "Where to keep it", .body = "b", .confirmLabel = "Done"});
        oru::GlassModal* question = modal();
        ASSERT_NE(question, nullptr);
        win.window->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(win.window.get()));
        auto* done = oru::test::findByName<oru::Press>(question, "Done");
        ASSERT_NE(done, nullptr);
        if (askerGoes) {
            delete asker.data();
            asker = new QPushButton("Save a copy");
            inPage->addWidget(asker);
        }
        done->setFocus(Qt::TabFocusReason);
        QTest::keyClick(done, Qt::Key_Return);
        oru::test::await(std::move(task));
        QWidget* keys = QApplication::focusWidget();
        EXPECT_TRUE(askerGoes ? page->isAncestorOf(keys) : keys == asker.data())
            << (keys ? keys->accessibleName().toStdString() : std::string("nowhere"));
        EXPECT_NE(keys, below);
    }
}

TEST_F(ConfirmTest, WindowGoingAwayAnswersFalse)
{
    auto task = ask();
    win.window.reset();
    EXPECT_EQ(oru::test::await(std::move(task)), false);
}

TEST_F(ConfirmTest, WindowUnderneathGetsNoInputMeanwhile)
{
    auto task = ask();
    QTest::mouseClick(below, Qt::LeftButton);
    QTest::keyClick(below, Qt::Key_Space);
    EXPECT_EQ(belowClicks, 0);
    modal()->dismiss();
    EXPECT_EQ(oru::test::await(std::move(task)), false);
    QTest::mouseClick(below, Qt::LeftButton);
    EXPECT_EQ(belowClicks, 1) << "input flows again once the dialog is gone";
}

TEST_F(ConfirmTest, NoContextAnswersFalseAtOnce)
{
    EXPECT_EQ(oru::test::await(oru::confirmGlass(nullptr, {.title = "t", .body = "b", .confirmLabel = "c"})),
              false);
}

TEST(GlassDialog, WithoutCancelLabelShowsOnlyTheConfirmButton)
{
    int confirms = 0;
    auto* field = new QLineEdit;
    oru::GlassDialog dialog({.title = "Name",
                             .body = "Give it a name.",
                             .confirmLabel = "Save",
                             .onConfirm = [&] { ++confirms; },
                             .content = field});
    EXPECT_EQ(dialog.cancelButton(), nullptr);
    ASSERT_NE(dialog.confirmButton(), nullptr);
    EXPECT_EQ(dialog.confirmButton()->label(), QString("Save"));
    EXPECT_EQ(field->parentWidget(), &dialog);
    dialog.confirmButton()->activate();
    EXPECT_EQ(confirms, 1);
    EXPECT_EQ(dialog.sizeHint().width(), 372 + 40);
}

TEST(GlassModal, UndismissibleIgnoresBarrierAndEscape)
{
    KitWindow win;
    win.show();
    auto* modal = oru::GlassModal::open(
        win.window.get(),
        new oru::GlassDialog(
            {.title = "Stopping the server…", .body = "Oru Server will close.", .confirmLabel = "x"}),
        false);
    QTest::mouseClick(modal, Qt::LeftButton, {}, QPoint(2, 2));
    QTest::keyClick(modal, Qt::Key_Escape);
    EXPECT_FALSE(modal->isClosed());
    modal->close(oru::Value("done"));
    EXPECT_TRUE(modal->isClosed());
}

} // namespace
