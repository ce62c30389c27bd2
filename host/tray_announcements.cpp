#include "tray_announcements.h"

#include <QRandomGenerator>

namespace oru::host {

namespace {

// The last of the message's words is the manager selection's own data, which a system tray leaves empty:
// ours carries the mark there.
constexpr int kMarkWord = 4;

} // namespace

TrayAnnouncements::TrayAnnouncements(Clock& clock, SendAgain again, QObject* parent)
    : QObject(parent), m_again(std::move(again)), m_quiet(clock), m_clock(clock),
      m_mark(QRandomGenerator::system()->generate() | 1u)
{
    m_quiet.setSingleShot(true);
    m_quiet.setInterval(kSettle);
    connect(&m_quiet, &Timer::timeout, this, &TrayAnnouncements::settled);
}

void TrayAnnouncements::setAtoms(std::uint32_t manager, std::uint32_t selection)
{
    m_manager = manager;
    m_selection = selection;
}

bool TrayAnnouncements::isAnnouncement(const xcb_client_message_event_t& event) const
{
    return m_manager != 0 && event.format == 32 && event.type == m_manager &&
           event.data.data32[1] == m_selection;
}

bool TrayAnnouncements::nativeEventFilter(const QByteArray& eventType, void* message, qintptr*)
{
    if (eventType != "xcb_generic_event_t" || !message)
        return false;
    const auto* generic = static_cast<const xcb_generic_event_t*>(message);
    if ((generic->response_type & 0x7f) != XCB_CLIENT_MESSAGE)
        return false;
    const auto* event = static_cast<const xcb_client_message_event_t*>(message);
    if (!isAnnouncement(*event))
        return false;
    if (m_sentAgain > 0 && event->data.data32[kMarkWord] == m_mark) {
        --m_sentAgain;
        return false; // the burst's last, sent again by us: Qt's tray hears it
    }
    m_last = *event;
    const qint64 now = m_clock.monotonicMs();
    if (!m_quiet.isActive()) {
        m_burstStart = now;
        m_quiet.start();
    } else if (now - m_burstStart < kLongestHold.count()) {
        m_quiet.start(); // still the same burst: wait for it to settle
    }
    return true;
}

void TrayAnnouncements::settled()
{
    if (!m_last)
        return;
    xcb_client_message_event_t again = *m_last;
    m_last.reset();
    again.data.data32[kMarkWord] = m_mark;
    ++m_sentAgain;
    if (m_again)
        m_again(again);
}

} // namespace oru::host
