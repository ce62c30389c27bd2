/*
 * Draws a fixed-height track and over it a fill as wide as the clamped value, while the percentage
 * text is computed separately from the raw value.
 */
#include "thin_progress.h"

#include "app/shell/focus/accessibility.h"
#include "app/shell/look/look.h"

#include <QAccessible>
#include <QPainter>
#include <cmath>

namespace oru {

ThinProgress::ThinProgress(double value, const QString& label, QWidget* parent)
    : QWidget(parent), m_value(value)
{
    // The factory that presents this bar as a progress bar has to be registered before assistive
    // technology asks about it; repeated calls do nothing.
    installKitAccessibility();
    setAccessibleName(label);
    setFixedHeight(5);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

void ThinProgress::setValue(double value)
{
    m_value = value;
    update();
}

double ThinProgress::fraction() const
{
    // Clamping lets NaN through, since its comparisons are false; infinities do clamp, to 0 or 1.
    if (std::isnan(m_value))
        return 0;
    return std::clamp(m_value, 0.0, 1.0);
}

int ThinProgress::percent() const
{
    // Converting NaN or infinity to int is undefined, so both read as 0.
    if (!std::isfinite(m_value))
        return 0;
    return int(std::round(100 * m_value));
}

QString ThinProgress::valueText() const
{
    return QString::number(percent()) + QLatin1Char('%');
}

void ThinProgress::paintEvent(QPaintEvent*)
{
    const Look look = Look::of(this);
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    const QRectF track(0, 0, width(), 5);
    p.setBrush(look.c(0x1A14161E, 0x1AFFFFFF));
    p.drawRoundedRect(track, 2.5, 2.5);
    const double w = width() * fraction();
    if (w > 0) {
        p.setBrush(look.ok());
        p.drawRoundedRect(QRectF(0, 0, w, 5), 2.5, 2.5);
    }
}

} // namespace oru
