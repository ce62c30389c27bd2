/*
 * Drives the kit's controls through real key, mouse and focus events and checks what a keyboard or
 * screen reader user would meet. A typical test builds a KitWindow, puts controls in its column,
 * shows and activates it, then sets focus and sends keys. That order matters, because focus is
 * read from the application's active window. Results come back through tap counters, accessible
 * names and states, or pixels of a grabbed window. The dialog test covers the same ground for
 * modals laid over the window.
 */
#include "app/shell/controls/accent_button.h"
#include "app/shell/controls/oru_switch.h"
#include "app/shell/controls/press.h"
#include "app/shell/controls/soft_button.h"
#include "app/shell/focus/accessibility.h"
#include "app/shell/focus/focus_order.h"
#include "app/shell/focus/focus_ring.h"
#include "app/shell/glass/glass_dialog.h"
#include "app/shell/glass/glass_modal.h"
#include "app/shell/look/look.h"
#include "app/shell/rows/settings_rows.h"
#include "shell/kit_fixture.h"
#include "support/accessible_walk.h"
#include "support/test_env.h"
#include "support/view_check.h"

#include <QAccessible>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <gtest/gtest.h>

namespace {

using oru::Press;
using oru::test::KitWindow;

// The name is both the visible label and the accessible name that focusedName and the tab order
// checks compare. The counter is held by bare pointer, so it must outlive any tap that can reach
// the press.
Press* button(const QString& name, int* taps)
{
    return new Press(
        new QLabel(name), [taps] { ++*taps; }, name);
}

// QApplication::focusWidget reports a widget only while its window is active, so being shown is
// not enough. The assertion needs a function returning void, and a failure leaves this helper
// only, not the calling test.
void activate(KitWindow& win)
{
    QApplication::setActiveWindow(win.window.get());
    ASSERT_TRUE(QTest::qWaitForWindowActive(win.window.get()));
}

// With nothing focused this gives an empty string, so a lost focus fails a name comparison instead
// of dereferencing null.
QString focusedName()
{
    QWidget* w = QApplication::focusWidget();
    return w ? w->accessibleName() : QString();
}

TEST(KitKeys, ReturnEnterAndSpacePressOnceOtherKeysDoNothing)
{
    struct Case {
        Qt::Key key;
        int taps;
    };
    const Case cases[] = {{Qt::Key_Return, 1}, {Qt::Key_Enter, 1}, {Qt::Key_Space, 1},
                          {Qt::Key_Escape, 0}, {Qt::Key_A, 0},     {Qt::Key_Down, 0}};
    for (const Case& c : cases) {
        // A new window and counter for each key keep one case's focus or presses out of the next,
        // so the expected counts are 0 or 1 rather than running totals.
        KitWindow win;
        int taps = 0;
        Press* press = win.put(button("Lock now", &taps));
        win.show();
        activate(win);
        press->setFocus(Qt::TabFocusReason);
        QTest::keyClick(press, c.key);
        EXPECT_EQ(taps, c.taps) << int(c.key);
    }
}

// Space must tap on release: the count is 0 after the press, still unaffected by an auto-repeat,
// and 1 after the release.
TEST(KitKeys, SpaceActsOnReleaseAndAHeldKeyActsOnce)
{
    KitWindow win;
    int taps = 0;
    Press* press = win.put(button("Show all", &taps));
    win.show();
    activate(win);
    press->setFocus(Qt::TabFocusReason);
    QTest::keyPress(press, Qt::Key_Space);
    EXPECT_TRUE(press->isPressed());
    EXPECT_EQ(taps, 0);
    // Built by hand because the last argument marks the event as an auto-repeat, which is what a
    // held key sends. sendEvent delivers it before returning, so an event on the stack is enough.
    QKeyEvent repeat(QEvent::KeyPress, Qt::Key_Space, Qt::NoModifier, QStringLiteral(" "), true);
    QApplication::sendEvent(press, &repeat);
    QTest::keyRelease(press, Qt::Key_Space);
    EXPECT_EQ(taps, 1);
    EXPECT_FALSE(press->isPressed());
}

TEST(KitKeys, SwitchTogglesBySpaceReturnAndItsAccessibleToggle)
{
    KitWindow win;
    std::vector<bool> asked;
    // The callback records the value asked for and never hands it back to the switch, which
    // therefore stays at false. Each of the three activations asks for true; a switch that flipped
    // itself would give true, false, true.
    auto* sw = win.put(new oru::OruSwitch(
        false, [&](bool v) { asked.push_back(v); }, "Nightly backups"));
    win.show();
    activate(win);
    sw->setFocus(Qt::TabFocusReason);
    QTest::keyClick(sw, Qt::Key_Space);
    QTest::keyClick(sw, Qt::Key_Return);
    // Qt keeps ownership of the interface, so it is not deleted here. The check below stops the
    // test if there is no interface or it offers no actions.
    QAccessibleInterface* face = QAccessible::queryAccessibleInterface(sw);
    ASSERT_TRUE(face && face->actionInterface());
    face->actionInterface()->doAction(QAccessibleActionInterface::toggleAction());
    EXPECT_EQ(asked, (std::vector<bool>{true, true, true})) << "the switch never changes itself";
    EXPECT_TRUE(face->state().focusable);
    EXPECT_FALSE(face->state().disabled);
}

// Controls drawn faded for want of an action are out of the Tab order and read as disabled; given an action
// they come back.
TEST(KitKeys, InertControlsAreDisabledAndSkippedByTab)
{
    KitWindow win;
    int taps = 0;
    auto* first = win.put(button("First", &taps));
    // The three controls between First and Last are each made without an action: no action field,
    // no change handler, and an empty function.
    auto* soft = win.put(new oru::SoftButton({.label = "Save a backup now"}));
    auto* row = win.put(new oru::SwitchRow({.title = "Keep this Mac awake", .value = false}));
    auto* plain = win.put(new Press(new QLabel("+"), {}, "Add to Home"));
    auto* last = win.put(button("Last", &taps));
    win.show();
    activate(win);
    // The list's type is spelled out because the pointers have different classes, from which no
    // common element type could be deduced.
    for (QWidget* inert : std::initializer_list<QWidget*>{soft, row->switchControl(), plain}) {
        QAccessibleInterface* face = QAccessible::queryAccessibleInterface(inert);
        ASSERT_TRUE(face);
        EXPECT_TRUE(face->state().disabled) << face->text(QAccessible::Name).toStdString();
        EXPECT_FALSE(face->state().focusable) << face->text(QAccessible::Name).toStdString();
    }
    // One Tab must pass over all three inert controls and land on Last.
    first->setFocus(Qt::TabFocusReason);
    QTest::keyClick(first, Qt::Key_Tab);
    EXPECT_EQ(QApplication::focusWidget(), last);

    soft->setAction([&] { ++taps; });
    EXPECT_FALSE(QAccessible::queryAccessibleInterface(soft)->state().disabled);
    // Going back from Last, the plain press and the switch are still inert and are passed over, so
    // focus stops on the button that just gained its action.
    QTest::keyClick(last, Qt::Key_Tab, Qt::ShiftModifier);
    EXPECT_EQ(QApplication::focusWidget(), soft);
    QTest::keyClick(soft, Qt::Key_Return);
    EXPECT_EQ(taps, 1);
}

TEST(KitFocus, TabFollowsReadingOrderNotCreationOrder)
{
    KitWindow win;
    int taps = 0;
    // A strip shown first with its buttons made later (as tabs and account chips are), and a row laid out
    // right to left of the order it was made in.
    auto* strip = win.put(new QWidget);
    auto* stripLayout = new QHBoxLayout(strip);
    // The buttons are created as Below, Right, Left, Field, Status, Family, so an order that
    // followed creation would differ from the expected one nearly everywhere.
    auto* below = win.put(button("Below", &taps));
    auto* row = win.put(new QWidget);
    auto* rowLayout = new QHBoxLayout(row);
    Press* right = button("Right", &taps);
    Press* left = button("Left", &taps);
    rowLayout->addWidget(right);
    // Left is made after Right but inserted at index 0, so it stands first in the row.
    rowLayout->insertWidget(0, left);
    win.put(button("Field", &taps));
    win.show();
    activate(win);
    stripLayout->addWidget(button("Status", &taps));
    stripLayout->addWidget(button("Family", &taps));
    // Widgets added to the layout of a visible parent are shown and placed through queued events.
    // Until these run, Status and Family have no final position to be ordered by.
    QCoreApplication::processEvents();
    Q_UNUSED(below);

    QStringList forward;
    const QList<QWidget*> order = oru::tabOrderIn(win.window.get());
    for (QWidget* w : order)
        forward << w->accessibleName();
    EXPECT_EQ(forward, (QStringList{"Status", "Family", "Below", "Left", "Right", "Field"}));

    // Pressing Tab walks the same way, round the end, and Shift+Tab back.
    order.first()->setFocus(Qt::TabFocusReason);
    // tabCycle's list leaves out the widget it starts from, so that name is put in first: 1 + 5
    // gives the six names expected.
    QStringList visited{focusedName()};
    for (QWidget* w : oru::test::tabCycle(win.window.get()))
        visited << w->accessibleName();
    EXPECT_EQ(visited, (QStringList{"Status", "Family", "Below", "Left", "Right", "Field"}));
    EXPECT_EQ(focusedName(), "Status") << "round the end to the start";
    // Focus is back on the first control, so one step backwards has to wrap to the last, Field,
    // and the next one reaches Right.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab, Qt::ShiftModifier);
    EXPECT_EQ(focusedName(), "Field");
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab, Qt::ShiftModifier);
    EXPECT_EQ(focusedName(), "Right");
    EXPECT_EQ(left->isVisible(), true);
}

