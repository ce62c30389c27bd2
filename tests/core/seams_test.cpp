// The real child-process and command-runner seams, against small system programs.
#include "app/core/child_process.h"
#include "app/core/command_runner.h"
#include "support/fake_clock.h"
#include "support/test_env.h"

#include <QSignalSpy>
#include <csignal>
#include <gtest/gtest.h>
#include <sys/types.h>
#include <unistd.h>

using namespace oru;
using namespace std::chrono_literals;

namespace {

QProcessEnvironment bareEnvironment()
{
    QProcessEnvironment env;
    env.insert("PATH", "/usr/bin:/bin");
    return env;
}

std::optional<int> waitForExit(ChildProcess& child)
{
    QSignalSpy exited(&child, &ChildProcess::exited);
    if (!child.hasExited() || exited.isEmpty())
        exited.wait(10000);
    return child.exitCode();
}

TEST(SpawnChildLauncher, ReportsTheExitStatusOrTheNegatedSignal)
{
    SpawnChildLauncher launcher;
    auto exits = launcher.start("/bin/sh", {"-c", "exit 3"}, bareEnvironment());
    ASSERT_TRUE(exits.child) << exits.error.toStdString();
    EXPECT_EQ(waitForExit(*exits.child), 3);

    auto sleeper = launcher.start("/bin/sleep", {"30"}, bareEnvironment());
    ASSERT_TRUE(sleeper.child);
    sleeper.child->terminate();
    EXPECT_EQ(waitForExit(*sleeper.child), -SIGTERM);
    sleeper.child->kill(); // after the exit: nothing is signalled
}

TEST(SpawnChildLauncher, GivesTheChildExactlyItsEnvironment)
{
    SpawnChildLauncher launcher;
    QProcessEnvironment env = bareEnvironment();
    env.insert("ORU_PROBE", "yes");
    auto child = launcher.start("/bin/sh", {"-c", "test \"$ORU_PROBE\" = yes && test -z \"$HOME\""}, env);
    ASSERT_TRUE(child.child);
    EXPECT_EQ(waitForExit(*child.child), 0);
}

TEST(SpawnChildLauncher, AMissingProgramIsAFailedStart)
{
    SpawnChildLauncher launcher;
    auto start = launcher.start("/nonexistent/oru-server", {}, bareEnvironment());
    EXPECT_FALSE(start.child);
    EXPECT_FALSE(start.error.isEmpty());
}

TEST(SpawnChildLauncher, DroppingTheObjectLeavesTheProgramRunning)
{
    SpawnChildLauncher launcher;
    auto start = launcher.start("/bin/sleep", {"30"}, bareEnvironment());
    ASSERT_TRUE(start.child);
    const pid_t pid = pid_t(start.child->pid());
    start.child.reset();
    QCoreApplication::processEvents();
    EXPECT_EQ(::kill(pid, 0), 0) << "the server outlives the object that started it";
    ::kill(pid, SIGKILL);
    // The abandoned child is still reaped: no zombie stays behind.
    EXPECT_TRUE(QTest::qWaitFor([pid] { return ::kill(pid, 0) != 0; }, 10000));
}

TEST(ProcessCommandRunner, RunsWithAnArgumentListAndCollectsOutput)
{
    SystemClock clock;
    ProcessCommandRunner runner(clock);
    // A shell metacharacter in an argument is just text.
    const auto result = oru::test::await(runner.run("echo", {"a;b", "$(id)"}, 10s));
    ASSERT_TRUE(result);
    EXPECT_TRUE(result->succeeded());
    EXPECT_EQ(result->standardOutput, "a;b $(id)\n");
}

TEST(ProcessCommandRunner, AMissingProgramDoesNotStart)
{
    SystemClock clock;
    ProcessCommandRunner runner(clock);
    const auto result = oru::test::await(runner.run("oru-no-such-program", {}, 10s));
    ASSERT_TRUE(result);
    EXPECT_FALSE(result->started);
    EXPECT_FALSE(result->error.isEmpty());
}

TEST(ProcessCommandRunner, ARunPastItsLimitIsKilled)
{
    oru::test::FakeClock clock;
    ProcessCommandRunner runner(clock);
    std::optional<CommandResult> result;
    [](ProcessCommandRunner& r, std::optional<CommandResult>& out) -> QCoro::Task<> {
        const QStringList args{QStringLiteral("30")};
        auto running = r.run(QStringLiteral("sleep"), args, std::chrono::seconds(1));
        out = co_await std::move(running);
    }(runner, result);
    EXPECT_FALSE(result);
    clock.advance(1s);
    ASSERT_TRUE(QTest::qWaitFor([&] { return result.has_value(); }, 5000));
    EXPECT_TRUE(result->started);
    EXPECT_TRUE(result->timedOut);
    EXPECT_FALSE(result->succeeded());
}

} // namespace
