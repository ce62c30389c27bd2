/*
 * Draws a small ring gauge from a fraction and two colours; the setters store a changed value and
 * schedule a repaint, and paintEvent lays the arc over the full circle.
 */
#include "code_ring.h"

#include <QPainter>
#include <algorithm>
#include <cmath>

namespace oru {

namespace {
double held(double fraction)
{
    // clamp would let NaN through, and NaN never equals itself, so setFraction would repaint on
    // every call.
    return std::isnan(fraction) ? 0.0 : std::clamp(fraction, 0.0, 1.0);
}
} // namespace

CodeRing::CodeRing(double fraction, const QColor& track, const QColor& ring, QWidget* parent)
    : QWidget(parent), m_fraction(held(fraction)), m_track(track), m_ring(ring)
{
    setFixedSize(16, 16);
    setAttribute(Qt::WA_TranslucentBackground);
}

void CodeRing::setFraction(double fraction)
{
    const double value = held(fraction);
    if (value == m_fraction)
        return;
    m_fraction = value;
    update();
}

void CodeRing::setColors(const QColor& track, const QColor& ring)
{
    if (track == m_track && ring == m_ring)
        return;
    m_track = track;
    m_ring = ring;
    update();
}

void CodeRing::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // The 2.5 px pen reaches 1.25 px outward, so a 1.5 px inset keeps the stroke inside the
    // widget.
    const QRectF circle = QRectF(0, 0, 16, 16).adjusted(1.5, 1.5, -1.5, -1.5);

    p.setBrush(Qt::NoBrush);
    p.setPen(QPen(m_track, 2.5));
    p.drawEllipse(circle);

    // Qt counts sixteenths of a degree counter-clockwise from three o'clock.
    const int span = int(std::lround(m_fraction * 360 * 16));
    if (span <= 0)
        return; // a round cap would leave a dot on an expired code
    p.setPen(QPen(m_ring, 2.5, Qt::SolidLine, Qt::RoundCap));
    // A fraction of 0.25 gives a span of 1440; the minus runs it clockwise, from twelve to three
    // o'clock.
    p.drawArc(circle, 90 * 16, -span);
}

} // namespace oru