TEST(KitFocus, RingShowsInTheAccentColourForKeyboardFocusOnly)
{
    for (bool dark : {false, true}) {
        KitWindow win(dark);
        int taps = 0;
        auto* holder = win.put(new QWidget);
        auto* line = new QHBoxLayout(holder);
        // The margin leaves room round the buttons for the ring, part of which is sampled outside
        // the control's edge.
        line->setContentsMargins(12, 12, 12, 12);
        Press* a = button("One", &taps);
        Press* b = button("Two", &taps);
        line->addWidget(a);
        line->addWidget(b);
        win.show();
        activate(win);

        // Focus starts on the first button by keyboard, so the click has to both move focus and
        // take away a ring, not merely avoid drawing one.
        a->setFocus(Qt::TabFocusReason);
        QTest::mouseClick(b, Qt::LeftButton);
        EXPECT_EQ(QApplication::focusWidget(), b) << "a press takes focus";
        EXPECT_EQ(oru::FocusRing::shownFor(b), nullptr) << "no ring after a pointer press";
        EXPECT_EQ(oru::FocusRing::shownFor(a), nullptr);

        // The same two buttons are now reached by keys, so the difference from the click above
        // lies in how focus arrived.
        QTest::keyClick(b, Qt::Key_Tab, Qt::ShiftModifier);
        ASSERT_EQ(QApplication::focusWidget(), a);
        EXPECT_NE(oru::FocusRing::shownFor(a), nullptr);
        QTest::keyClick(a, Qt::Key_Tab);
        ASSERT_EQ(QApplication::focusWidget(), b);
        oru::FocusRing* ring = oru::FocusRing::shownFor(b);
        ASSERT_NE(ring, nullptr);
        // geometry() is relative to a widget's parent, so this comparison means something only
        // while ring and button are measured from the same origin.
        EXPECT_TRUE(ring->geometry().contains(b->geometry())) << "drawn round the control";
        const QImage shot = win.window->grab().toImage();
        // Two pixels left of the button at mid-height, where the ring runs straight and is clear
        // of the corners.
        const QPoint edge = b->mapTo(win.window.get(), QPoint(-2, b->height() / 2));
        // The grabbed image is in device pixels while widget positions are logical: at a ratio of
        // 2, x = 50 is read from column 100.
        const qreal ratio = shot.devicePixelRatio();
        const QColor seen = shot.pixelColor(QPoint(int(edge.x() * ratio), int(edge.y() * ratio)));
        const QColor accent = oru::Look(dark).accent();
        // The three channel differences are added together, so a colour 10 off in each channel
        // still passes and 11 off in each does not.
        EXPECT_LE(std::abs(seen.red() - accent.red()) + std::abs(seen.green() - accent.green()) +
                      std::abs(seen.blue() - accent.blue()),
                  30)
            << seen.name().toStdString() << " vs " << accent.name().toStdString();
        oru::test::saveWidgetPng(win.window.get(), dark ? "focus-ring-dark" : "focus-ring-light");

        // With two controls in the window, Tab from the second wraps to the first, and the ring
        // must move with it.
        QTest::keyClick(b, Qt::Key_Tab);
        EXPECT_EQ(oru::FocusRing::shownFor(b), nullptr) << "the ring goes with the focus";
        EXPECT_NE(oru::FocusRing::shownFor(a), nullptr);
    }
}

