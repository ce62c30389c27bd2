#include "focus_order.h"

#include "app/shell/controls/oru_switch.h"
#include "app/shell/focus/accessibility.h"
#include "app/shell/focus/focus_ring.h"
#include "app/shell/glass/glass_modal.h"

#include <QAbstractButton>
#include <QAbstractSpinBox>
#include <QAccessible>
#include <QApplication>
#include <QLineEdit>
#include <QPointer>
#include <QScrollArea>
#include <QWidget>
#include <algorithm>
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

// Brings a control scrolled out of view into its scroll areas' view.
void reveal(QWidget* w)
{
    for (QWidget* up = w->parentWidget(); up && !up->isWindow(); up = up->parentWidget())
        if (auto* area = qobject_cast<QScrollArea*>(up);
            area && area->widget() && area->widget()->isAncestorOf(w))
            area->ensureWidgetVisible(w, 8, 16);
}

} // namespace

bool safeLanding(const QWidget* control)
{
    if (!control || qobject_cast<const OruSwitch*>(control) ||
        control->property(kChangesSettingProperty).toBool())
        return false;
    const auto* button = qobject_cast<const QAbstractButton*>(control);
    return !button || !button->isCheckable();
}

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

namespace {

// The widgets of `kind` under `root`, in the order they were built.
QList<QWidget*> ofKind(QWidget* root, const QByteArray& kind)
{
    QList<QWidget*> out;
    for (QWidget* w : root->findChildren<QWidget*>())
        if (kind == w->metaObject()->className())
            out << w;
    return out;
}

bool canTakeKeys(const QWidget* w)
{
    return w->isEnabled() && !w->isHidden() && !qobject_cast<const FocusRing*>(w);
}

// Set on a page area that holds the keys only because nothing in it took them yet.
constexpr const char* kHoldingProperty = "oruHoldingKeys";

QWidget* pageAreaRound(QWidget* inside)
{
    for (QWidget* up = inside; up && !up->isWindow(); up = up->parentWidget())
        if (up->property(kPageAreaProperty).toBool())
            return up;
    return nullptr;
}

// Gives the keys to the page area round `inside` itself, on purpose (the control they had went, and its
// successor is another's); false when there is none.
bool holdByPageArea(QWidget* inside)
{
    QWidget* area = pageAreaRound(inside);
    if (!area)
        return false;
    area->setProperty(kHoldingProperty, false);
    area->setFocus(Qt::OtherFocusReason);
    return true;
}

QString spokenName(QWidget* w)
{
    QAccessibleInterface* face = QAccessible::queryAccessibleInterface(w);
    return face ? face->text(QAccessible::Name) : QString();
}

// The control that had the keys when its page was left, and what it is called: the page may have drawn
// that part anew meanwhile.
class KeysLeftOn : public QObject {
public:
    explicit KeysLeftOn(QWidget* area, QWidget* control)
        : QObject(area), control(control), kind(control->metaObject()->className()), name(spokenName(control))
    {}
    // The control itself when still shown, else its successor: the one of its kind and name.
    QWidget* find(QWidget* area) const
    {
        const QList<QWidget*> order = tabOrderIn(area);
        if (control && canTakeKeys(control) && control->isVisibleTo(area) && order.contains(control.data()))
            return control;
        if (name.isEmpty())
            return nullptr;
        for (QWidget* w : order)
            if (kind == w->metaObject()->className() && canTakeKeys(w) && spokenName(w) == name)
                return w;
        return nullptr;
    }

    QPointer<QWidget> control;
    QByteArray kind;
    QString name;
};

KeysLeftOn* keysLeftOn(QWidget* area)
{
    for (QObject* child : area->children())
        if (auto* memo = dynamic_cast<KeysLeftOn*>(child))
            return memo;
    return nullptr;
}

// The first control in sight in the page area that the keys may land on.
QWidget* firstLandingInSight(QWidget* area)
{
    auto* scroll = qobject_cast<QScrollArea*>(area);
    const QWidget* view = scroll ? scroll->viewport() : area;
    for (QWidget* w : tabOrderIn(area)) {
        const QRect at(w->mapTo(view, QPoint(0, 0)), w->size());
        if (at.intersects(view->rect()) && landsOn(w, area))
            return w;
    }
    return nullptr;
}

} // namespace

