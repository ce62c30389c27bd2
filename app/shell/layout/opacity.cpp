#include "opacity.h"

#include <QGraphicsOpacityEffect>
#include <QWidget>

namespace oru {

void setWidgetOpacity(QWidget* widget, double opacity)
{
    auto* effect = qobject_cast<QGraphicsOpacityEffect*>(widget->graphicsEffect());
    if (opacity >= 0.999) {
        // An effect renders through an offscreen pixmap: keep it only while it is needed.
        if (effect)
            widget->setGraphicsEffect(nullptr);
        return;
    }
    if (!effect) {
        effect = new QGraphicsOpacityEffect(widget);
        widget->setGraphicsEffect(effect);
    }
    effect->setOpacity(opacity);
}

double widgetOpacity(const QWidget* widget)
{
    if (auto* effect = qobject_cast<QGraphicsOpacityEffect*>(widget->graphicsEffect()))
        return effect->opacity();
    return 1.0;
}

} // namespace oru
