#pragma once

class QWidget;

namespace oru {

// The landing rule: where the keys go by themselves (a view opening, a question answered, a control gone).
// Never on a switch, a box to tick or a choice whose press changes a setting, since a Space right after
// would change it unasked; never inside a part kept from it (a locking or destructive action, a window's
// header); never on a scroll area nobody named. Tab and the pointer still reach every control.

// Gives focus to what a view, step or dialog starts at: its first text field, else its main action (the
// control marked kInitialFocusProperty), else its first control. Never to a control inside a part marked
// kNoLandingProperty, nor to a scroll area nobody named. False when nothing there takes focus.
bool focusFirstIn(QWidget* scope);
// The same, once `scope` has been shown (a view just added to a shown window shows after this turn); with
// nothing there to press yet, the page area round it holds the keys.
void focusFirstWhenShown(QWidget* scope);
// Gives the keys back to `control`, the one that opened a question or view now gone: to it, unless a Space
// there changes a setting (a switch, a box to tick), then to the next control after it they may land on.
// False when it is gone from sight or nothing there takes them.
bool giveKeysBackTo(QWidget* control);
// Whether the keys may land on `control` by themselves: never on a switch, a box to tick or a choice whose
// press changes a setting (a Space right after would change it unasked).
bool safeLanding(const QWidget* control);
// The same, and not inside a part of `scope` kept from landings, nor a scroll area nobody named.
bool landsOn(const QWidget* w, const QWidget* scope);
// Whether `w` can hold the keys now: shown, enabled, not a focus ring.
bool canTakeKeys(const QWidget* w);

// A widget with this property set to true is the one a view or dialog focuses when it shows.
inline constexpr const char* kInitialFocusProperty = "oruInitialFocus";
// A control, or a part, with this property set to true never gets the keys by itself (a view opening, the
// keys handed on from a control that went): a locking or destructive action, a window's header. Tab and
// the pointer still reach it.
inline constexpr const char* kNoLandingProperty = "oruNoLanding";
// A control whose press changes a setting (a segment of a choice): the keys never land on it by themselves.
// Switches and checkable buttons are known as such without it.
inline constexpr const char* kChangesSettingProperty = "oruChangesSetting";

} // namespace oru
