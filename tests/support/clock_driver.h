#pragma once

#include "support/fake_clock.h"

#include <QElapsedTimer>
#include <QTest>
#include <chrono>
#include <functional>

namespace oru::test {

// Moves a fake clock while a test waits for something to happen. Answers come over real sockets in real
// time, so the clock holds still while one is on its way (`inFlight` says so) and moves a step only when
// none is: on a busy machine an answer may take seconds of real time, but never any time on the clock, so
// no time-out or refresh of the product's can overtake it. A server that holds an answer on purpose says
// so (it is not "on its way"); past `holdBudget` of real time the clock moves anyway, so a test whose
// answer never comes fails on its own assertion instead of hanging.
class ClockDriver {
public:
    ClockDriver(FakeClock& clock, std::function<bool()> inFlight)
        : m_clock(clock), m_inFlight(std::move(inFlight))
    {}

    bool drive(const std::function<bool()>& done, std::chrono::milliseconds step, int maxSteps) const
    {
        qint64 heldMs = 0;
        QElapsedTimer held;
        for (int i = 0; i < maxSteps;) {
            held.start();
            if (QTest::qWaitFor(done, 5))
                return true;
            if (heldMs < holdBudget.count() && m_inFlight && m_inFlight()) {
                heldMs += held.elapsed();
                continue;
            }
            m_clock.advance(step);
            ++i;
        }
        return done();
    }

    static constexpr std::chrono::milliseconds holdBudget{60'000};

private:
    FakeClock& m_clock;
    std::function<bool()> m_inFlight;
};

} // namespace oru::test
