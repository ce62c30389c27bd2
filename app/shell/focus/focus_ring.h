#pragma once

#include <QPointer>
#include <QWidget>

namespace oru {

// The ring round the control that has keyboard focus: 2 px in the accent colour, just outside the control,
// drawn as a sibling so the control's own painting never covers it. Shown for focus that came from the
// keyboard (Tab, Shift+Tab, arrows), and for focus the app gives once a key was the last thing pressed;
// never for a pointer press, nor before any key.
// A control that draws its own focus state sets this property to true and gets no ring.
inline constexpr const char* kOwnFocusRingProperty = "oruOwnFocusRing";

// Set by the shell on itself: true while the person's last press there was the pointer's (or nothing was
// pressed yet), false after a key. Focus the app gives (a view focusing its first control, the keys following
// a rebuilt part) shows the ring only after a key, so a click, or a view just opened, leaves no ring.
inline constexpr const char* kPointerLastProperty = "oruPointerLast";

class FocusRing : public QWidget {
    Q_OBJECT
public:
    // Follows `target` from now on; `radius` is the target's corner radius. Returns the new ring, or null
    // when the target has one already.
    static FocusRing* attach(QWidget* target, double radius = 10);
    // Shows the ring now (for focus the target had before the ring was attached).
    void showRound();
    // Whether focus that came to `target` for `reason` shows the ring.
    static bool showsFor(const QWidget* target, Qt::FocusReason reason);
    // Shows the ring of `target`, which has the keys already (a Tab that found no other control).
    static void showOn(QWidget* target);
    // Notes that the person's last press under `from` was no key (an assistive action): focus the app gives
    // next shows no ring.
    static void notePressNotByKey(QWidget* from);
    // Notes that a key was the person's last press for the shell round `from`, though it came in another
    // window (the quick menu): focus the app gives next shows the ring.
    static void noteKeyPress(QWidget* from);
    // Whether a key was the person's last press for the shell round `from`.
    static bool keyCameLast(const QWidget* from);
    // The ring of `target` when it is showing, else null.
    static FocusRing* shownFor(const QWidget* target);

    QWidget* target() const { return m_target; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    FocusRing(QWidget* target, double radius);
    void place();

    QPointer<QWidget> m_target;
    double m_radius;
};

} // namespace oru
