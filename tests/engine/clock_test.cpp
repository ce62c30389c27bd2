/*
 * Checks timers and delays on a clock the test moves by hand, then the scaling of the timing
 * constants. With the fake clock, advance() runs the handlers that fall due before it returns, so
 * those timer tests need no event loop. The lost-context delay and the SystemClock test wait on
 * the real loop, for 5000 ms at most.
 */
#include "engine/clock.h"
#include "engine/timings.h"
#include "support/fake_clock.h"
#include "support/test_env.h"

#include <gtest/gtest.h>

using namespace std::chrono_literals;

namespace {

TEST(FakeClockTimers, FireInDueOrderWithNowAtTheirDueTime)
{
    oru::test::FakeClock clock;
    const QDateTime start = clock.now();
    std::vector<std::pair<QString, qint64>> fired;
    oru::Timer a(clock), b(clock);
    a.setSingleShot(true);
    b.setSingleShot(true);
    QObject::connect(&a, &oru::Timer::timeout, [&] { fired.push_back({"a", start.msecsTo(clock.now())}); });
    QObject::connect(&b, &oru::Timer::timeout, [&] { fired.push_back({"b", start.msecsTo(clock.now())}); });
    a.start(300ms);
    b.start(100ms);
    // The step to 250 ms passes only b's due time. The next one ends at 350 ms, yet a must see 300
    // ms in its handler, so the clock has to stop at each due time on the way.
    clock.advance(250ms);
    ASSERT_EQ(fired.size(), 1u);
    EXPECT_EQ(fired[0], std::make_pair(QString("b"), qint64(100)));
    clock.advance(100ms);
    ASSERT_EQ(fired.size(), 2u);
    EXPECT_EQ(fired[1], std::make_pair(QString("a"), qint64(300)));
    EXPECT_EQ(start.msecsTo(clock.now()), 350);
}

TEST(FakeClockTimers, RepeatingTimerFiresEachIntervalUntilStopped)
{
    oru::test::FakeClock clock;
    oru::Timer t(clock);
    t.setInterval(600ms);
    int ticks = 0;
    QObject::connect(&t, &oru::Timer::timeout, [&] {
        // Stopping inside the handler must take effect within the same advance: 10 s has room for
        // 16 intervals of 600 ms, but the count must stay at 3.
        if (++ticks == 3)
            t.stop();
    });
    t.start();
    clock.advance(10s);
    EXPECT_EQ(ticks, 3);
    EXPECT_FALSE(t.isActive());
    EXPECT_EQ(clock.armedTimers(), 0u);
}

TEST(FakeClockTimers, DestroyedTimerNeverFires)
{
    oru::test::FakeClock clock;
    bool fired = false;
    {
        oru::Timer t(clock);
        QObject::connect(&t, &oru::Timer::timeout, [&] { fired = true; });
        t.start(1s);
    }
    clock.advance(2s);
    EXPECT_FALSE(fired);
}

TEST(Delay, CompletesWhenTheClockPassesAndReportsALostContext)
{
    oru::test::FakeClock clock;
    auto done = std::make_shared<std::optional<bool>>();
    // The lambda captures nothing, since the closure is gone after this statement while the
    // coroutine is still suspended. Parameters are kept in the coroutine's frame, and the shared
    // pointer keeps the result alive for both sides.
    [](oru::Clock& c, std::shared_ptr<std::optional<bool>> out) -> QCoro::Task<> {
        *out = co_await oru::delay(c, 5s);
    }(clock, done);
    clock.advance(4s);
    EXPECT_FALSE(done->has_value());
    clock.advance(1s);
    ASSERT_TRUE(done->has_value());
    EXPECT_TRUE(**done);

    auto* context = new QObject;
    auto lost = std::make_shared<std::optional<bool>>();
    [](oru::Clock& c, QObject* ctx, std::shared_ptr<std::optional<bool>> out) -> QCoro::Task<> {
        *out = co_await oru::delay(c, 5s, ctx);
    }(clock, context, lost);
    delete context;
    // The fake clock stands still from here, so only the deleted context can end the wait.
    ASSERT_TRUE(QTest::qWaitFor([&] { return lost->has_value(); }, 5000))
        << "a delay whose context died must not hang";
    EXPECT_FALSE(**lost);
}

TEST(SystemClockTimers, SingleShotRunsOnTheRealEventLoop)
{
    oru::SystemClock clock;
    bool fired = false;
    QObject context;
    oru::Timer::singleShot(clock, 1ms, &context, [&] { fired = true; });
    EXPECT_TRUE(QTest::qWaitFor([&] { return fired; }, 5000));
}

TEST(Timings, ShrinkingDividesEveryFieldAndKeepsThemPositive)
{
    const oru::Timings normal;
    const oru::Timings fast = normal.shrunk(1000);
    // The divisor is 1000, so 300 s becomes 300 ms.
    EXPECT_EQ(fast.idleLockAfter, 300ms);
    EXPECT_EQ(fast.readinessProbeInterval, 1ms);
    EXPECT_EQ(fast.updateQuitHold, 40ms);
}

TEST(Timings, ShrinkingReachesTheLastDurationAndLeavesTheAnswerLimitsAlone)
{
    const oru::Timings normal;
    const oru::Timings fast = normal.shrunk(1000);
    EXPECT_EQ(fast.secureCopyDefaultTtl, 30ms);
    // These are byte limits, not durations, so shrinking must leave them unchanged.
    EXPECT_EQ(fast.answerLimits.headBytes, normal.answerLimits.headBytes);
    EXPECT_EQ(fast.answerLimits.jsonBodyBytes, normal.answerLimits.jsonBodyBytes);
    EXPECT_EQ(fast.answerLimits.byteBodyBytes, normal.answerLimits.byteBodyBytes);
    EXPECT_EQ(fast.answerLimits.imageBodyBytes, normal.answerLimits.imageBodyBytes);
}

} // namespace
