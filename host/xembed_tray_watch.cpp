/*
 * Follows the owner of one X selection by polling for replies and events. The constructor
 * connects, sends two atom requests and leaves the rest to the socket notifier, which calls
 * readable whenever data arrives. The selection's atom unlocks the next steps: subscribing to
 * owner changes and asking for the owner, which each later change notice does again. Owner answers
 * go through settle, which decides whether listeners are told, while stop ends the reading for
 * good after a failure.
 */
#include "xembed_tray_watch.h"

#include <QSocketNotifier>
#include <cstdlib>
#include <xcb/xcb.h>
#include <xcb/xcbext.h>
#include <xcb/xfixes.h>

namespace oru::host {

XEmbedTrayWatch::XEmbedTrayWatch(const QByteArray& display, QObject* parent) : QObject(parent)
{
    int screen = 0;
    xcb_connection_t* connection = xcb_connect(display.isEmpty() ? nullptr : display.constData(), &screen);
    // xcb_connect returns a connection object even on failure, and that too has to be released
    // with xcb_disconnect.
    if (xcb_connection_has_error(connection)) {
        xcb_disconnect(connection);
        // Set directly, without a signal, since nobody can be connected to this object during its
        // constructor.
        m_known = true;
        return;
    }
    m_connection = connection;
    xcb_screen_iterator_t roots = xcb_setup_roots_iterator(xcb_get_setup(connection));
    for (int i = 0; i < screen && roots.rem > 0; ++i)
        xcb_screen_next(&roots);
    if (roots.rem == 0) {
        stop();
        m_known = true;
        return;
    }
    m_root = roots.data->root;
    m_atomName = "_NET_SYSTEM_TRAY_S" + QByteArray::number(screen);
    // The extension's answer comes before the atom's, so once the atom is here, using XFixes waits for
    // nothing.
    xcb_prefetch_extension_data(connection, &xcb_xfixes_id);
    // Only the sequence number is kept; readable later polls for the reply by it.
    m_atomRequest =
        xcb_intern_atom(connection, 0, uint16_t(m_atomName.size()), m_atomName.constData()).sequence;
    m_atomPending = true;
    m_managerRequest = xcb_intern_atom(connection, 0, 7, "MANAGER").sequence;
    m_managerPending = true;
    m_notifier =
        std::make_unique<QSocketNotifier>(xcb_get_file_descriptor(connection), QSocketNotifier::Read);
    connect(m_notifier.get(), &QSocketNotifier::activated, this, &XEmbedTrayWatch::readable);
    xcb_flush(connection);
}

XEmbedTrayWatch::~XEmbedTrayWatch()
{
    // The notifier goes before the disconnect closes the descriptor it watches.
    m_notifier.reset();
    if (m_connection)
        xcb_disconnect(m_connection);
}

void XEmbedTrayWatch::askOwner()
{
    // Nobody will poll for the older reply any more, so xcb is told to drop it. After two quick
    // changes only the second request's answer reaches settle.
    if (m_ownerPending)
        xcb_discard_reply(m_connection, m_ownerRequest);
    m_ownerRequest = xcb_get_selection_owner(m_connection, m_atom).sequence;
    m_ownerPending = true;
}

void XEmbedTrayWatch::readable()
{
    xcb_connection_t* c = m_connection;
    if (!c)
        return;
    // Replies and events may already sit in xcb's buffer, where the socket no longer says so: take all
    // there is before going back to the event loop.
    for (bool progress = true; progress;) {
        progress = false;
        void* reply = nullptr;
        xcb_generic_error_t* error = nullptr;
        if (m_atomPending && xcb_poll_for_reply(c, m_atomRequest, &reply, &error)) {
            m_atomPending = false;
            progress = true;
            const auto* atom = static_cast<xcb_intern_atom_reply_t*>(reply);
            m_atom = atom ? atom->atom : XCB_ATOM_NONE;
            std::free(reply);
            std::free(error);
            if (m_atom == XCB_ATOM_NONE) {
                // Without the atom no owner can be asked for, so listeners get a final no before
                // the reading ends.
                settle(false);
                stop();
                return;
            }
            const xcb_query_extension_reply_t* xfixes = xcb_get_extension_data(c, &xcb_xfixes_id);
            // Without XFixes, m_xfixesEvent stays -1, which no masked event type equals, so the
            // owner is asked for just once.
            if (xfixes && xfixes->present) {
                m_xfixesEvent = xfixes->first_event + XCB_XFIXES_SELECTION_NOTIFY;
                // XFixes expects a client to state its version before other requests; the answer
                // itself isn't needed.
                xcb_discard_reply(
                    c,
                    xcb_xfixes_query_version(c, XCB_XFIXES_MAJOR_VERSION, XCB_XFIXES_MINOR_VERSION).sequence);
                xcb_xfixes_select_selection_input(
                    c, m_root, m_atom,
                    XCB_XFIXES_SELECTION_EVENT_MASK_SET_SELECTION_OWNER |
                        XCB_XFIXES_SELECTION_EVENT_MASK_SELECTION_WINDOW_DESTROY |
                        XCB_XFIXES_SELECTION_EVENT_MASK_SELECTION_CLIENT_CLOSE);
            }
            // Asked after subscribing, so no change is lost between the two: an earlier one shows
            // in the reply, a later one brings an event.
            askOwner();
            // The two atoms are handled separately; whichever is stored second finds the other set
            // and emits, so the signal goes out once.
            if (m_manager != XCB_ATOM_NONE)
                emit atomsKnown(m_manager, m_atom);
            reply = nullptr;
            error = nullptr;
        }
        if (m_managerPending && xcb_poll_for_reply(c, m_managerRequest, &reply, &error)) {
            m_managerPending = false;
            progress = true;
            const auto* atom = static_cast<xcb_intern_atom_reply_t*>(reply);
            m_manager = atom ? atom->atom : XCB_ATOM_NONE;
            std::free(reply);
            std::free(error);
            if (m_manager != XCB_ATOM_NONE && m_atom != XCB_ATOM_NONE)
                emit atomsKnown(m_manager, m_atom);
            reply = nullptr;
            error = nullptr;
        }
        if (m_ownerPending && xcb_poll_for_reply(c, m_ownerRequest, &reply, &error)) {
            m_ownerPending = false;
            progress = true;
            const auto* owner = static_cast<xcb_get_selection_owner_reply_t*>(reply);
            const bool owned = owner && owner->owner != XCB_WINDOW_NONE;
            std::free(reply);
            std::free(error);
            settle(owned);
        }
        while (xcb_generic_event_t* event = xcb_poll_for_event(c)) {
            progress = true;
            // The event names the new owner, but only the latest answer counts: ask again rather than
            // order events against replies.
            if ((event->response_type & 0x7f) == m_xfixesEvent)
                askOwner();
            std::free(event);
        }
        // Checked after the buffer is drained, so replies that arrived before the connection broke
        // still count; a lost server then reads as no tray.
        if (xcb_connection_has_error(c)) {
            settle(false);
            stop();
            return;
        }
    }
    // Sends the requests queued in the loop, such as those of askOwner; left in the buffer, they
    // would never get a reply to wake the notifier.
    xcb_flush(c);
}

void XEmbedTrayWatch::sendTo(unsigned window, const xcb_client_message_event_t& event)
{
    if (!m_connection || xcb_connection_has_error(m_connection) || window == XCB_WINDOW_NONE)
        return;
    // Only the type and window are replaced; the data words pass through unchanged, so a mark set
    // in them by the caller survives.
    xcb_client_message_event_t copy = event;
    copy.response_type = XCB_CLIENT_MESSAGE;
    copy.window = window;
    xcb_send_event(m_connection, 0, window, XCB_EVENT_MASK_NO_EVENT, reinterpret_cast<const char*>(&copy));
    xcb_flush(m_connection);
}

void XEmbedTrayWatch::settle(bool owned)
{
    // The first answer is announced even when it is no, which equals the initial m_owned; after
    // that, only a real change is.
    const bool first = !m_known;
    m_known = true;
    if (!first && owned == m_owned)
        return;
    m_owned = owned;
    emit changed(owned);
}

void XEmbedTrayWatch::stop()
{
    // Nothing more is read; the connection closes when we go.
    if (m_notifier)
        m_notifier->setEnabled(false);
    // With the flags cleared, a further readable call would poll for none of these replies.
    m_atomPending = false;
    m_managerPending = false;
    m_ownerPending = false;
}

} // namespace oru::host
