/*
 * Turns a child widget into a button. Pointer and Space presses go through setPressed, which fades
 * the child and emits pressedChanged; the matching release ends the press and then calls activate.
 * Return and Enter call activate directly, with no pressed state. Dragging off the box, hiding it,
 * or losing focus during a Space press ends the press without running the action. The focus policy
 * follows whether there is an action.
 */
#include "press.h"

#include "app/shell/focus/accessibility.h"
#include "app/shell/focus/focus_order.h"
#include "app/shell/focus/focus_ring.h"
#include "app/shell/frame/shell_environment.h"
#include "app/shell/layout/opacity.h"

#include <QAccessible>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPointer>
#include <QVBoxLayout>
#include <QVariantAnimation>

namespace oru {

Press::Press(QWidget* child, std::function<void()> onTap, const QString& label, QWidget* parent)
    : QWidget(parent), m_child(child), m_onTap(std::move(onTap)), m_fade(new QVariantAnimation(this))
{
    installKitAccessibility();
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    if (child)
        layout->addWidget(child);
    setCursor(Qt::ArrowCursor);
    setAccessibleName(label);
    m_fade->setEasingCurve(QEasingCurve::Linear);
    connect(m_fade, &QVariantAnimation::valueChanged, this,
            [this](const QVariant& v) { setOpacity(v.toDouble()); });
    FocusRing::attach(this);
    setFocusPolicy(m_onTap ? Qt::StrongFocus : Qt::NoFocus);
}

void Press::setOnTap(std::function<void()> onTap)
{
    m_onTap = std::move(onTap);
    followAction();
}

void Press::followAction()
{
    // Only something that does something belongs in the Tab order. A control that loses its action while
    // focused (a button turning busy) keeps the focus it has.
    const Qt::FocusPolicy policy = m_onTap ? Qt::StrongFocus : Qt::NoFocus;
    // Swapping one action for another leaves the policy as it is and sends no event; only gaining
    // or losing an action does.
    if (policy == focusPolicy())
        return;
    setFocusPolicy(policy);
    QAccessible::State changed;
    changed.disabled = true;
    QAccessibleStateChangeEvent event(this, changed);
    QAccessible::updateAccessibility(&event);
}

void Press::setLabel(const QString& label)
{
    setAccessibleName(label);
}

bool Press::isFading() const
{
    return m_fade && m_fade->state() == QAbstractAnimation::Running;
}

void Press::finishFade()
{
    if (m_fade)
        m_fade->stop();
    // Jumps to the end value, since stopping the animation leaves the opacity wherever the fade
    // had got to.
    setOpacity(targetOpacity());
}

void Press::activate()
{
    if (m_onTap) {
        // The action may delete this view (a dialog closing, a page being replaced): copy it first.
        auto action = m_onTap;
        action();
    }
}

void Press::setPressed(bool pressed)
{
    // Cleared before the early return, so the end of a press resets it even if the press was
    // already cancelled.
    if (!pressed)
        m_keyHeld = false;
    if (pressed == m_pressed)
        return;
    m_pressed = pressed;
    // With the animation gone, the flag is still updated, but the opacity stays and pressedChanged
    // is not emitted.
    if (!m_fade)
        return;
    m_fade->stop();
    const int duration = int(ShellEnvironment::timingsOf(this).pressFade.count());
    if (duration <= 0) {
        setOpacity(targetOpacity());
    } else {
        m_fade->setDuration(duration);
        // A fade cut short continues from where it is: released at 0.8, the child goes from 0.8
        // back to 1.0 without first reaching 0.6.
        m_fade->setStartValue(m_opacity);
        m_fade->setEndValue(targetOpacity());
        m_fade->start();
    }
    emit pressedChanged(pressed);
}

void Press::setOpacity(double opacity)
{
    m_opacity = opacity;
    if (m_child)
        setWidgetOpacity(m_child, opacity);
}

void Press::mousePressEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton) {
        QWidget::mousePressEvent(event);
        return;
    }
    event->accept();
    // The pointer takes over a press begun with Space: losing focus no longer cancels it, and
    // releasing Space no longer runs the action.
    m_keyHeld = false;
    setPressed(true);
}

// Moving back inside does not press again; a cancelled tap needs a new press.
void Press::mouseMoveEvent(QMouseEvent* event)
{
    // Dragging off the box cancels the tap, as with any button.
    if (m_pressed && !rect().contains(event->position().toPoint()))
        setPressed(false);
    event->accept();
}

void Press::mouseReleaseEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton) {
        QWidget::mouseReleaseEvent(event);
        return;
    }
    event->accept();
    // Read before setPressed clears the flag. activate comes last because the action may delete
    // this widget, so no member may be touched after it.
    const bool tapped = m_pressed && rect().contains(event->position().toPoint());
    setPressed(false);
    if (tapped)
        activate();
}

void Press::keyPressEvent(QKeyEvent* event)
{
    switch (event->key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
        event->accept();
        if (!event->isAutoRepeat())
            activate();
        return;
    case Qt::Key_Space:
        // Space acts on release, as a button does, so a held key runs the action once.
        event->accept();
        // Without an action Space is still accepted, but the box does not dim.
        if (!event->isAutoRepeat() && m_onTap) {
            m_keyHeld = true;
            setPressed(true);
        }
        return;
    default:
        QWidget::keyPressEvent(event);
    }
}

void Press::keyReleaseEvent(QKeyEvent* event)
{
    if (event->key() != Qt::Key_Space) {
        QWidget::keyReleaseEvent(event);
        return;
    }
    event->accept();
    // Acts only if Space began this press and nothing has ended it since; a release after focus
    // has left and come back does nothing.
    if (event->isAutoRepeat() || !m_pressed || !m_keyHeld)
        return;
    setPressed(false);
    activate();
}

void Press::focusOutEvent(QFocusEvent* event)
{
    // A pointer press goes on while the keys move elsewhere; its release still decides.
    if (m_keyHeld)
        setPressed(false);
    QWidget::focusOutEvent(event);
}

bool Press::focusNextPrevChild(bool next)
{
    return moveFocusInReadingOrder(this, next) || QWidget::focusNextPrevChild(next);
}

void Press::hideEvent(QHideEvent* event)
{
    // The release may not reach a hidden widget, which would then stay pressed and dimmed.
    setPressed(false);
    QWidget::hideEvent(event);
}

} // namespace oru
