#include "focus_ring.h"

#include "app/shell/look/look.h"

#include <QFocusEvent>
#include <QPainter>

namespace oru {

namespace {

constexpr int kOutset = 3;

} // namespace

FocusRing::FocusRing(QWidget* target, double radius) : QWidget(target), m_target(target), m_radius(radius)
{
    setObjectName(QStringLiteral("oruFocusRing"));
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setAttribute(Qt::WA_NoSystemBackground);
    setFocusPolicy(Qt::NoFocus);
    setAccessibleName(QString());
    hide();
    target->installEventFilter(this);
    // Once it lives beside the target, it goes with it.
    connect(target, &QObject::destroyed, this, &QObject::deleteLater);
}

FocusRing* FocusRing::attach(QWidget* target, double radius)
{
    static constexpr const char* kAttached = "oruFocusRingAttached";
    if (!target || target->property(kAttached).toBool())
        return nullptr;
    target->setProperty(kAttached, true);
    return new FocusRing(target, radius);
}

bool FocusRing::showsFor(const QWidget* target, Qt::FocusReason reason)
{
    if (reason == Qt::MouseFocusReason)
        return false;
    if (reason == Qt::TabFocusReason || reason == Qt::BacktabFocusReason || reason == Qt::ShortcutFocusReason)
        return true;
    // Else only after a key: not while no key was pressed yet (a view opening), nor after a click or an
    // assistive action.
    return keyCameLast(target);
}

void FocusRing::notePressNotByKey(QWidget* from)
{
    for (QWidget* w = from; w; w = w->parentWidget())
        if (w->property(kPointerLastProperty).isValid()) {
            w->setProperty(kPointerLastProperty, true);
            return;
        }
}

void FocusRing::noteKeyPress(QWidget* from)
{
    for (QWidget* w = from; w; w = w->parentWidget())
        if (w->property(kPointerLastProperty).isValid()) {
            w->setProperty(kPointerLastProperty, false);
            return;
        }
}

bool FocusRing::keyCameLast(const QWidget* from)
{
    for (const QWidget* w = from; w; w = w->parentWidget())
        if (const QVariant pointer = w->property(kPointerLastProperty); pointer.isValid())
            return !pointer.toBool();
    return false;
}

void FocusRing::showOn(QWidget* target)
{
    if (!target)
        return;
    QList<FocusRing*> rings = target->findChildren<FocusRing*>(QString(), Qt::FindDirectChildrenOnly);
    if (target->parentWidget())
        rings += target->parentWidget()->findChildren<FocusRing*>(QString(), Qt::FindDirectChildrenOnly);
    for (FocusRing* ring : rings)
        if (ring->target() == target)
            ring->showRound();
}

FocusRing* FocusRing::shownFor(const QWidget* target)
{
    if (!target || !target->parentWidget())
        return nullptr;
    for (auto* ring : target->parentWidget()->findChildren<FocusRing*>(QString(), Qt::FindDirectChildrenOnly))
        if (ring->target() == target && ring->isVisible())
            return ring;
    return nullptr;
}

void FocusRing::showRound()
{
    QWidget* beside = m_target->parentWidget();
    if (!beside || m_target->property(kOwnFocusRingProperty).toBool())
        return;
    if (parentWidget() != beside) {
        if (parentWidget() && parentWidget() != m_target)
            parentWidget()->removeEventFilter(this);
        setParent(beside);
        // Kept inside the parent, it follows the parent's size too: a row laid out after the control took
        // the keys would otherwise keep the ring cut to the row's first, empty height.
        beside->installEventFilter(this);
    }
    place();
    show();
    raise();
}

void FocusRing::place()
{
    // Kept inside the parent: a control that fills its parent's width gets its ring on its own edge rather
    // than cut off.
    if (m_target && parentWidget() != m_target)
        setGeometry(m_target->geometry()
                        .adjusted(-kOutset, -kOutset, kOutset, kOutset)
                        .intersected(parentWidget()->rect()));
}

bool FocusRing::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == parentWidget() && watched != m_target) {
        if (event->type() == QEvent::Resize && !isHidden())
            place();
        return false;
    }
    if (watched != m_target)
        return false;
    switch (event->type()) {
    case QEvent::FocusIn:
        if (showsFor(m_target, static_cast<QFocusEvent*>(event)->reason()))
            showRound();
        break;
    case QEvent::FocusOut:
    case QEvent::Hide:
        hide();
        break;
    case QEvent::Move:
    case QEvent::Resize:
        // Also while its window is still being put on screen: a control focused before its layout ran
        // would otherwise keep its ring where it first stood.
        if (!isHidden())
            place();
        break;
    default:
        break;
    }
    return false;
}

void FocusRing::paintEvent(QPaintEvent*)
{
    if (!m_target)
        return;
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const Look look = Look::of(m_target);
    p.setBrush(Qt::NoBrush);
    // Round an accent-filled button the accent alone melts into the button (in dark nearly so): a band the
    // accent stands out from lies between them, over the control's own edge.
    const QRectF control = QRectF(m_target->geometry()).translated(-QPointF(pos()));
    p.setPen(QPen(look.c(0xFFFFFFFF, 0xFF1E1C1A), 2));
    p.drawRoundedRect(control, m_radius, m_radius);
    p.setPen(QPen(look.accent(), 2));
    p.drawRoundedRect(QRectF(rect()).adjusted(1, 1, -1, -1), m_radius + kOutset - 1, m_radius + kOutset - 1);
}

} // namespace oru
