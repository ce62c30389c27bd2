/*
 * Paints a status dot as two concentric circles whose colours are chosen from a kind string at
 * each paint. The size is fixed at construction, so a new kind needs a repaint but no new layout.
 */
#include "status_dot.h"

#include "app/shell/look/look.h"

#include <QPainter>
#include <cmath>

namespace oru {

StatusDot::StatusDot(double size, double halo, const QString& kind, QWidget* parent)
    : QWidget(parent), m_size(size), m_halo(halo), m_kind(kind)
{
    // Rounded up so that a fractional size does not cut the ring: 9 with a halo of 4 gives 17, and
    // 8.5 gives 16.5, so 17 too.
    const int outer = int(std::ceil(size + 2 * halo));
    setFixedSize(outer, outer);
    // Clicks pass through to whatever lies under the dot.
    setAttribute(Qt::WA_TransparentForMouseEvents);
}

void StatusDot::setKind(const QString& kind)
{
    m_kind = kind;
    update();
}

QColor StatusDot::dotColor() const
{
    const Look look = Look::of(this);
    if (m_kind == QLatin1String("attention"))
        return look.warn();
    if (m_kind == QLatin1String("offline"))
        return look.idle();
    return look.ok();
}

// Tests the same kinds as dotColor; a new kind has to be added to both or the dot and its ring
// will disagree.
QColor StatusDot::ringColor() const
{
    const Look look = Look::of(this);
    if (m_kind == QLatin1String("attention"))
        return look.c(0x33B7791F, 0x33F2C46D);
    if (m_kind == QLatin1String("offline"))
        return look.c(0x388A877F, 0x389E9A93);
    return look.c(0x2E4B6B5A, 0x33B3CCBE);
}

void StatusDot::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    const QPointF centre(width() / 2.0, height() / 2.0);
    const double outer = m_size / 2 + m_halo;
    // The ring is a full translucent disc, so it has to be painted first, with the dot over its
    // middle.
    p.setBrush(ringColor());
    p.drawEllipse(centre, outer, outer);
    p.setBrush(dotColor());
    p.drawEllipse(centre, m_size / 2, m_size / 2);
}

} // namespace oru
