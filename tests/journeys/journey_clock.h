#pragma once

#include "engine/clock.h"

#include <QElapsedTimer>
#include <QPointer>
#include <chrono>
#include <map>

namespace oru::test {

// Real time, so the stand-in process and the sockets run as they do for a person, plus jumps: skip()
// moves "now" forward at once and fires every timer that fell due on the way, once. A journey reaches
// the idle lock this way instead of waiting five minutes.
class JourneyClock final : public Clock {
public:
    JourneyClock();

    QDateTime now() const override;
    QTimeZone timeZone() const override { return QTimeZone::systemTimeZone(); }
    qint64 monotonicMs() const override;

    void skip(std::chrono::milliseconds by);

protected:
    void arm(Timer* timer, qint64 intervalMs) override;
    void disarm(Timer* timer) override;

private:
    struct Armed {
        QPointer<Timer> timer;
        qint64 due = 0;
    };
    QElapsedTimer m_elapsed;
    qint64 m_skipped = 0;
    std::map<Timer*, Armed> m_armed;
};

} // namespace oru::test
