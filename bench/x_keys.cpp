/*
 * Types on an X display by faking key events through the XTest extension. A keysym is looked up in
 * the server's keyboard mapping to get a key and its Shift state, and the press and release are
 * then queued and pushed out by a round trip. Keys go to whichever window has the focus, so
 * focus() comes before press() or type().
 */
#include "x_keys.h"

#include <algorithm>
#include <cstdlib>
#include <optional>
#include <utility>
#include <xcb/xcb.h>
#include <xcb/xtest.h>

namespace oru::bench {

namespace {

constexpr std::uint32_t kShiftL = 0xffe1;

// The key that gives `keysym`, and whether Shift must be held for it.
std::optional<std::pair<xcb_keycode_t, bool>> keyFor(xcb_connection_t* connection, std::uint32_t keysym)
{
    const xcb_setup_t* setup = xcb_get_setup(connection);
    // Keycodes lie between 8 and 255, so the count is at most 248 and fits the 8-bit argument.
    const int count = setup->max_keycode - setup->min_keycode + 1;
    xcb_get_keyboard_mapping_reply_t* reply = xcb_get_keyboard_mapping_reply(
        connection, xcb_get_keyboard_mapping(connection, setup->min_keycode, uint8_t(count)), nullptr);
    if (!reply)
        return std::nullopt;
    const xcb_keysym_t* symbols = xcb_get_keyboard_mapping_keysyms(reply);
    const int perKey = reply->keysyms_per_keycode;
    std::optional<std::pair<xcb_keycode_t, bool>> found;
    // Unshifted first: a key that gives it plainly beats one that needs Shift.
    for (int column = 0; column < std::min(perKey, 2) && !found; ++column) {
        for (int key = 0; key < count; ++key) {
            // One row of perKey symbols for each key: with 7 per key, row 30 and column 1 is entry
            // 211, and with a lowest keycode of 8 that is key 38 with Shift.
            if (symbols[key * perKey + column] == keysym) {
                found = std::pair{xcb_keycode_t(setup->min_keycode + key), column == 1};
                break;
            }
        }
    }
    std::free(reply);
    return found;
}

// Only queues the event; the round trip at the end of press() sends it.
void fake(xcb_connection_t* connection, uint8_t type, xcb_keycode_t key)
{
    xcb_test_fake_input(connection, type, key, XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
}

} // namespace

XKeyboard::XKeyboard(const QString& display)
{
    m_connection = xcb_connect(display.toLocal8Bit().constData(), nullptr);
    if (xcb_connection_has_error(m_connection)) {
        m_problem = QStringLiteral("could not connect to the display");
        return;
    }
    const xcb_query_extension_reply_t* extension = xcb_get_extension_data(m_connection, &xcb_test_id);
    if (!extension || !extension->present)
        m_problem = QStringLiteral("the display has no XTest extension");
}

XKeyboard::~XKeyboard()
{
    if (m_connection)
        xcb_disconnect(m_connection);
}

QString XKeyboard::problem() const
{
    return m_problem;
}

// The X server refuses focus for a window that is not viewable, so wait until it is mapped. The
// round trip makes sure the request was processed before returning.
void XKeyboard::focus(std::uint32_t window)
{
    if (!m_problem.isEmpty())
        return;
    xcb_set_input_focus(m_connection, XCB_INPUT_FOCUS_POINTER_ROOT, window, XCB_CURRENT_TIME);
    std::free(xcb_get_input_focus_reply(m_connection, xcb_get_input_focus(m_connection), nullptr));
}

bool XKeyboard::press(std::uint32_t keysym)
{
    if (!m_problem.isEmpty())
        return false;
    const auto key = keyFor(m_connection, keysym);
    const auto shift = keyFor(m_connection, kShiftL);
    // A missing Shift key matters only when the symbol needs it.
    if (!key || (key->second && !shift))
        return false;
    if (key->second)
        fake(m_connection, XCB_KEY_PRESS, shift->first);
    fake(m_connection, XCB_KEY_PRESS, key->first);
    fake(m_connection, XCB_KEY_RELEASE, key->first);
    if (key->second)
        fake(m_connection, XCB_KEY_RELEASE, shift->first);
    // A round trip: the server has taken the keys when it answers.
    std::free(xcb_get_input_focus_reply(m_connection, xcb_get_input_focus(m_connection), nullptr));
    return true;
}

// Stops at the first character it cannot type, with the earlier ones already sent: "a\nb" types
// the a and returns false. Empty text gives true.
bool XKeyboard::type(const QString& text)
{
    for (const QChar c : text) {
        // Printable ASCII has the same keysym as its code.
        if (c.unicode() < 0x20 || c.unicode() > 0x7e || !press(c.unicode()))
            return false;
    }
    return true;
}

} // namespace oru::bench
