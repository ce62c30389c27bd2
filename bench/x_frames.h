#pragma once

// A program's first frame on a private X display: Xvfb, a session bus that starts nothing on demand, and the
// X DAMAGE extension watching the whole screen from before the program starts, so the first drawing into any
// window of it is seen, whatever the program is and however early it draws.

#include <QElapsedTimer>
#include <QImage>
#include <QProcessEnvironment>
#include <QRect>
#include <QString>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace oru::bench {

struct FirstFrame {
    double ms = 0;          // from the caller's timer start to the drawing reaching the display
    QRect drawn;            // what that first drawing covered, in screen coordinates
    QRect window;           // the window it was drawn into
    QImage picture;         // the window as it stood just after
    bool oneColour = false; // the window held a single colour then (a bare or cleared window, no view)
};

// A top-level window as the display shows it.
struct TopLevelWindow {
    std::uint32_t id = 0;
    QRect rect;
    bool mapped = false;
};

class PrivateDisplay {
public:
    PrivateDisplay();
    ~PrivateDisplay();
    PrivateDisplay(const PrivateDisplay&) = delete;
    PrivateDisplay& operator=(const PrivateDisplay&) = delete;

    // Empty once the display, the bus and the watcher are up; otherwise what is missing.
    QString problem() const;
    // What a program needs to run on this display: its DISPLAY and session bus, on the xcb platform.
    void addTo(QProcessEnvironment& env) const;
    // Forgets every window and every drawing so far: call before each program starts.
    void reset();
    // The first drawing into a top-level window mapped since reset(), whatever it leaves there (a window
    // cleared to one colour is a frame the person sees too), at most `timeoutMs` from now.
    std::optional<FirstFrame> waitFirstFrame(const QElapsedTimer& since, int timeoutMs);
    // Waits until no window mapped since reset() is still on the screen.
    bool waitWindowsGone(int timeoutMs);
    // Waits until a top-level window created since reset() is as `wanted` says, at most `timeoutMs`.
    std::optional<TopLevelWindow> waitWindow(const std::function<bool(const TopLevelWindow&)>& wanted,
                                             int timeoutMs);
    // What a window manager sends when the person presses a window's close button (WM_DELETE_WINDOW).
    void askToClose(std::uint32_t window);

    // For a program drawing on this display itself, waiting on its own event loop: the watcher's connection,
    // readable when reports came in.
    int descriptor() const;
    // A rectangle drawn (screen coordinates), and when: the display's own time (milliseconds of the
    // system's monotonic clock, as QElapsedTimer::msecsSinceReference, modulo 2^32) as it took the request.
    struct Drawing {
        QRect area;
        std::uint32_t atMs = 0;
    };
    // Without waiting: the drawings whose reports came in since the last call. After `roundTrip` every
    // drawing the display had done when this was called is among them.
    std::vector<Drawing> takeDrawings(bool roundTrip = false);

private:
    struct Impl;
    std::unique_ptr<Impl> d;
};

} // namespace oru::bench
