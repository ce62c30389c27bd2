/*
 * Turns clock ticks into Timer signals: start() hands the timer to its Clock through arm(), and
 * the tick comes back through onFired(), which emits timeout(). SystemClock does this with one
 * lazily made QTimer per Timer, kept single-shot, so a repeat is armed anew on each tick. delay()
 * wraps such a Timer in a coroutine.
 */
#include "clock.h"

#include <QElapsedTimer>
#include <QTimer>
#include <qcoro/qcorosignal.h>

namespace oru {

QTimer* Clock::backingTimer(Timer* timer)
{
    // Parented to the Timer, so it is deleted with it.
    if (!timer->m_qtimer) {
        timer->m_qtimer = new QTimer(timer);
        timer->m_qtimer->setTimerType(Qt::PreciseTimer);
        QObject::connect(timer->m_qtimer, &QTimer::timeout, timer, &Timer::onFired);
    }
    return timer->m_qtimer;
}

void Clock::fire(Timer* timer)
{
    timer->onFired();
}

QDateTime SystemClock::now() const
{
    return QDateTime::currentDateTimeUtc();
}

QTimeZone SystemClock::timeZone() const
{
    return QTimeZone::systemTimeZone();
}

qint64 SystemClock::monotonicMs() const
{
    QElapsedTimer t;
    t.start();
    return t.msecsSinceReference();
}

void SystemClock::arm(Timer* timer, qint64 intervalMs)
{
    QTimer* q = backingTimer(timer);
    q->setSingleShot(true); // Timer re-arms itself for repeats
    // Clamped before the cast so it cannot wrap: -5 becomes 0, 3000000000 becomes 2147483647.
    q->start(static_cast<int>(std::clamp<qint64>(intervalMs, 0, std::numeric_limits<int>::max())));
}

void SystemClock::disarm(Timer* timer)
{
    if (QTimer* q = backingTimer(timer))
        q->stop();
}

Timer::Timer(Clock& clock, QObject* parent) : QObject(parent), m_clock(clock) {}

Timer::~Timer()
{
    if (m_active)
        m_clock.disarm(this);
}

void Timer::start()
{
    if (m_active)
        m_clock.disarm(this);
    m_active = true;
    m_clock.arm(this, m_intervalMs);
}

void Timer::start(std::chrono::milliseconds interval)
{
    m_intervalMs = interval.count();
    start();
}

void Timer::stop()
{
    if (!m_active)
        return;
    m_active = false;
    m_clock.disarm(this);
}

void Timer::onFired()
{
    if (!m_active)
        return;
    // Settled before the signal, so a slot that calls stop() or start() has the last word.
    if (m_singleShot)
        m_active = false;
    else
        m_clock.arm(this, m_intervalMs);
    emit timeout();
}

void Timer::singleShot(Clock& clock, std::chrono::milliseconds delay, QObject* context,
                       std::function<void()> fn)
{
    // As a child of the context it dies with it, and fn then never runs.
    auto* timer = new Timer(clock, context);
    timer->setSingleShot(true);
    QObject::connect(timer, &Timer::timeout, timer, [timer, fn = std::move(fn)] {
        timer->deleteLater();
        fn();
    });
    timer->start(delay);
}

QCoro::Task<bool> delay(Clock& clock, std::chrono::milliseconds delay, QObject* context)
{
    // The timer is not a child of the context: it must outlive it to wake this task.
    auto timer = std::make_unique<Timer>(clock);
    timer->setSingleShot(true);
    if (context) {
        // Wakes the task early; by then guard already reads null.
        QObject::connect(context, &QObject::destroyed, timer.get(), [t = timer.get()] {
            t->stop();
            emit t->timeout();
        });
    }
    QPointer<QObject> guard(context);
    // A null guard alone cannot tell a destroyed context from none given.
    const bool hadContext = context != nullptr;
    timer->start(delay);
    co_await qCoro(timer.get(), &Timer::timeout);
    co_return !hadContext || !guard.isNull();
}

} // namespace oru
