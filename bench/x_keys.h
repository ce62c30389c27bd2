#pragma once

// A person's keyboard on a display, through the XTest extension: the keys reach whichever window has the
// input focus, as real key presses do.

#include <QString>
#include <cstdint>

struct xcb_connection_t;

namespace oru::bench {

class XKeyboard {
public:
    // `display` as in DISPLAY, e.g. ":5".
    explicit XKeyboard(const QString& display);
    ~XKeyboard();
    XKeyboard(const XKeyboard&) = delete;
    XKeyboard& operator=(const XKeyboard&) = delete;

    // Empty once connected with XTest there; otherwise what is missing.
    QString problem() const;
    // Gives `window` the input focus, as a window manager does for the window a person clicks into.
    void focus(std::uint32_t window);
    // Presses and releases the keys of `text` (printable ASCII), shifted where the keyboard needs it, then
    // waits until the server has taken them all. False when a character has no key.
    bool type(const QString& text);
    // The same for one key by its keysym (e.g. 0xff0d, Return).
    bool press(std::uint32_t keysym);

private:
    xcb_connection_t* m_connection = nullptr;
    QString m_problem;
};

} // namespace oru::bench
