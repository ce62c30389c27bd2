#pragma once

#include <QString>
#include <QUrl>

class QWidget;

namespace oru {

class Opener;

// Shows `text` as a pill at the bottom of the window for Timings::toastLife. Every call shows its own pill
// (same text twice shows twice). Without an overlay layer in the window it does nothing.
void shellToast(QWidget* context, const QString& text);

// Opens `url` through `opener` for `view`, without waiting for it; when the desktop could not open it and the
// view is still there, says so on the view's window (couldNotOpenText).
void openOrSay(QWidget* view, Opener& opener, QUrl url);

} // namespace oru
