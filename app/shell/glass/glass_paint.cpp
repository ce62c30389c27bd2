/*
 * Stacks an optional child edge to edge over a background painted in two passes, with the colours
 * looked up afresh on each paint.
 */
#include "glass_paint.h"

#include "app/shell/look/look.h"

#include <QLinearGradient>
#include <QPainter>
#include <QVBoxLayout>

namespace oru {

GlassPaint::GlassPaint(QWidget* child, QWidget* parent) : QWidget(parent)
{
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    if (child)
        layout->addWidget(child);
}

void GlassPaint::paintEvent(QPaintEvent*)
{
    const Look look = Look::of(this);
    QPainter p(this);
    p.fillRect(rect(), look.panelTint());
    QLinearGradient sheen(0, 0, 0, height());
    // The same colour at alpha 0, so only the opacity changes between the stops.
    QColor clear = look.sheen();
    clear.setAlpha(0);
    sheen.setColorAt(0, look.sheen());
    sheen.setColorAt(0.4, clear);
    sheen.setColorAt(1, clear);
    p.fillRect(rect(), sheen);
}

} // namespace oru
