#include "focus_landing.h"

#include "app/shell/controls/oru_switch.h"
#include "app/shell/focus/focus_order.h"
#include "app/shell/focus/focus_ring.h"
#include "app/shell/focus/keys_kept.h"
#include "app/shell/glass/glass_modal.h"

#include <QAbstractButton>
#include <QAbstractSpinBox>
#include <QAccessible>
#include <QLineEdit>
#include <QPointer>
#include <QScrollArea>
#include <QWidget>
#include <algorithm>

namespace oru {

bool safeLanding(const QWidget* control)
{
    if (!control || qobject_cast<const OruSwitch*>(control) ||
        control->property(kChangesSettingProperty).toBool())
        return false;
    const auto* button = qobject_cast<const QAbstractButton*>(control);
    return !button || !button->isCheckable();
}

// Where the keys may land by themselves: not inside a part kept from that, not on a scroll area nobody
// named (a screen reader says nothing there, and Space does nothing).
bool landsOn(const QWidget* w, const QWidget* scope)
{
    if (!safeLanding(w))
        return false;
    for (const QWidget* up = w; up; up = up->parentWidget()) {
        if (up->property(kNoLandingProperty).toBool())
            return false;
        if (up == scope)
            break;
    }
    if (!qobject_cast<const QScrollArea*>(w))
        return true;
    QAccessibleInterface* face = QAccessible::queryAccessibleInterface(const_cast<QWidget*>(w));
    return face && !face->text(QAccessible::Name).trimmed().isEmpty();
}

bool canTakeKeys(const QWidget* w)
{
    return w->isEnabled() && !w->isHidden() && !qobject_cast<const FocusRing*>(w);
}

bool focusFirstIn(QWidget* scope)
{
    QList<QWidget*> order = tabOrderIn(scope);
    order.removeIf([scope](const QWidget* w) { return !landsOn(w, scope); });
    if (order.isEmpty())
        return false;
    const auto field = std::find_if(order.begin(), order.end(), [](QWidget* w) {
        const auto* edit = qobject_cast<QLineEdit*>(w);
        return (edit && !edit->isReadOnly()) || qobject_cast<QAbstractSpinBox*>(w);
    });
    const auto marked = std::find_if(order.begin(), order.end(),
                                     [](QWidget* w) { return w->property(kInitialFocusProperty).toBool(); });
    QWidget* first = field != order.end() ? *field : marked != order.end() ? *marked : order.first();
    first->setFocus(Qt::OtherFocusReason);
    reveal(first);
    return true;
}

bool giveKeysBackTo(QWidget* control)
{
    if (!control || !canTakeKeys(control) || !control->isVisible())
        return false;
    if (safeLanding(control)) {
        control->setFocus(Qt::OtherFocusReason);
        return true;
    }
    // A switch or a box asked (turning it asks first): a Space right after the answer would ask again or
    // change it, so the keys go on to the next control after it that they may land on.
    QWidget* scope = pageAreaRound(control);
    if (!scope)
        scope = control->window();
    const QList<QWidget*> order = tabOrderIn(scope);
    const qsizetype at = std::max<qsizetype>(order.indexOf(control), 0);
    for (qsizetype i = 1; i <= order.size(); ++i) {
        QWidget* next = order[(at + i) % order.size()];
        if (landsOn(next, scope)) {
            next->setFocus(Qt::OtherFocusReason);
            reveal(next);
            return true;
        }
    }
    return false;
}

void focusFirstWhenShown(QWidget* scope)
{
    QPointer<QWidget> guard(scope);
    QMetaObject::invokeMethod(
        scope,
        [guard] {
            // Unless the person already moved on to something in it, or a dialog above it has the keys. Its
            // window need not be the active one yet: the keys wait there until it is.
            if (!guard || !guard->isVisible() || guard->isAncestorOf(keysInWindowOf(guard)))
                return;
            if (GlassModal* top = GlassModal::topIn(guard); top && !top->isAncestorOf(guard))
                return;
            // Nothing to press there yet: the page round it holds the keys.
            if (!focusFirstIn(guard))
                focusPageAround(guard);
        },
        Qt::QueuedConnection);
}

} // namespace oru
