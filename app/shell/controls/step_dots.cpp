/*
 * Draws a row of step dots and animates from one step to the next. set() records the old and new
 * step and runs m_t from 0 to 1; each tick repaints, and paintEvent blends every dot's width and
 * colour between the two states. Without an animation m_t rests at 1, which draws the new state
 * alone.
 */
#include "step_dots.h"

#include "app/shell/frame/shell_environment.h"
#include "app/shell/look/look.h"

#include <QPainter>
#include <QVariantAnimation>

namespace oru {

StepDots::StepDots(QWidget* parent) : QWidget(parent)
{
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    setAccessibleName(QString());
}

void StepDots::set(int count, int current)
{
    if (count == m_count && current == m_current)
        return;
    m_from = m_current;
    m_count = count;
    m_current = current;
    setAccessibleName(current < 0 ? QString() : QStringLiteral("Step %1 of %2").arg(current + 1).arg(count));
    updateGeometry();
    // The earlier run must end first, or two animations would write m_t in turn. It deletes itself
    // once stopped, which the QPointer tolerates.
    if (m_animation)
        m_animation->stop();
    const auto duration = ShellEnvironment::timingsOf(this).themeChange;
    // Jump straight to the end state when motion is unwanted, has no length, or nobody would see
    // it.
    if (ShellEnvironment::reduceMotionOf(this) || duration.count() <= 0 || !isVisible()) {
        m_t = 1;
        update();
        return;
    }
    m_t = 0;
    auto* animation = new QVariantAnimation(this);
    animation->setStartValue(0.0);
    animation->setEndValue(1.0);
    animation->setDuration(int(duration.count()));
    connect(animation, &QVariantAnimation::valueChanged, this, [this](const QVariant& v) {
        m_t = v.toDouble();
        update();
    });
    m_animation = animation;
    animation->start(QAbstractAnimation::DeleteWhenStopped);
}

QSize StepDots::sizeHint() const
{
    if (m_count <= 0)
        return QSize(0, 6);
    // Each dot has 5 of spacing, 2.5 on either side, as in paintEvent. Four dots with one current:
    // 3 * 6 + 18 + 4 * 5 = 56.
    const int width = (m_count - 1) * 6 + (m_current >= 0 ? 18 : 6) + m_count * 5;
    return QSize(width, 6);
}

void StepDots::paintEvent(QPaintEvent*)
{
    const Look look = Look::of(this);
    const QColor accent = look.accent();
    const QColor muted = look.c(0x3314161E, 0x38FFFFFF);
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    double x = 0;
    for (int i = 0; i < m_count; ++i) {
        const double wNow = i == m_current ? 18 : 6;
        const double wWas = i == m_from ? 18 : 6;
        const double w = wWas + (wNow - wWas) * m_t;
        const bool litNow = i <= m_current;
        const bool litWas = i <= m_from;
        QColor c = litNow ? accent : muted;
        // Only dots whose lit state changes are blended. From step 1 to step 3, dots 2 and 3 fade
        // to the accent, while dot 1 stays lit and just shrinks.
        if (litNow != litWas) {
            const QColor a = litWas ? accent : muted, b = c;
            c = QColor::fromRgbF(
                a.redF() + (b.redF() - a.redF()) * m_t, a.greenF() + (b.greenF() - a.greenF()) * m_t,
                a.blueF() + (b.blueF() - a.blueF()) * m_t, a.alphaF() + (b.alphaF() - a.alphaF()) * m_t);
        }
        x += 2.5;
        p.setBrush(c);
        p.drawRoundedRect(QRectF(x, 0, w, 6), 3, 3);
        x += w + 2.5;
    }
}

} // namespace oru
