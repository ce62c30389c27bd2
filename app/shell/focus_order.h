#pragma once

#include <QList>

class QWidget;

namespace oru {

// Tab and Shift+Tab go through the controls in reading order: the order of the widget tree (layouts add
// their widgets as they are read), not the order widgets happened to be created in. Views that are built
// again (tabs, chips) would otherwise fall to the end of the chain. Inside an open dialog the order stays
// within the dialog.

// The controls Tab reaches under `scope`, in reading order.
QList<QWidget*> tabOrderIn(QWidget* scope);
// Where Tab goes from `from`: the open dialog above it, else its window.
QWidget* focusScopeOf(QWidget* from);
// Moves focus to the next (or previous) control after `from`, wrapping round; false when there is none.
bool moveFocusInReadingOrder(QWidget* from, bool next);
// Gives focus to what a view, step or dialog starts at: its first text field, else its main action (the
// control marked kInitialFocusProperty), else its first control. False when nothing there takes focus.
bool focusFirstIn(QWidget* scope);
// The same, once `scope` has been shown (a view just added to a shown window shows after this turn).
void focusFirstWhenShown(QWidget* scope);

// A widget with this property set to true is the one a view or dialog focuses when it shows.
inline constexpr const char* kInitialFocusProperty = "oruInitialFocus";

} // namespace oru
