/*
 * Tests how coroutine waits end: with an answer, a failure, a cancel, or the loss of the owner
 * they ran for. A OneShot is copied into a coroutine and kept by the test, and answering or
 * cancelling the test's copy resumes the waiter before the call returns, so no event loop is
 * needed. Trace, Outcome and Log record what ran, how it ended and what was logged. The queue
 * tests use the same shots to hold each job open until the test lets it go.
 */
#include "engine/lifetime.h"
#include "engine/one_shot.h"
#include "engine/task_queue.h"
#include "support/test_env.h"

#include <QCoreApplication>
#include <QObject>
#include <functional>
#include <gtest/gtest.h>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

using oru::LifeFlag;
using oru::OneShot;
using oru::Owner;
using oru::WaitCancelled;

// Collects the log lines of one test (tests run on one thread).
class Log {
public:
    Log()
    {
        // Qt's message handler is a plain function with no user data, so the active Log is reached
        // through a static pointer. While that pointer is null, handle() drops the message. There
        // is one pointer, so only one Log may be active at a time.
        m_previous = qInstallMessageHandler(&Log::handle);
        current() = this;
    }
    ~Log()
    {
        qInstallMessageHandler(m_previous);
        current() = nullptr;
    }
    QStringList lines;

private:
    static Log*& current()
    {
        static Log* log = nullptr;
        return log;
    }
    static void handle(QtMsgType, const QMessageLogContext&, const QString& message)
    {
        if (current())
            current()->lines << message;
    }
    QtMessageHandler m_previous = nullptr;
};

// What a waiting coroutine did: every step it reached, and whether its locals were destroyed.
struct Trace {
    std::vector<std::string> steps;
    int localsDestroyed = 0;
};

// Sits in a coroutine's frame and counts its own destruction, which tells an unwound waiter from
// one left suspended.
struct Local {
    Trace* trace;
    ~Local() { ++trace->localsDestroyed; }
};

// Waits on a shot the way product code does; records how the wait ended.
QCoro::Task<> waitOn(OneShot<int> shot, Trace& trace)
{
    Local local{&trace};
    try {
        auto waiting = shot.awaiter();
        const int value = co_await waiting;
        trace.steps.push_back("answered " + std::to_string(value));
    } catch (const std::exception&) {
        // A cancel must not land here: it has to get past a handler for std::exception, or code
        // like this would treat it as an error.
        trace.steps.push_back("taken for a failure");
    }
}

// Runs `task` nobody else awaits and records whether it ended, was cancelled, or failed.
template <typename T> void observe(QCoro::Task<T> task, Trace& trace)
{
    // The task and the trace are parameters, not captures, because the closure dies at the end of
    // this statement while the coroutine may still be waiting. The trace is held by reference, so
    // it must outlive the wait.
    [](QCoro::Task<T> t, Trace& tr) -> QCoro::Task<> {
        try {
            co_await std::move(t);
            tr.steps.push_back("ended");
        } catch (const WaitCancelled&) {
            tr.steps.push_back("cancelled");
        } catch (const std::exception& e) {
            tr.steps.push_back(std::string("failed: ") + e.what());
        }
    }(std::move(task), trace);
}

// --- the one-shot awaiter ----------------------------------------------------------------------------------

TEST(OneShot, AnAnswerReachesTheWaiterWhetherItCameBeforeOrAfterTheAwait)
{
    for (const bool early : {true, false}) {
        OneShot<int> shot;
        Trace trace;
        if (early)
            shot.answer(7);
        observe(waitOn(shot, trace), trace);
        if (!early) {
            // The coroutine has already run up to its await, so the shot has a waiter, and
            // answer() resumes it before returning.
            EXPECT_TRUE(shot.waiting());
            shot.answer(7);
        }
        EXPECT_EQ(trace.steps, (std::vector<std::string>{"answered 7", "ended"})) << "early " << early;
        EXPECT_FALSE(shot.answer(8)) << "the first answer counts";
        EXPECT_FALSE(shot.cancel());
    }
}

TEST(OneShot, ACancelNeverRunsTheWaitersCodeAndIsNoFailure)
{
    for (const bool early : {true, false}) {
        OneShot<int> shot;
        Trace trace;
        if (early)
            shot.cancel();
        observe(waitOn(shot, trace), trace);
        if (!early)
            shot.cancel();
        // Neither "answered" nor "taken for a failure": the waiter is unwound, its locals destroyed.
        EXPECT_EQ(trace.steps, (std::vector<std::string>{"cancelled"})) << "early " << early;
        EXPECT_EQ(trace.localsDestroyed, 1);
        EXPECT_FALSE(shot.answer(1)) << "an answer after the cancel goes nowhere";
        EXPECT_TRUE(shot.cancelled());
    }
}

