#pragma once

#include "support/fake_clock.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTest>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <qcoro/qcorotask.h>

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

    // Waits, without moving the clock, until nothing is on its way and the callers its end resumed have run
    // on: the point after which work that should not happen would be under way. False past `holdBudget`.
    bool landed() const
    {
        return QTest::qWaitFor(
            [&] {
                if (m_inFlight())
                    return false;
                QCoreApplication::sendPostedEvents(); // an end resumes its caller on a later turn
                return !m_inFlight();
            },
            int(holdBudget.count()));
    }

    // Starts `task` and drives the clock until it ends: its result, or nothing when it did not end.
    template <typename T>
    std::optional<T> run(QCoro::Task<T>&& task, std::chrono::milliseconds step, int maxSteps) const
    {
        auto out = std::make_shared<std::optional<T>>();
        auto finished = std::make_shared<bool>(false);
        [](QCoro::Task<T> t, std::shared_ptr<std::optional<T>> o, std::shared_ptr<bool> f) -> QCoro::Task<> {
            *o = co_await std::move(t);
            *f = true;
        }(std::move(task), out, finished);
        if (!drive([&] { return *finished; }, step, maxSteps))
            return std::nullopt;
        return *out;
    }
    bool run(QCoro::Task<>&& task, std::chrono::milliseconds step, int maxSteps) const
    {
        auto finished = std::make_shared<bool>(false);
        [](QCoro::Task<> t, std::shared_ptr<bool> f) -> QCoro::Task<> {
            co_await std::move(t);
            *f = true;
        }(std::move(task), finished);
        return drive([&] { return *finished; }, step, maxSteps);
    }

    static constexpr std::chrono::milliseconds holdBudget{60'000};

private:
    FakeClock& m_clock;
    std::function<bool()> m_inFlight;
};

} // namespace oru::test
