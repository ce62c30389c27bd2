#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

class QWidget;

namespace oru {

// Tab and Shift+Tab go through the controls in reading order: the order of the widget tree (layouts add
// their widgets as they are read), not the order widgets happened to be created in. Views that are built
// again (tabs, chips) would otherwise fall to the end of the chain. Inside an open dialog the order stays
// within the dialog.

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
// Gives focus to what a view, step or dialog starts at: its first text field, else its main action (the
// control marked kInitialFocusProperty), else its first control. Never to a control inside a part marked
// kNoLandingProperty, nor to a scroll area nobody named. False when nothing there takes focus.
bool focusFirstIn(QWidget* scope);
// The same, once `scope` has been shown (a view just added to a shown window shows after this turn); with
// nothing there to press yet, the page area round it holds the keys.
void focusFirstWhenShown(QWidget* scope);

// The keys, kept across a part of a view being made anew: taken before the old part goes (hiding it would
// send them on to the next control, the window's header), handed to its successor once that is in place.
// There they go to the control in the same role: the same kind at the same place among its kind (an id,
// when the control has one, decides), whatever it is called now ("Back up now" turned "Backing up…"). A
// control inside a named row follows the row by its name, wherever it moved to; when that row no longer
// has such a control, the keys wait on the page round it rather than on a neighbour's. Else they go to the
// successor's first control, else into the page round it, never out of it.
class KeysInPart {
public:
    // Whether the keys are inside `part` now, and where.
    explicit KeysInPart(QWidget* part);
    bool held() const { return m_held; }
    // Gives the keys to `next`, the part that took the old one's place; nothing when they were elsewhere.
    void handTo(QWidget* next) const;

private:
    bool m_held = false;
    QByteArray m_kind;
    QString m_id;
    qsizetype m_index = -1;
    // The named row round the control (unique in the part), and the control's place among its kind there.
    QString m_row;
    qsizetype m_indexInRow = -1;
};

// Gives the keys to the page area round `inside`: back to the control that had them when the page was left
// (noteKeysLeaving), else its first control in sight the keys may land on, else the area itself; false when
// there is no page area.
bool focusPageAround(QWidget* inside);
// Notes the control inside the page area `area` that has the keys now, the one that opened the view shown
// instead: back on the page, focusPageAround gives them to it again.
void noteKeysLeaving(QWidget* area);
// The keys sit on the page area round `inside` because nothing there took them yet: now that the page or
// step drew anew, they go on to its first control in sight they may land on (an action that just
// appeared). False when they sat elsewhere, or still nothing there takes them.
bool keysOnFromArea(QWidget* inside);
// Whether the keys may land on `control` by themselves: never on a switch, a box to tick or a choice whose
// press changes a setting (a Space right after would change it unasked).
bool safeLanding(const QWidget* control);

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