TEST(OneShot, ACancelledDetachedTaskLogsNothing)
{
    Log log;
    OneShot<int> shot;
    Trace trace;
    // Nobody awaits this task, so a cancel treated as an ordinary failure would show up as a log
    // line.
    oru::detach(waitOn(shot, trace), "test");
    shot.cancel();
    EXPECT_EQ(trace.localsDestroyed, 1);
    EXPECT_TRUE(log.lines.isEmpty()) << log.lines.join('\n').toStdString();
}

// A catch-all written the house way: a failure is kept for the caller, a cancel unwinds past it.
TEST(CaughtFailure, KeepsAFailureAndLetsACancelThrough)
{
    struct Outcome {
        bool pastTheCatch = false;
        bool cancelled = false;
        std::string failure;
    };
    const auto guarded = [](OneShot<int> shot, std::shared_ptr<Outcome> out) -> QCoro::Task<> {
        std::exception_ptr failed;
        try {
            auto waiting = shot.awaiter();
            const int answer = co_await waiting;
            if (answer < 0)
                throw std::runtime_error("refused");
        } catch (...) {
            // For the "refused" error this returns an exception to keep, and the code after the
            // handler runs. For a cancel it does not return: the exception goes on to the caller,
            // so pastTheCatch stays false.
            failed = oru::caughtFailure();
        }
        out->pastTheCatch = true;
        if (failed) {
            try {
                std::rethrow_exception(failed);
            } catch (const std::exception& e) {
                out->failure = e.what();
            }
        }
    };
    const auto observed = [](QCoro::Task<> task, std::shared_ptr<Outcome> out) -> QCoro::Task<> {
        try {
            co_await std::move(task);
        } catch (const WaitCancelled&) {
            out->cancelled = true;
        }
    };
    struct Case {
        const char* what;
        std::function<void(const OneShot<int>&)> end;
        bool pastTheCatch;
        bool cancelled;
        std::string failure;
    };
    const Case cases[] = {
        {"answer", [](const OneShot<int>& s) { s.answer(1); }, true, false, ""},
        {"failure", [](const OneShot<int>& s) { s.answer(-1); }, true, false, "refused"},
        {"cancel", [](const OneShot<int>& s) { s.cancel(); }, false, true, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        OneShot<int> shot;
        auto out = std::make_shared<Outcome>();
        observed(guarded(shot, out), out);
        c.end(shot);
        EXPECT_EQ(out->pastTheCatch, c.pastTheCatch);
        EXPECT_EQ(out->cancelled, c.cancelled);
        EXPECT_EQ(out->failure, c.failure);
    }
}

// --- owners ------------------------------------------------------------------------------------------------

TEST(LifeFlag, EveryTokenSeesTheEndAndOutlivesTheFlag)
{
    auto flag = std::make_unique<LifeFlag>();
    const Owner owner(*flag);
    const auto token = flag->token();
    EXPECT_TRUE(owner.alive());
    EXPECT_TRUE(*token);
    flag->end();
    EXPECT_FALSE(owner);
    EXPECT_FALSE(*token);

    auto second = std::make_unique<LifeFlag>();
    const Owner other(*second);
    // The owner is read after the flag is destroyed, so it must not depend on the flag object
    // itself still being there.
    second.reset();
    EXPECT_FALSE(other) << "destroying the flag ends it too";
}

TEST(Owner, AQObjectOwnerEndsWithTheObject)
{
    auto object = std::make_unique<QObject>();
    const Owner owner(object.get());
    EXPECT_TRUE(owner);
    object.reset();
    EXPECT_FALSE(owner);
    EXPECT_FALSE(Owner(static_cast<QObject*>(nullptr))) << "no object: nobody to run for";
}

// An owner of each kind, ended by the test.
struct OwnerCase {
    const char* name;
    bool qobject;
};

class Owners : public ::testing::TestWithParam<OwnerCase> {
protected:
    // Call this before end(): afterwards flag is null and must not be dereferenced.
    Owner owner() const { return GetParam().qobject ? Owner(object.get()) : Owner(*flag); }
    void end()
    {
        // Ends both kinds, so a test need not know which one it runs with.
        object.reset();
        flag.reset();
    }
    std::unique_ptr<QObject> object = std::make_unique<QObject>();
    std::unique_ptr<LifeFlag> flag = std::make_unique<LifeFlag>();
};

TEST_P(Owners, AnAnswerAfterTheOwnerIsGoneIsDropped)
{
    OneShot<int> shot;
    // The outer optional says whether the coroutine got past its await, the inner one whether an
    // answer was delivered. With the owner gone, the outer must be set and the inner empty.
    std::optional<std::optional<int>> got;
    [](Owner o, OneShot<int> s, std::optional<std::optional<int>>& out) -> QCoro::Task<> {
        auto asking = oru::awaitFor(o, s.wait());
        out = co_await std::move(asking);
    }(owner(), shot, got);
    end();
    shot.answer(5);
    ASSERT_TRUE(got);
    EXPECT_FALSE(*got) << "nullopt: the caller returns without touching its owner";
}

TEST_P(Owners, AFailureAfterTheOwnerIsGoneIsDroppedButReachesALivingOwner)
{
    // The living owner comes first: end() is not undone within a test, and owner() is needed again
    // in the second round.
    for (const bool ownerGone : {false, true}) {
        OneShot<int> shot;
        Trace trace;
        auto failing = [](OneShot<int> s) -> QCoro::Task<int> {
            auto waiting = s.awaiter();
            co_await waiting;
            throw std::runtime_error("server said no");
        };
        observe(oru::awaitFor(owner(), failing(shot)), trace);
        if (ownerGone)
            end();
        shot.answer(1);
        // With the owner gone, awaitFor swallows the error and completes normally, so observe
        // records "ended".
        const std::string expected = ownerGone ? "ended" : "failed: server said no";
        EXPECT_EQ(trace.steps, (std::vector<std::string>{expected})) << "owner gone " << ownerGone;
    }
}

TEST_P(Owners, AwaitOrDropUnwindsTheCallerOnceTheOwnerIsGone)
{
    for (const bool ownerGone : {false, true}) {
        OneShot<int> shot;
        Trace trace;
        auto caller = [](Owner o, OneShot<int> s, Trace& tr) -> QCoro::Task<> {
            Local local{&tr};
            auto reading = oru::awaitOrDrop(o, s.wait());
            // Where awaitFor gives an optional to check, awaitOrDrop gives a plain value and lets
            // WaitCancelled out here once the owner is gone. The next line can then use the owner
            // without a check, and local is still destroyed.
            const int value = co_await std::move(reading);
            tr.steps.push_back("touched its owner with " + std::to_string(value));
        };
        observe(caller(owner(), shot, trace), trace);
        if (ownerGone)
            end();
        shot.answer(3);
        const std::vector<std::string> expected =
            ownerGone ? std::vector<std::string>{"cancelled"}
                      : std::vector<std::string>{"touched its owner with 3", "ended"};
        EXPECT_EQ(trace.steps, expected) << "owner gone " << ownerGone;
        EXPECT_EQ(trace.localsDestroyed, 1);
    }
}

TEST_P(Owners, ACancelPassesThroughWhateverTheOwner)
{
    OneShot<int> viaAwaitFor;
    // The value of this shot is never used; it lets awaitFor be tested on a Task<> beside a task
    // with a result.
    OneShot<void*> viaVoid;
    Trace trace;
    observe(oru::awaitFor(owner(), viaAwaitFor.wait()), trace);
    auto voidTask = [](OneShot<void*> s) -> QCoro::Task<> {
        auto waiting = s.awaiter();
        co_await waiting;
    };
    observe(oru::awaitFor(owner(), voidTask(viaVoid)), trace);
    viaAwaitFor.cancel();
    viaVoid.cancel();
    EXPECT_EQ(trace.steps, (std::vector<std::string>{"cancelled", "cancelled"}));
}

TEST_P(Owners, DetachForLogsFailuresOnlyWhileTheOwnerLives)
{
    Log log;
    auto failing = [](OneShot<int> s, const char* what) -> QCoro::Task<> {
        auto waiting = s.awaiter();
        co_await waiting;
        throw std::runtime_error(what);
    };
    OneShot<int> first;
    OneShot<int> second;
    // Both tasks start while the owner lives; what counts is its state when the failure comes. The
    // first fails before end() and is logged, the second fails after it and stays silent.
    oru::detachFor(owner(), failing(first, "while alive"), "test");
    oru::detachFor(owner(), failing(second, "after the end"), "test");
    first.answer(0);
    end();
    second.answer(0);
    EXPECT_EQ(log.lines, QStringList{QStringLiteral("test: background task failed: while alive")});
}

// Runs each Owners test once per kind. The name becomes part of the test's name, so GoogleTest
// needs it to be unique and free of spaces and punctuation.
INSTANTIATE_TEST_SUITE_P(Kinds, Owners,
                         ::testing::Values(OwnerCase{"QObject", true}, OwnerCase{"LifeFlag", false}),
                         [](const auto& info) { return std::string(info.param.name); });

// --- the ordered queue -------------------------------------------------------------------------------------

// Jobs that each wait for their own shot; the test answers them in any order.
struct QueueFixture {
    // One shot for each job number, so job() takes 0 to 3.
    std::vector<OneShot<int>> shots{4};
    std::vector<std::string> started;
    std::vector<std::string> finished;

    oru::TaskQueue::Job job(int i)
    {
        // The coroutine reads this and i through the lambda object, so that object must live until
        // the task ends. The fixture is captured by pointer and has to outlive the jobs too.
        return [this, i]() -> QCoro::Task<> {
            started.push_back(std::to_string(i));
            auto waiting = shots[size_t(i)].awaiter();
            const int code = co_await waiting;
            // A negative code makes the job fail; a failed or cancelled job never gets into
            // finished.
            if (code < 0)
                throw std::runtime_error("job " + std::to_string(i) + " failed");
            finished.push_back(std::to_string(i));
        };
    }
};

TEST(TaskQueue, EachJobStartsOnlyWhenTheOneBeforeHasEnded)
{
    QueueFixture f;
    oru::TaskQueue queue("test");
    for (int i = 0; i < 3; ++i)
        queue.push(f.job(i));
    EXPECT_EQ(f.started, (std::vector<std::string>{"0"}));
    f.shots[2].answer(0); // early answers change nothing about the order
    f.shots[1].answer(0);
    EXPECT_EQ(f.started, (std::vector<std::string>{"0"}));
    // Shots 1 and 2 already hold their answers, so this one call runs the whole chain: job 0 ends,
    // job 1 starts and finds its answer, then job 2 does the same.
    f.shots[0].answer(0);
    EXPECT_EQ(f.started, (std::vector<std::string>{"0", "1", "2"}));
    EXPECT_EQ(f.finished, (std::vector<std::string>{"0", "1", "2"}));
    EXPECT_TRUE(queue.idle());

    queue.push(f.job(3)); // an idle queue starts at once
    EXPECT_EQ(f.started.back(), "3");
    f.shots[3].answer(0);
}

TEST(TaskQueue, AFailedOrCancelledJobIsLoggedOrSkippedAndTheRestGoOut)
{
    Log log;
    QueueFixture f;
    oru::TaskQueue queue("test");
    for (int i = 0; i < 3; ++i)
        queue.push(f.job(i));
    // The failure of job 0 starts job 1, and the cancel of job 1 starts job 2. So all three start,
    // only 2 finishes, and the cancel leaves no line in the log.
    f.shots[0].answer(-1);
    f.shots[1].cancel();
    f.shots[2].answer(0);
    EXPECT_EQ(f.started, (std::vector<std::string>{"0", "1", "2"}));
    EXPECT_EQ(f.finished, (std::vector<std::string>{"2"}));
    EXPECT_EQ(log.lines, QStringList{QStringLiteral("test: background task failed: job 0 failed")});
    EXPECT_TRUE(queue.idle());
}

TEST(TaskQueue, AQueueThatGoesDropsItsRunningAndWaitingJobs)
{
    Log log;
    QueueFixture f;
    auto queue = std::make_unique<oru::TaskQueue>("test");
    for (int i = 0; i < 3; ++i)
        queue->push(f.job(i));
    // Job 0 is suspended on its shot, while 1 and 2 have not started. Those two are dropped with
    // the queue, so the answer to shot 1 finds no waiter.
    queue.reset();
    f.shots[0].answer(0); // the running job ends after its queue: it finishes, nothing more starts
    f.shots[1].answer(0);
    EXPECT_EQ(f.started, (std::vector<std::string>{"0"}));
    EXPECT_TRUE(log.lines.isEmpty()) << log.lines.join('\n').toStdString();
}

} // namespace
