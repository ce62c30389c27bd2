#pragma once

// Walks a view the way a screen reader and a keyboard user meet it: the accessible tree from the window
// down, and the focus as Tab moves it. Header only: it needs Qt Widgets and QTest, nothing of the app.

#include <QAccessible>
#include <QApplication>
#include <QImage>
#include <QLineEdit>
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

// What is wrong for a keyboard or screen-reader user with the controls shown under `root`: each control
// unnamed, not focusable, or not reached by Tab from the window's focus, and what only the mouse can click.
// Empty when all is well. Tab is pressed, so the focus moves.
inline QStringList accessibilityProblems(QWidget* root)
{
    QStringList problems;
    QWidget* window = root->window();
    const std::vector<AccessibleControl> controls = accessibleControls(root);
    QWidget* start = QApplication::focusWidget();
    QList<QWidget*> reached = tabCycle(window);
    if (start && QApplication::focusWidget() == start)
        reached << start;
    // What looks clickable (a pointing hand set on it) but is no control of the accessible tree: the mouse
    // reaches it, the keyboard and a screen reader don't.
    for (QWidget* w : root->findChildren<QWidget*>()) {
        if (!w->isVisible() || !w->isEnabled() || !w->testAttribute(Qt::WA_SetCursor) ||
            w->cursor().shape() != Qt::PointingHandCursor)
            continue;
        bool reachable = false;
        for (QWidget* a = w; a && !reachable; a = a == root ? nullptr : a->parentWidget())
            for (const AccessibleControl& c : controls)
                reachable = reachable || c.widget == a;
        if (!reachable)
            problems << QStringLiteral("mouse only %1 \"%2\"")
                            .arg(QString::fromLatin1(w->metaObject()->className()),
                                 w->accessibleName().isEmpty() ? w->objectName() : w->accessibleName());
    }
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
