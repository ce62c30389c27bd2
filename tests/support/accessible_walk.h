#pragma once

// Walks a view the way a screen reader and a keyboard user meet it: the accessible tree from the window
// down, and the focus as Tab moves it. Header only: it needs Qt Widgets and QTest, nothing of the app.

#include <QAbstractSlider>
#include <QAccessible>
#include <QApplication>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPointer>
#include <QSizeGrip>
#include <QSplitterHandle>
#include <QTest>
#include <QWidget>
#include <functional>
#include <vector>

namespace oru::test {

// A control a person can act on: it offers press, toggle or a menu, or takes typed text.
struct AccessibleControl {
    QAccessibleInterface* face = nullptr;
    QWidget* widget = nullptr;
    QString name;
    QAccessible::Role role = QAccessible::NoRole;
};

inline bool offersAction(QAccessibleInterface* face)
{
    if (face->role() == QAccessible::EditableText || face->role() == QAccessible::ComboBox)
        return true;
    QAccessibleActionInterface* actions = face->actionInterface();
    if (!actions)
        return false;
    const QStringList names = actions->actionNames();
    return names.contains(QAccessibleActionInterface::pressAction()) ||
           names.contains(QAccessibleActionInterface::toggleAction()) ||
           names.contains(QAccessibleActionInterface::showMenuAction());
}

// Every enabled, shown control under `root` in the accessible tree, in tree order. Pop-ups tied to a
// control are reached through it, as assistive technology reaches them.
inline std::vector<AccessibleControl> accessibleControls(QWidget* root)
{
    std::vector<AccessibleControl> out;
    const std::function<void(QAccessibleInterface*, int)> walk = [&](QAccessibleInterface* face, int depth) {
        if (!face || !face->isValid() || depth > 64)
            return;
        const QAccessible::State state = face->state();
        if (state.invisible)
            return;
        auto* widget = qobject_cast<QWidget*>(face->object());
        if (widget && !widget->isVisible())
            return;
        if (!state.disabled && offersAction(face))
            out.push_back({face, widget, face->text(QAccessible::Name), face->role()});
        for (int i = 0; i < face->childCount(); ++i)
            walk(face->child(i), depth + 1);
    };
    walk(QAccessible::queryAccessibleInterface(root), 0);
    return out;
}

// The controls named `name` under `root` (shown, enabled).
inline QAccessibleInterface* accessibleNamed(QWidget* root, const QString& name)
{
    for (const AccessibleControl& c : accessibleControls(root))
        if (c.name == name)
            return c.face;
    return nullptr;
}

// Runs the named accessible action of the control named `name`; false when there is no such control.
inline bool doAccessibleAction(QWidget* root, const QString& name, const QString& action)
{
    QAccessibleInterface* face = accessibleNamed(root, name);
    QAccessibleActionInterface* actions = face ? face->actionInterface() : nullptr;
    if (!actions || !actions->actionNames().contains(action))
        return false;
    actions->doAction(action);
    return true;
}

// The widgets focus visits as Tab is pressed from where it is now, until it comes back round to where it
// started or to a widget it already visited (or `limit`). The start is not listed.
inline QList<QWidget*> tabCycle(QWidget* window, int limit = 120, Qt::Key key = Qt::Key_Tab)
{
    QWidget* start = QApplication::focusWidget();
    QList<QWidget*> seen;
    for (int i = 0; i < limit; ++i) {
        QWidget* from = QApplication::focusWidget();
        QTest::keyClick(from ? from : window, key);
        QWidget* now = QApplication::focusWidget();
        if (!now || now == start || seen.contains(now))
            break;
        seen << now;
    }
    return seen;
}

// Presses Tab until the control named `name` has focus; false when Tab never reaches it.
inline bool tabTo(QWidget* window, const QString& name, int limit = 120)
{
    for (int i = 0; i < limit; ++i) {
        QWidget* now = QApplication::focusWidget();
        if (now) {
            QAccessibleInterface* face = QAccessible::queryAccessibleInterface(now);
            if (face && face->text(QAccessible::Name) == name)
                return true;
        }
        QTest::keyClick(now ? now : window, Qt::Key_Tab);
    }
    return false;
}

// Whether `w` takes a left button event of `type` delivered to it alone (its own handler or a filter on it
// accepts it rather than letting it go to its parent). A widget that lets one through (a scroll view's
// frame) answers false, with the event still accepted.
inline bool takesMouse(QWidget* w, QEvent::Type type)
{
    const QPointF at = QRectF(w->rect()).center();
    const QPointF global = w->mapToGlobal(at);
    const Qt::MouseButtons held = type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::LeftButton;
    QMouseEvent event(type, at, global, Qt::LeftButton, held, Qt::NoModifier);
    return QCoreApplication::sendEvent(w, &event) && event.isAccepted();
}

// Whether `w` acts on a click of its own, as a click would find it: the press, the release (delivered to
// the widget under the press whoever took the press) and a double click's second press, each delivered to
// it alone. A release follows every press, so nothing is left pressed.
inline bool takesClick(QWidget* w)
{
    QPointer<QWidget> alive(w);
    const bool propagates = !w->testAttribute(Qt::WA_NoMousePropagation);
    w->setAttribute(Qt::WA_NoMousePropagation);
    bool taken = takesMouse(w, QEvent::MouseButtonPress);
    if (alive)
        taken = takesMouse(w, QEvent::MouseButtonRelease) || taken;
    if (alive && !taken) {
        taken = takesMouse(w, QEvent::MouseButtonDblClick);
        if (alive)
            takesMouse(w, QEvent::MouseButtonRelease);
    }
    if (alive && propagates)
        w->setAttribute(Qt::WA_NoMousePropagation, false);
    return taken;
}

// Whether a click on `w` acts: a label's links when the mouse can follow them and the keys can't; a scroll
// bar, a slider, a size grip and a splitter's handle move what the keys of their view move too; anything else
// acts when it takes the click (takesClick).
inline bool actsOnClick(QWidget* w)
{
    if (qobject_cast<QAbstractSlider*>(w) || qobject_cast<QSizeGrip*>(w) || qobject_cast<QSplitterHandle*>(w))
        return false;
    if (auto* label = qobject_cast<QLabel*>(w)) {
        const Qt::TextInteractionFlags flags = label->textInteractionFlags();
        if ((flags & Qt::LinksAccessibleByMouse) && !(flags & Qt::LinksAccessibleByKeyboard) &&
            label->text().contains(QLatin1String("<a "), Qt::CaseInsensitive))
            return true;
        // A label whose text the mouse selects takes every press for that: one that also acts is not told
        // apart.
        if (flags & Qt::TextSelectableByMouse)
            return false;
    }
    return takesClick(w);
}

// What only the mouse can act on under `root`: a widget that looks clickable (a pointing hand set on it) or
// acts on a click of its own (a press, a release, a double click), yet is no control of the accessible
// tree. Inside a control a part may wear the pointing hand, but one that takes the click itself keeps it
// from the control: what it does only the mouse can do. A widget is clicked to find out, so run this on a
// view whose state the test no longer needs.
inline QList<QWidget*> mouseOnly(QWidget* root, const std::vector<AccessibleControl>& controls)
{
    const auto isControl = [&](QWidget* w) {
        for (const AccessibleControl& c : controls)
            if (c.widget == w)
                return true;
        return false;
    };
    const auto inControl = [&](QWidget* w) {
        for (QWidget* a = w->parentWidget(); a; a = a == root ? nullptr : a->parentWidget())
            if (isControl(a))
                return true;
        return false;
    };
    QList<QWidget*> out;
    QList<QPointer<QWidget>> all;
    for (QWidget* w : root->findChildren<QWidget*>())
        all << w;
    for (const QPointer<QWidget>& w : std::as_const(all)) {
        // A press may close or rebuild a part of the view: what went or hid since is not judged.
        if (!w || !w->isVisible() || !w->isEnabled() || w->window() != root->window() || isControl(w))
            continue;
        // A control that cannot be used now (a switch or a button given no action yet) takes a press for
        // nothing: the keys can't use it either.
        if (QAccessibleInterface* face = QAccessible::queryAccessibleInterface(w);
            face && face->state().disabled)
            continue;
        const bool hand = w->testAttribute(Qt::WA_SetCursor) && w->cursor().shape() == Qt::PointingHandCursor;
        if ((hand && !inControl(w)) || actsOnClick(w))
            out << w;
    }
    return out;
}

// What is wrong for a keyboard or screen-reader user with the controls shown under `root`: each control
// unnamed, not focusable, or not reached by Tab from the window's focus, and what only the mouse can act on
// (see mouseOnly: it clicks what takes a click). Empty when all is well. Tab is pressed; the focus is put
// back where it was.
inline QStringList accessibilityProblems(QWidget* root)
{
    QStringList problems;
    QWidget* window = root->window();
    const std::vector<AccessibleControl> controls = accessibleControls(root);
    QWidget* start = QApplication::focusWidget();
    QList<QWidget*> reached = tabCycle(window);
    if (start && QApplication::focusWidget() == start)
        reached << start;
    for (QWidget* w : mouseOnly(root, controls))
        problems << QStringLiteral("mouse only %1 \"%2\"")
                        .arg(QString::fromLatin1(w->metaObject()->className()),
                             w->accessibleName().isEmpty() ? w->objectName() : w->accessibleName());
    if (start)
        start->setFocus(Qt::OtherFocusReason);
    for (const AccessibleControl& c : controls) {
        const QString which = QStringLiteral("%1 \"%2\" (%3)")
                                  .arg(int(c.role))
                                  .arg(c.name, c.widget ? c.widget->metaObject()->className() : "?");
        if (c.name.trimmed().isEmpty())
            problems << QStringLiteral("unnamed ") + which;
        if (!c.face->state().focusable || !c.widget || !(c.widget->focusPolicy() & Qt::TabFocus))
            problems << QStringLiteral("not focusable ") + which;
        else if (!reached.contains(c.widget) &&
                 !(c.widget->focusProxy() && reached.contains(c.widget->focusProxy())))
            problems << QStringLiteral("not reached by Tab ") + which;
    }
    return problems;
}

// Whether running `act` changes what `window` shows (its picture), once the events it posts have run.
inline bool changesWhatIsShown(QWidget* window, const std::function<void()>& act)
{
    QCoreApplication::processEvents();
    const QImage before = window->grab().toImage();
    act();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QCoreApplication::processEvents();
    return window->grab().toImage() != before;
}

} // namespace oru::test
