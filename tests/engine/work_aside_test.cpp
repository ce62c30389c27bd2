// Work on detached threads is counted for the process's end from before its thread starts until all it holds
// is gone, so an end in between never destroys the statics under it.

#include "engine/work_aside.h"

#include <QTest>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <gtest/gtest.h>
#include <memory>
#include <mutex>
#include <vector>

namespace oru {
namespace {

struct Gate {
    std::mutex mutex;
    std::condition_variable changed;
    bool open = false;
    std::atomic<bool> entered = false;
    std::atomic<int> countWhileDestroyed = -1;
};

// Records the count as the work's last holding goes.
struct Holding {
    std::shared_ptr<Gate> gate;
    ~Holding()
    {
        if (gate)
            gate->countWhileDestroyed = work_aside::running();
    }
};

TEST(WorkAside, IsCountedFromBeforeItsThreadStartsUntilWhatItHoldsIsGone)
{
    auto gate = std::make_shared<Gate>();
    const int before = work_aside::running();
    runAside([gate, holding = std::make_shared<Holding>(Holding{gate})] {
        gate->entered = true;
        std::unique_lock lock(gate->mutex);
        // Bounded, so a count that waits is seen failing rather than hanging the run.
        gate->changed.wait_for(lock, std::chrono::seconds(30), [&] { return gate->open; });
    });
    EXPECT_EQ(work_aside::running(), before + 1) << "counted before it ran";
    ASSERT_TRUE(QTest::qWaitFor([&] { return gate->entered.load(); }, 30000));
    EXPECT_EQ(work_aside::running(), before + 1);
    {
        const std::lock_guard lock(gate->mutex);
        gate->open = true;
    }
    gate->changed.notify_all();
    ASSERT_TRUE(QTest::qWaitFor([&] { return work_aside::running() == before; }, 30000));
    EXPECT_EQ(gate->countWhileDestroyed.load(), before + 1) << "uncounted before what it held was gone";
}

// The process may end while work aside runs: it ends without pulling the statics out from under it.
TEST(WorkAside, TheProcessEndsCleanlyWhileWorkAsideRuns)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            // A static the work reads all along, as a reader reads its tables: destroyed under it, the read
            // is of freed memory.
            static const std::vector<int> table(4096, 1);
            auto started = std::make_shared<std::atomic<bool>>(false);
            runAside([started] {
                const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(30);
                std::atomic<long> sum = 0;
                while (std::chrono::steady_clock::now() < giveUp) {
                    for (const int value : table)
                        sum += value;
                    *started = true;
                }
            });
            if (!QTest::qWaitFor([&] { return started->load(); }, 10000))
                std::exit(2);
            endProcess(0);
        },
        ::testing::ExitedWithCode(0), "");
}

} // namespace
} // namespace oru
