#include "rounded_fill.h"

#include "app/shell/look/look.h"

#include <QPainter>

namespace oru {

RoundedFill::RoundedFill(Colour colour, double radius) : m_colour(std::move(colour)), m_radius(radius) {}

void RoundedFill::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(m_colour(Look::of(this)));
    const double radius = m_radius < 0 ? height() / 2.0 : m_radius;
    p.drawRoundedRect(QRectF(rect()), radius, radius);
}

AccentBox::AccentBox(double radius) : RoundedFill([](const Look& look) { return look.accent(); }, radius) {}

} // namespace oru
