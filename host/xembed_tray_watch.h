#pragma once

#include <QByteArray>
#include <QObject>
#include <memory>

struct xcb_connection_t;
struct xcb_client_message_event_t;
class QSocketNotifier;

namespace oru::host {

// The older kind of tray on X: whoever owns the selection _NET_SYSTEM_TRAY_S<screen> hosts items. Watched on
// a connection of its own, driven by its socket: every request is sent without waiting for its reply, so a
// busy X server never holds the UI thread, and the owner coming and going is told by the server (XFixes).
class XEmbedTrayWatch final : public QObject {
    Q_OBJECT
public:
    // `display` as in DISPLAY; a display that can't be reached is watched as one without a tray.
    explicit XEmbedTrayWatch(const QByteArray& display, QObject* parent = nullptr);
    ~XEmbedTrayWatch() override;

    // Whether the server has said who owns the selection yet.
    bool isKnown() const { return m_known; }
    bool isOwned() const { return m_owned; }

    // Sends `event` to `window` with no event mask: only the client that made the window hears it.
    void sendTo(unsigned window, const xcb_client_message_event_t& event);

signals:
    // The first answer, and every change after it.
    void changed(bool owned);
    // The atoms of a tray's announcement (MANAGER) and of the selection, once the server named both.
    void atomsKnown(unsigned manager, unsigned selection);

private:
    void readable();
    void askOwner();
    void settle(bool owned);
    void stop();

    xcb_connection_t* m_connection = nullptr;
    std::unique_ptr<QSocketNotifier> m_notifier;
    QByteArray m_atomName;
    unsigned m_root = 0;
    unsigned m_atom = 0;
    unsigned m_atomRequest = 0;
    unsigned m_manager = 0;
    unsigned m_managerRequest = 0;
    bool m_managerPending = false;
    // The latest owner request; an older one's reply is dropped.
    unsigned m_ownerRequest = 0;
    bool m_atomPending = false;
    bool m_ownerPending = false;
    int m_xfixesEvent = -1;
    bool m_known = false;
    bool m_owned = false;
};

} // namespace oru::host
