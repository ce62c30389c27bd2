#pragma once

#include <QByteArray>
#include <QString>

class QWidget;

namespace oru {

// Keys kept in a part, and keys left on a control. A part of a view drawn anew hands the keys to the control
// in the same role in its successor (KeysInPart); a page left for a view one of its controls opened keeps
// that control, and gives the keys back to it (or its successor by kind and name) when shown again. A page
// area with nothing to press yet holds the keys itself, so they never fall to the window's header, and hands
// them on once something there can take them.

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
// The page area (a dashboard page, a setup step) round `inside`, or null.
QWidget* pageAreaRound(QWidget* inside);

} // namespace oru
