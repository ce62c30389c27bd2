#include "keys_kept.h"

#include "app/shell/focus/accessibility.h"
#include "app/shell/focus/focus_landing.h"
#include "app/shell/focus/focus_order.h"

#include <QAccessible>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QScrollArea>
#include <QVariant>
#include <QWidget>

namespace oru {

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

// Set on a page area that holds the keys only because nothing in it took them yet.
constexpr const char* kHoldingProperty = "oruHoldingKeys";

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

QWidget* pageAreaRound(QWidget* inside)
{
    for (QWidget* up = inside; up && !up->isWindow(); up = up->parentWidget())
        if (up->property(kPageAreaProperty).toBool())
            return up;
    return nullptr;
}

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

} // namespace oru
