#pragma once

#include <QDateTime>
#include <QObject>
#include <QPointer>
#include <QTimeZone>
#include <chrono>
#include <functional>
#include <memory>
#include <qcoro/qcorotask.h>

class QTimer;

namespace oru {

class Timer;

// The one source of "now", the local time zone and timer ticks. Product code takes a Clock& and never
// reads the system clock or starts a QTimer itself, so tests can move time instead of waiting for it.
class Clock {
public:
    virtual ~Clock() = default;

    virtual QDateTime now() const = 0;      // in UTC
    virtual QTimeZone timeZone() const = 0; // the user's local zone
    virtual qint64 monotonicMs() const = 0; // only differences mean anything

    QDateTime localNow() const { return now().toTimeZone(timeZone()); }

protected:
    friend class Timer;
    virtual void arm(Timer* timer, qint64 intervalMs) = 0;
    virtual void disarm(Timer* timer) = 0;
    static QTimer* backingTimer(Timer* timer);
    static void fire(Timer* timer);
};

// The real clock, backed by QTimer.
class SystemClock final : public Clock {
public:
    QDateTime now() const override;
    QTimeZone timeZone() const override;
    qint64 monotonicMs() const override;

protected:
    void arm(Timer* timer, qint64 intervalMs) override;
    void disarm(Timer* timer) override;
};

// A QTimer-like timer whose ticks come from a Clock.
class Timer : public QObject {
    Q_OBJECT
public:
    explicit Timer(Clock& clock, QObject* parent = nullptr);
    ~Timer() override;

    void setSingleShot(bool singleShot) { m_singleShot = singleShot; }
    bool isSingleShot() const { return m_singleShot; }
    void setInterval(std::chrono::milliseconds interval) { m_intervalMs = interval.count(); }
    qint64 intervalMs() const { return m_intervalMs; }

    void start();
    void start(std::chrono::milliseconds interval);
    void stop();
    bool isActive() const { return m_active; }

    // Runs `fn` once after `delay`, unless `context` is destroyed first.
    static void singleShot(Clock& clock, std::chrono::milliseconds delay, QObject* context,
                           std::function<void()> fn);

signals:
    void timeout();

private:
    friend class Clock;
    void onFired();

    Clock& m_clock;
    QTimer* m_qtimer = nullptr; // only used by SystemClock
    qint64 m_intervalMs = 0;
    bool m_singleShot = false;
    bool m_active = false;
};

// Completes after `delay` on the given clock. When `context` is given and is destroyed first, the task still
// completes (so no coroutine is left hanging) and returns false; otherwise it returns true.
QCoro::Task<bool> delay(Clock& clock, std::chrono::milliseconds delay, QObject* context = nullptr);

} // namespace oru
