/*
 * Paints an on/off switch whose value belongs to the caller. A click or key press goes through
 * toggle, which only passes the opposite value to the callback; the switch moves when the caller
 * answers with setValue. The value changes there at once, while m_position slides after it and
 * drives both the knob's place and the track's colour.
 */
#include "oru_switch.h"

#include "app/shell/focus/accessibility.h"
#include "app/shell/focus/focus_order.h"
#include "app/shell/focus/focus_ring.h"
#include "app/shell/frame/shell_environment.h"
#include "app/shell/glass/shadow.h"
#include "app/shell/look/look.h"
#include "app/shell/look/themes.h"

#include <QAccessible>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QVariantAnimation>

namespace oru {

OruSwitch::OruSwitch(bool value, std::function<void(bool)> onChanged, const QString& label, QWidget* parent)
    : QWidget(parent), m_value(value), m_onChanged(std::move(onChanged)), m_position(value ? 1.0 : 0.0),
      m_slide(new QVariantAnimation(this))
{
    installKitAccessibility();
    setFixedSize(38, 22);
    setCursor(Qt::ArrowCursor);
    setAccessibleName(label);
    connect(m_slide, &QVariantAnimation::valueChanged, this, [this](const QVariant& v) {
        m_position = v.toDouble();
        update();
    });
    setFocusPolicy(m_onChanged ? Qt::StrongFocus : Qt::NoFocus);
    FocusRing::attach(this, 11);
}

void OruSwitch::setOnChanged(std::function<void(bool)> onChanged)
{
    m_onChanged = std::move(onChanged);
    setFocusPolicy(m_onChanged ? Qt::StrongFocus : Qt::NoFocus);
    QAccessible::State changed;
    // The flag names which state changed, not its new value.
    changed.disabled = true;
    QAccessibleStateChangeEvent event(this, changed);
    QAccessible::updateAccessibility(&event);
}

// Does not call the callback, so it can be used from inside it without a loop. The value is stored
// before the accessibility event goes out, so a listener that reads it back gets the new one.
void OruSwitch::setValue(bool value)
{
    if (value == m_value)
        return;
    m_value = value;
    QAccessible::State changed;
    changed.checked = true;
    QAccessibleStateChangeEvent event(this, changed);
    QAccessible::updateAccessibility(&event);
    // Stopped first even when no slide follows, since a slide still running would overwrite the
    // position set below.
    m_slide->stop();
    const int duration = int(ShellEnvironment::timingsOf(this).switchSlide.count());
    if (duration <= 0) {
        m_position = value ? 1.0 : 0.0;
        update();
        return;
    }
    m_slide->setDuration(duration);
    // Starting from the current position lets a switch reversed halfway turn back without a jump.
    m_slide->setStartValue(m_position);
    m_slide->setEndValue(value ? 1.0 : 0.0);
    m_slide->start();
}

void OruSwitch::finishAnimation()
{
    m_slide->stop();
    m_position = m_value ? 1.0 : 0.0;
    update();
}

QColor OruSwitch::trackColor() const
{
    const Look look = Look::of(this);
    const QColor off = look.c(0x3314161E, 0x38FFFFFF);
    return lerpColor(off, look.on(), m_position);
}

QRectF OruSwitch::knobRect() const
{
    const double pad = 2, knob = 18;
    // The knob travels 38 - 4 - 18 = 16, so x runs from 2 (off) to 18 (on) and is 10 halfway.
    const double x = pad + (38 - 2 * pad - knob) * m_position;
    return QRectF(x, pad, knob, knob);
}

void OruSwitch::toggle()
{
    if (m_onChanged) {
        // The callback may replace m_onChanged or delete the switch, so a copy is what runs.
        auto action = m_onChanged;
        action(!m_value);
    }
}

void OruSwitch::mousePressEvent(QMouseEvent* event)
{
    // Accepting the press keeps it from travelling on to the parent widget.
    event->accept();
}

void OruSwitch::mouseReleaseEvent(QMouseEvent* event)
{
    event->accept();
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()))
        toggle();
}

void OruSwitch::keyPressEvent(QKeyEvent* event)
{
    const int key = event->key();
    if (key != Qt::Key_Space && key != Qt::Key_Return && key != Qt::Key_Enter) {
        QWidget::keyPressEvent(event);
        return;
    }
    event->accept();
    // A held key sends repeats; only the first press toggles.
    if (!event->isAutoRepeat())
        toggle();
}

bool OruSwitch::focusNextPrevChild(bool next)
{
    // Qt's own Tab order is used when the reading-order move returns false.
    return moveFocusInReadingOrder(this, next) || QWidget::focusNextPrevChild(next);
}

void OruSwitch::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(trackColor());
    p.drawRoundedRect(QRectF(0, 0, 38, 22), 11, 11);
    const QRectF knob = knobRect();
    paintShadow(p, knob, knob.width() / 2, {QColor::fromRgba(0x40000000), QPointF(0, 1), 3});
    p.setPen(Qt::NoPen);
    p.setBrush(Qt::white);
    p.drawEllipse(knob);
}

} // namespace oru