KeysInPart::KeysInPart(QWidget* part)
{
    QWidget* focused = keysInWindowOf(part);
    if (!part || !focused || !part->isAncestorOf(focused))
        return;
    m_held = true;
    m_kind = focused->metaObject()->className();
    m_id = focused->objectName();
    m_index = ofKind(part, m_kind).indexOf(focused);
    if (!m_id.isEmpty())
        return;
    // A row of a list is known by its name: it may move, and the control at the old place is another row's.
    for (QWidget* up = focused->parentWidget(); up && up != part; up = up->parentWidget()) {
        if (up->objectName().isEmpty() || part->findChildren<QWidget*>(up->objectName()).size() != 1)
            continue;
        m_row = up->objectName();
        m_indexInRow = ofKind(up, m_kind).indexOf(focused);
        return;
    }
}

void KeysInPart::handTo(QWidget* next) const
{
    if (!m_held || !next)
        return;
    const QList<QWidget*> same = ofKind(next, m_kind);
    QWidget* successor = nullptr;
    if (!m_id.isEmpty()) {
        for (QWidget* w : same)
            if (w->objectName() == m_id)
                successor = w;
    } else if (const QList<QWidget*> rows =
                   m_row.isEmpty() ? QList<QWidget*>() : next->findChildren<QWidget*>(m_row);
               rows.size() == 1) {
        const QList<QWidget*> inRow = ofKind(rows.first(), m_kind);
        if (m_indexInRow >= 0 && m_indexInRow < inRow.size())
            successor = inRow[m_indexInRow];
        // The row is there without that control (a version now in use has no "Use"): the keys wait on the
        // page, where Space does nothing, rather than on the control that took the old one's place.
        if ((!successor || !canTakeKeys(successor)) && holdByPageArea(next))
            return;
    } else if (m_index >= 0 && m_index < same.size()) {
        successor = same[m_index];
    }
    if (successor && canTakeKeys(successor)) {
        // A busy button has no action for a while, but keeps the keys it had.
        successor->setFocus(Qt::OtherFocusReason);
        return;
    }
    if (focusFirstIn(next))
        return;
    focusPageAround(next);
}

bool focusPageAround(QWidget* inside)
{
    QWidget* area = pageAreaRound(inside);
    if (!area)
        return false;
    area->setProperty(kHoldingProperty, false);
    // Back from the view a control of this page opened: to that control, where the person left.
    if (KeysLeftOn* memo = keysLeftOn(area)) {
        QWidget* back = memo->find(area);
        delete memo;
        if (back) {
            back->setFocus(Qt::OtherFocusReason);
            reveal(back);
            return true;
        }
    }
    // The first control in sight: a page shown again keeps where it was scrolled to.
    if (QWidget* first = firstLandingInSight(area)) {
        first->setFocus(Qt::OtherFocusReason);
        return true;
    }
    // A page with nothing to press yet holds the keys itself, until something there can take them.
    area->setProperty(kHoldingProperty, true);
    area->setFocus(Qt::OtherFocusReason);
    return true;
}

void noteKeysLeaving(QWidget* area)
{
    if (!area)
        return;
    delete keysLeftOn(area);
    QWidget* focused = keysInWindowOf(area);
    if (focused && area->isAncestorOf(focused))
        new KeysLeftOn(area, focused);
}

bool keysOnFromArea(QWidget* inside)
{
    QWidget* area = pageAreaRound(inside);
    if (!area || !area->property(kHoldingProperty).toBool())
        return false;
    if (keysInWindowOf(area) != area) {
        area->setProperty(kHoldingProperty, false); // the person moved them on
        return false;
    }
    QWidget* first = firstLandingInSight(area);
    if (!first)
        return false;
    area->setProperty(kHoldingProperty, false);
    first->setFocus(Qt::OtherFocusReason);
    return true;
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
