/*
 * Paints a rounded box whose fill and border are looked up from the form theme at each paint, so
 * the colours are never cached here. The setters only store a value and schedule a repaint, which
 * reads it.
 */
#include "tinted_card.h"

#include "app/shell/look/glass_form_theme.h"
#include "app/shell/look/look.h"

#include <QPainter>

namespace oru {

TintedCard::TintedCard(CardTint tint, double radius, QWidget* parent)
    : QWidget(parent), m_tint(tint), m_radius(radius)
{}

void TintedCard::setTint(CardTint tint)
{
    m_tint = tint;
    update();
}

void TintedCard::setEmphasis(bool emphasis)
{
    m_emphasis = emphasis;
    update();
}

void TintedCard::paintEvent(QPaintEvent*)
{
    const GlassFormTheme theme = glassFormTheme(this);
    const ColorScheme& s = theme.scheme;
    QColor fill, border;
    switch (m_tint) {
    case CardTint::plain:
        fill = theme.card.fill;
        border = s.outline;
        break;
    case CardTint::error:
        fill = faded(s.error, 0.08);
        border = faded(s.error, 0.35);
        break;
    case CardTint::secondary:
        // Emphasis deepens the colours of this tint alone; the others only get the border of width
        // 2.
        fill = faded(s.secondary, m_emphasis ? 0.16 : 0.10);
        border = faded(s.secondary, m_emphasis ? 1.0 : 0.30);
        break;
    case CardTint::tertiary:
        fill = faded(s.tertiary, 0.08);
        border = faded(s.tertiary, 0.25);
        break;
    }
    const double width = m_emphasis ? 2 : 1;
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(border, width));
    p.setBrush(fill);
    // A pen is centred on its path, so the box shrinks by half the border (0.5 or 1) to keep the
    // outer half from being clipped.
    const double inset = width / 2;
    p.drawRoundedRect(QRectF(rect()).adjusted(inset, inset, -inset, -inset), m_radius, m_radius);
}

} // namespace oru
