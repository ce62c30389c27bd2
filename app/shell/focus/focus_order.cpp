#include "focus_order.h"

#include "app/shell/focus/focus_ring.h"
#include "app/shell/glass/glass_modal.h"

#include <QApplication>
#include <QScrollArea>
#include <QVariant>
#include <QWidget>
#include <functional>

namespace oru {

namespace {

bool takesTab(const QWidget* w)
{
    return (w->focusPolicy() & Qt::TabFocus) == Qt::TabFocus && w->isEnabled() && !w->focusProxy();
}

bool hasTabTaker(const QWidget* root);

// A page's scroll area steps aside when the page holds controls: they take focus and the area follows them.
bool stepsAside(const QWidget* w)
{
    const auto* area = qobject_cast<const QScrollArea*>(w);
    return area && area->widget() && hasTabTaker(area->widget());
}

// Whether `a` comes before `b` when read: side by side (their heights overlap) left to right, else top down.
bool readsBefore(const QWidget* a, const QWidget* b)
{
    const QRect ra = a->geometry(), rb = b->geometry();
    if (ra.top() < rb.bottom() && rb.top() < ra.bottom())
        return ra.left() < rb.left();
    return ra.top() < rb.top();
}

// A parent's child widgets as they are read on screen. Before the first layout (all at one place) they keep
// the order they were added in. An insertion sort: stable, and safe with an order that is not strict.
QList<QWidget*> readingOrder(const QWidget* parent)
{
    QList<QWidget*> kids;
    for (QObject* object : parent->children()) {
        auto* w = qobject_cast<QWidget*>(object);
        if (!w)
            continue;
        qsizetype at = kids.size();
        while (at > 0 && readsBefore(w, kids[at - 1]))
            --at;
        kids.insert(at, w);
    }
    return kids;
}

void collect(QWidget* parent, QWidget* scope, QList<QWidget*>& out, bool* any)
{
    for (QWidget* w : readingOrder(parent)) {
        // Hidden on purpose; a view not shown yet still counts.
        const bool hidden = w && w->isHidden() && w->testAttribute(Qt::WA_WState_ExplicitShowHide);
        if (!w || w->isWindow() || hidden || qobject_cast<FocusRing*>(w))
            continue;
        // Another dialog's controls are not this scope's.
        if (w != scope && qobject_cast<GlassModal*>(w))
            continue;
        if (takesTab(w) && !stepsAside(w)) {
            if (any) {
                *any = true;
                return;
            }
            out << w;
        }
        collect(w, scope, out, any);
        if (any && *any)
            return;
    }
}

bool hasTabTaker(const QWidget* root)
{
    bool any = false;
    QList<QWidget*> none;
    collect(const_cast<QWidget*>(root), const_cast<QWidget*>(root), none, &any);
    return any;
}

} // namespace

QWidget* keysInWindowOf(const QWidget* w)
{
    if (!w)
        return nullptr;
    QWidget* window = w->window();
    QWidget* focused = QApplication::focusWidget();
    return focused && focused->window() == window ? focused : window->focusWidget();
}

QList<QWidget*> tabOrderIn(QWidget* scope)
{
    QList<QWidget*> order;
    if (scope)
        collect(scope, scope, order, nullptr);
    return order;
}

QWidget* focusScopeOf(QWidget* from)
{
    if (!from)
        return nullptr;
    if (GlassModal* top = GlassModal::topIn(from))
        return top;
    return from->window();
}

bool moveFocusInReadingOrder(QWidget* from, bool next)
{
    QWidget* scope = focusScopeOf(from);
    if (!scope)
        return false;
    const QList<QWidget*> order = tabOrderIn(scope);
    if (order.isEmpty())
        return false;
    QWidget* focus = QApplication::focusWidget();
    if (!focus || (focus != scope && !scope->isAncestorOf(focus)))
        focus = from;
    // Where the focus sits in tree order, though it may be on something Tab does not stop at (the dialog's
    // barrier, a field inside a control).
    int at = order.indexOf(focus);
    for (int i = 0; at < 0 && i < order.size(); ++i)
        if (order[i]->isAncestorOf(focus))
            at = i;
    if (at < 0) {
        // Between controls: count those before it in tree order.
        QList<QWidget*> all;
        const std::function<void(QWidget*)> walk = [&](QWidget* parent) {
            for (QWidget* w : readingOrder(parent))
                if (!w->isWindow()) {
                    all << w;
                    walk(w);
                }
        };
        walk(scope);
        const qsizetype focusAt = all.indexOf(focus);
        int before = -1;
        for (int i = 0; focusAt >= 0 && i < order.size(); ++i)
            if (all.indexOf(order[i]) < focusAt)
                before = i;
        at = next ? before : (focusAt >= 0 ? before + 1 : int(order.size()));
    }
    const int count = int(order.size());
    const int to = ((next ? at + 1 : at - 1) % count + count) % count;
    QWidget* target = order[to];
    // Qt asks for the next control also when the focused one hides or turns disabled: that move is the
    // app's, and rings only when a key came last.
    bool byKey = true;
    for (const QWidget* w = from; w; w = w->parentWidget())
        if (const QVariant pointer = w->property(kPointerLastProperty); pointer.isValid()) {
            byKey = !pointer.toBool();
            break;
        }
    if (target == QApplication::focusWidget() && byKey)
        FocusRing::showOn(target); // the only control: the key still shows where the keys are
    target->setFocus(byKey ? (next ? Qt::TabFocusReason : Qt::BacktabFocusReason) : Qt::OtherFocusReason);
    reveal(target);
    return true;
}

// Brings a control scrolled out of view into its scroll areas' view.
void reveal(QWidget* w)
{
    for (QWidget* up = w->parentWidget(); up && !up->isWindow(); up = up->parentWidget())
        if (auto* area = qobject_cast<QScrollArea*>(up);
            area && area->widget() && area->widget()->isAncestorOf(w))
            area->ensureWidgetVisible(w, 8, 16);
}

} // namespace oru
