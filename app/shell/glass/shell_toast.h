#pragma once

#include <QString>

class QWidget;

namespace oru {

// Shows `text` as a pill at the bottom of the window for Timings::toastLife. Every call shows its own pill
// (same text twice shows twice). Without an overlay layer in the window it does nothing.
void shellToast(QWidget* context, const QString& text);

} // namespace oru
