#include "journey_clock.h"

#include <QCoreApplication>
#include <QTimer>
#include <algorithm>
#include <limits>
#include <vector>

namespace oru::test {

JourneyClock::JourneyClock()
{
    m_elapsed.start();
}

QDateTime JourneyClock::now() const
{
    return QDateTime::currentDateTimeUtc().addMSecs(m_skipped);
}

qint64 JourneyClock::monotonicMs() const
{
    return 1'000'000 + m_elapsed.elapsed() + m_skipped;
}

void JourneyClock::arm(Timer* timer, qint64 intervalMs)
{
    QTimer* backing = backingTimer(timer);
    backing->setSingleShot(true);
    backing->start(int(std::clamp<qint64>(intervalMs, 0, std::numeric_limits<int>::max())));
    m_armed[timer] = Armed{timer, monotonicMs() + std::max<qint64>(0, intervalMs)};
}

void JourneyClock::disarm(Timer* timer)
{
    m_armed.erase(timer);
    backingTimer(timer)->stop();
}

void JourneyClock::skip(std::chrono::milliseconds by)
{
    QCoreApplication::sendPostedEvents();
    m_skipped += by.count();
    const qint64 end = monotonicMs();
    // Earliest first. A timer that fired by itself meanwhile has an idle backing timer and is left alone;
    // one that re-arms while firing is due after the jump, so each fires at most once.
    std::vector<std::pair<qint64, Timer*>> due;
    for (auto it = m_armed.begin(); it != m_armed.end();) {
        Timer* timer = it->second.timer.data();
        if (!timer || !backingTimer(timer)->isActive()) {
            it = m_armed.erase(it);
            continue;
        }
        if (it->second.due <= end)
            due.emplace_back(it->second.due, timer);
        ++it;
    }
    std::sort(due.begin(), due.end());
    for (const auto& [when, timer] : due) {
        const auto it = m_armed.find(timer);
        if (it == m_armed.end() || !it->second.timer || it->second.due != when)
            continue; // gone or re-armed by an earlier firing
        m_armed.erase(it);
        backingTimer(timer)->stop();
        fire(timer);
        QCoreApplication::sendPostedEvents();
        QCoreApplication::processEvents();
    }
}

} // namespace oru::test
