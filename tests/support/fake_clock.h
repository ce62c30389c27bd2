#pragma once

#include "engine/clock.h"

#include <map>

namespace oru::test {

// A clock that only moves when the test says so. Timers armed on it fire during advance(), in the order
// they fall due, each with "now" set to its due time.
class FakeClock final : public Clock {
public:
    explicit FakeClock(QDateTime start = QDateTime(QDate(2026, 3, 14), QTime(9, 30), Qt::UTC),
                       QTimeZone zone = QTimeZone::utc());

    QDateTime now() const override { return m_now; }
    QTimeZone timeZone() const override { return m_zone; }
    qint64 monotonicMs() const override { return m_monotonic; }

    void setNow(const QDateTime& now) { m_now = now.toUTC(); }
    void setTimeZone(const QTimeZone& zone) { m_zone = zone; }

    // Moves time forward, firing every timer that falls due on the way; posted events (queued calls,
    // coroutine resumptions) are handled after each firing.
    void advance(std::chrono::milliseconds by);
    size_t armedTimers() const { return m_due.size(); }

protected:
    void arm(Timer* timer, qint64 intervalMs) override;
    void disarm(Timer* timer) override;

private:
    QDateTime m_now;
    QTimeZone m_zone;
    qint64 m_monotonic = 1'000'000;
    qint64 m_sequence = 0;
    // due time, arming order -> timer
    std::map<std::pair<qint64, qint64>, Timer*> m_due;
};

} // namespace oru::test
