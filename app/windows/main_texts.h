#pragma once

#include <QMargins>
#include <QString>

namespace oru {

// What a view shows when something failed that has no words of its own.
inline const QString kTryAgainText = QStringLiteral("That didn't work. Please try again.");

// The margins of the main window's views.
inline constexpr QMargins kViewMargins{28, 36, 28, 20};

} // namespace oru