// A control that takes the keys before the row round it is laid out (a menu made anew while hidden) keeps
// its ring round it once the row has its height, rather than cut to the row's first, empty one.
TEST(KitFocus, TheRingFollowsTheRowRoundItsControl)
{
    KitWindow win;
    auto* area = win.put(new QWidget);
    area->setMinimumHeight(60);
    auto* row = new QWidget(area);
    // The area has no layout, so this zero height stands until the resize below. It reproduces a
    // row that has not yet been laid out.
    row->setGeometry(0, 0, 200, 0);
    int taps = 0;
    Press* control = button("Unlock", &taps);
    // Reparenting moves a widget to the new parent's origin, so the geometry is set afterwards.
    control->setParent(row);
    control->setGeometry(8, 4, 84, 32);
    Press* before = win.put(button("Before", &taps));
    win.show();
    activate(win);
    before->setFocus(Qt::TabFocusReason);
    // The ring appears here, while the row is still 0 high and the control already reaches down to
    // 36.
    control->setFocus(Qt::TabFocusReason);
    oru::FocusRing* ring = oru::FocusRing::shownFor(control);
    ASSERT_NE(ring, nullptr);
    // At 40 high the row holds the whole control, so the ring must have grown without any new
    // focus change.
    row->resize(200, 40);
    EXPECT_TRUE(ring->geometry().contains(control->geometry()))
        << ring->geometry().height() << " high round a control " << control->height() << " high";
}

