#pragma once

#include <QColor>
#include <QPointF>
#include <QRectF>

class QPainter;

namespace oru {

struct BoxShadow {
    QColor color;
    QPointF offset;
    double blurRadius = 0;
};

// Paints a soft shadow of a rounded rectangle (offset and blurred) before the shape itself is drawn.
void paintShadow(QPainter& painter, const QRectF& shape, double cornerRadius, const BoxShadow& shadow);

} // namespace oru
