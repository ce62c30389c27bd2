#pragma once

#include <QList>

class QWidget;

namespace oru {

// Reading order and Tab. Tab and Shift+Tab go through the controls in reading order: the order of the
// widget tree (layouts add their widgets as they are read), side by side left to right, not the order
// widgets happened to be created in. Views that are built again (tabs, chips) would otherwise fall to the end
// of the chain. Inside an open dialog the order stays within the dialog. Where the keys land by themselves
// is focus_landing.h's rule; how they are kept across a part drawn anew or a page left, keys_kept.h's.

// The control with the keys in the window of `w`: the application's focus when it is in that window, else
// the one the window gives them back to when it is next made active (a window not active keeps its own: a
// Save window just closed over it, a key pressed in the quick menu).
QWidget* keysInWindowOf(const QWidget* w);

// The controls Tab reaches under `scope`, in reading order.
QList<QWidget*> tabOrderIn(QWidget* scope);
// Where Tab goes from `from`: the open dialog above it, else its window.
QWidget* focusScopeOf(QWidget* from);
// Moves focus to the next (or previous) control after `from`, wrapping round; false when there is none.
bool moveFocusInReadingOrder(QWidget* from, bool next);
// Brings a control scrolled out of view into its scroll areas' view.
void reveal(QWidget* w);

} // namespace oru