// Round an accent-filled button the ring stands out from the button and from the page, in both appearances.
TEST(KitFocus, RingRoundAnAccentButtonStandsOutFromTheButtonAndThePage)
{
    for (bool dark : {false, true}) {
        SCOPED_TRACE(dark ? "dark" : "light");
        KitWindow win(dark);
        // The glass behind the views, as the windows draw it.
        QPalette back = win.window->palette();
        back.setColor(QPalette::Window, dark ? QColor(0x2A, 0x27, 0x25) : QColor(0xEC, 0xE6, 0xDE));
        win.window->setPalette(back);
        win.window->setAutoFillBackground(true);
        auto* holder = win.put(new QWidget);
        auto* line = new QHBoxLayout(holder);
        line->setContentsMargins(16, 16, 16, 16);
        // An action that does nothing still counts as an action; the test needs Tab to get from
        // this button to the next.
        auto* before = new oru::AccentButton({.label = "Before", .onTap = [] {}});
        auto* button = new oru::AccentButton({.label = "Continue", .onTap = [] {}});
        line->addWidget(before);
        // The gap keeps the page sample, 8 pixels left of the second button, clear of the first
        // one.
        line->addSpacing(24);
        line->addWidget(button);
        win.show();
        activate(win);
        before->setFocus(Qt::TabFocusReason);
        QTest::keyClick(before, Qt::Key_Tab);
        ASSERT_EQ(QApplication::focusWidget(), button);
        ASSERT_NE(oru::FocusRing::shownFor(button), nullptr);
        const QImage shot = win.window->grab().toImage();
        const qreal ratio = shot.devicePixelRatio();
        // Reads the colour at a horizontal offset from the button's left edge, at mid-height:
        // negative offsets lie outside the button, 0 is its own first column.
        auto at = [&](int dx) {
            const QPoint p = button->mapTo(win.window.get(), QPoint(dx, button->height() / 2));
            return shot.pixelColor(QPoint(int(p.x() * ratio), int(p.y() * ratio)));
        };
        // From outside in, the samples are page at -8, ring at -3, the band at -1 and 0, and fill
        // at 4. Changing the ring's width or gap means moving these offsets too.
        const QColor page = at(-8), ring = at(-3), fill = at(4);
        EXPECT_GE(oru::test::contrastRatio(ring, page), 3.0)
            << ring.name().toStdString() << " on " << page.name().toStdString();
        // Between the ring and the button's fill, a band two pixels wide that stands out from both.
        for (int dx : {-1, 0}) {
            const QColor band = at(dx);
            EXPECT_GE(oru::test::contrastRatio(band, fill), 3.0)
                << dx << ": " << band.name().toStdString() << " against " << fill.name().toStdString();
            EXPECT_GE(oru::test::contrastRatio(band, ring), 3.0) << dx;
        }
        oru::test::saveWidgetPng(win.window.get(),
                                 dark ? "focus-ring-accent-dark" : "focus-ring-accent-light");
    }
}

