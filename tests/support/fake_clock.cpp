/*
 * Keeps armed timers in a map sorted by due time; advance() jumps from one due time to the next,
 * running posted events between firings, and ends exactly at the requested time.
 */
#include "fake_clock.h"

#include <QCoreApplication>

namespace oru::test {

FakeClock::FakeClock(QDateTime start, QTimeZone zone) : m_now(start.toUTC()), m_zone(std::move(zone)) {}

void FakeClock::arm(Timer* timer, qint64 intervalMs)
{
    disarm(timer);
    // The sequence number fires timers with equal due times in arming order.
    m_due.emplace(std::make_pair(m_monotonic + std::max<qint64>(0, intervalMs), ++m_sequence), timer);
}

void FakeClock::disarm(Timer* timer)
{
    for (auto it = m_due.begin(); it != m_due.end(); ++it) {
        if (it->second == timer) {
            m_due.erase(it);
            return;
        }
    }
}

void FakeClock::advance(std::chrono::milliseconds by)
{
    const qint64 end = m_monotonic + by.count();
    QCoreApplication::sendPostedEvents();
    while (!m_due.empty() && m_due.begin()->first.first <= end) {
        auto first = m_due.begin();
        const qint64 due = first->first.first;
        Timer* timer = first->second;
        // Erased before firing, so its handler can arm it again: re-armed for 30 ms each time,
        // advance(100) fires it at 30, 60 and 90.
        m_due.erase(first);
        m_now = m_now.addMSecs(due - m_monotonic);
        m_monotonic = due;
        fire(timer);
        QCoreApplication::sendPostedEvents();
        QCoreApplication::processEvents();
    }
    m_now = m_now.addMSecs(end - m_monotonic);
    m_monotonic = end;
    QCoreApplication::sendPostedEvents();
}

} // namespace oru::test
