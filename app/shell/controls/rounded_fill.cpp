/*
 * Paints rounded grounds whose colours are asked of the look inside each paint, so a repaint after
 * a change of appearance picks up the new ones. A negative radius gives a pill from the height at
 * that moment.
 */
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

void OutlinedBox::paintEvent(QPaintEvent*)
{
    const Look look = Look::of(this);
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setBrush(look.c(0xCCFFFFFF, 0x1FFFFFFF));
    p.setPen(QPen(look.c(0x1F14161E, 0x24FFFFFF), 1));
    // The hairline on the pixel grid.
    const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    // Taken from the inset box, not the widget: at 32 high the box is 31, so a pill's radius is
    // 15.5.
    const double radius = m_radius < 0 ? box.height() / 2 : m_radius;
    p.drawRoundedRect(box, radius, radius);
}

} // namespace oru