TEST(KitDialogs, OpenOnTheirFieldOrMainActionKeepTabInsideAndReadAsDialogs)
{
    KitWindow win;
    int taps = 0;
    Press* below = win.put(button("Below", &taps));
    win.show();
    activate(win);
    below->setFocus(Qt::TabFocusReason);

    // A confirmation: its main action has focus; Tab stays in the dialog.
    auto asking = oru::confirmGlass(below, {.title = "Turn off backups?",
                                            .body = "Nightly backups stop until you turn them on again.",
                                            .confirmLabel = "Turn off"});
    oru::GlassModal* modal = oru::GlassModal::topIn(win.window.get());
    ASSERT_TRUE(modal);
    EXPECT_EQ(focusedName(), "Turn off");
    QAccessibleInterface* card = QAccessible::queryAccessibleInterface(modal->content());
    ASSERT_TRUE(card);
    EXPECT_EQ(card->role(), QAccessible::Dialog);
    EXPECT_EQ(card->text(QAccessible::Name), "Turn off backups?");
    // The walk starts on Turn off, which the list leaves out, so a dialog with two buttons yields
    // one entry, Cancel. A walk that leaked into the window would also list Below.
    const QList<QWidget*> cycle = oru::test::tabCycle(win.window.get());
    for (QWidget* w : cycle)
        EXPECT_TRUE(modal->isAncestorOf(w)) << w->accessibleName().toStdString();
    // The size is asserted, not just expected, because the next line indexes the list.
    ASSERT_EQ(cycle.size(), 1);
    EXPECT_EQ(cycle[0]->accessibleName(), "Cancel");
    EXPECT_EQ(focusedName(), "Turn off") << "round inside the dialog";
    // Escape counts as declining, so the answer is false, and the button underneath must not have
    // been tapped by any of these keys.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
    EXPECT_EQ(oru::test::await(std::move(asking)), false);
    EXPECT_EQ(taps, 0);

    // A form: its first text field has focus, ahead of the buttons before it.
    auto* form = new QWidget;
    auto* column = new QVBoxLayout(form);
    // Help comes before the field in the column, so focus given simply to the first focusable
    // widget would land here and fail the check.
    column->addWidget(new QPushButton("Help"));
    auto* code = new QLineEdit;
    code->setAccessibleName("Recovery code");
    column->addWidget(code);
    oru::GlassModal* second = oru::GlassModal::open(below, form);
    EXPECT_EQ(QApplication::focusWidget(), code);
    second->dismiss();
}

} // namespace
