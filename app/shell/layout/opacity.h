#pragma once

class QWidget;

namespace oru {

// Draws a widget (with its children) at the given opacity; 1 removes the effect again.
void setWidgetOpacity(QWidget* widget, double opacity);
double widgetOpacity(const QWidget* widget);

} // namespace oru
