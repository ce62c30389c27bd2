#pragma once

#include "engine/clock.h"

#include <QAbstractNativeEventFilter>
#include <QObject>
#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <xcb/xcb.h>

namespace oru::host {

// On X a tray says it is there with a MANAGER client message to every client (ICCCM manager selections), and
// any X client can send one. Qt's own tray icon answers each by making its window anew, on the UI thread: a
// burst of thousands holds the window for seconds and grows its memory. Installed on the application, this
// filter holds the announcements of a burst back and lets the last one through once the burst settles, so
// a real tray coming is still heard, once. Our own watch of the selection (XEmbedTrayWatch) reads its own
// connection and is not touched.
class TrayAnnouncements final : public QObject, public QAbstractNativeEventFilter {
public:
    // The quiet after the last announcement of a burst, before that one goes on.
    static constexpr std::chrono::milliseconds kSettle{100};
    // A stream that never goes quiet still lets one through this often.
    static constexpr std::chrono::milliseconds kLongestHold{1000};

    // `again` sends a held announcement once more, with the tray's words, to the application alone (never to
    // every client again); that copy is the one let through.
    using SendAgain = std::function<void(const xcb_client_message_event_t&)>;
    TrayAnnouncements(Clock& clock, SendAgain again, QObject* parent = nullptr);

    // The MANAGER atom and the tray's selection: until they are known every message goes through.
    void setAtoms(std::uint32_t manager, std::uint32_t selection);

    bool nativeEventFilter(const QByteArray& eventType, void* message, qintptr* result) override;

private:
    bool isAnnouncement(const xcb_client_message_event_t& event) const;
    void settled();

    SendAgain m_again;
    Timer m_quiet;
    Clock& m_clock;
    std::optional<xcb_client_message_event_t> m_last;
    qint64 m_burstStart = 0;
    std::uint32_t m_manager = 0;
    std::uint32_t m_selection = 0;
    // Marks the copies we send again; only as many as were sent go through.
    std::uint32_t m_mark;
    int m_sentAgain = 0;
};

} // namespace oru::host
